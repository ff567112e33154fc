#!/usr/bin/env python3
"""Exports every fixture and proves the files with the tools users rely on.

  export_tools.py tools   --export BIN --fixtures BIN --validator-dir DIR --validate-js FILE --assimp BIN
      glTF-Validator: 0 errors and 0 warnings for every .glb and .gltf; assimp info: the
      scene's vertex, face, mesh and bone counts for .glb and .gltf, mesh and face counts for .obj.
  export_tools.py blender --export BIN --fixtures BIN --blender BIN --script FILE
      One headless Blender run imports every .glb and .obj: bones (names, parents, heads),
      vertex groups and weights as the scene says; the OBJ's vertex count.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

NAMES = ["sample", "skinned", "textured", "damaged-skin", "several-meshes"]
# Exported as .glb only and proven by the validator and assimp: textures under several
# names, a TGA without its footer, a PNG that ends early (left out) and a PNG too large for
# the decoder (embedded as it is).
TEXTURE_NAMES = ["texture-files"]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def prepare(args, work):
    r = run([args.fixtures, work])
    if r.returncode != 0:
        sys.exit("fixtures failed: " + r.stderr)
    scenes = {n: json.load(open(os.path.join(work, n + ".scene.json"))) for n in NAMES + TEXTURE_NAMES}
    for fmt in ("glb", "gltf", "obj"):
        names = NAMES + TEXTURE_NAMES if fmt == "glb" else NAMES
        models = [os.path.join(work, n + ".TMD") for n in names]
        out = os.path.join(work, fmt)
        os.mkdir(out)
        r = run([args.export, "--quiet", "--format", fmt, "--out-dir", out] + models)
        check(r.returncode == 0, f"velmaro-export --format {fmt} exits 0 (got {r.returncode}: {r.stderr})")
        for n in names:
            for line in scenes[n]["warnings"]:
                check(line in r.stderr, f"{fmt}: the warning '{line}' of {n} is printed")
        check(fmt != "glb" or "cut.png of material M cut.png does not decode (PNG data ends early)" in r.stderr,
              f"{fmt}: the PNG that ends early is reported")
    check(any("skin of Body not exported" in w for w in scenes["damaged-skin"]["warnings"]),
          "the damaged skin is refused with a warning")
    return scenes


def assimp_counts(assimp, path):
    r = run([assimp, "info", path])
    counts = {}
    for key in ("Meshes", "Vertices", "Faces", "Bones"):
        m = re.search(rf"^{key}:\s+(\d+)", r.stdout, re.M)
        counts[key.lower()] = int(m.group(1)) if m else None
    return counts


def tools(args, work, scenes):
    files = [os.path.join(work, "glb", n + ".glb") for n in NAMES + TEXTURE_NAMES] + \
            [os.path.join(work, "gltf", n + ".gltf") for n in NAMES]
    r = run(["node", args.validate_js, args.validator_dir] + files)
    reports = [json.loads(line) for line in r.stdout.splitlines() if line.startswith("{")]
    check(len(reports) == len(files), f"the validator reports on every file ({r.stderr})")
    for rep in reports:
        check(rep["errors"] == 0 and rep["warnings"] == 0,
              f"validator: {rep['file']}: {rep['errors']} errors, {rep['warnings']} warnings {rep['messages']}")
        name = os.path.splitext(os.path.basename(rep["file"]))[0]
        totals = scenes[name]["totals"]
        check(rep["info"]["totalVertexCount"] == totals["vertices"], f"validator: {rep['file']} vertex count")
        check(rep["info"]["hasSkins"] == (totals["bones"] > 0), f"validator: {rep['file']} skins")
        check(rep["info"]["hasTextures"] == (name in ("textured", "texture-files")),
              f"validator: {rep['file']} textures")
        if name == "texture-files":
            # tex.png once for its three names, old.tga as PNG, huge.png; cut.png left out.
            images = [(i.get("mimeType"), i.get("image", {}).get("width"), i.get("image", {}).get("height"))
                      for i in rep["info"].get("resources", []) if i.get("pointer", "").startswith("/images/")]
            check(sorted(images, key=str) == sorted([("image/png", 4, 4), ("image/png", 4, 2),
                                                     ("image/png", 8193, 8193)], key=str),
                  f"validator: {rep['file']} images {images}")
    for n in NAMES + TEXTURE_NAMES:
        totals = scenes[n]["totals"]
        for path in (os.path.join(work, "glb", n + ".glb"), os.path.join(work, "gltf", n + ".gltf")):
            if n in TEXTURE_NAMES and path.endswith(".gltf"):
                continue
            got = assimp_counts(args.assimp, path)
            check(got == totals, f"assimp info {path}: {got} == {totals}")
        if n in TEXTURE_NAMES:
            continue
        got = assimp_counts(args.assimp, os.path.join(work, "obj", n + ".obj"))
        check((got["meshes"], got["faces"]) == (totals["meshes"], totals["faces"]),
              f"assimp info {n}.obj: meshes and faces {got} match {totals}")


def close(a, b, eps=1e-4):
    return len(a) == len(b) and all(abs(x - y) <= eps for x, y in zip(a, b))


def blender(args, work, scenes):
    cases = [":".join([os.path.join(work, "glb", n + ".glb"), os.path.join(work, n + ".scene.json"),
                       os.path.join(work, "obj", n + ".obj")]) for n in NAMES]
    result = os.path.join(work, "blender.json")
    # Blender finds its Python's home through PATH; Debian's Blender needs Debian's Python
    # (with python3-numpy), not one that a version manager puts first.
    env = dict(os.environ, PATH=os.pathsep.join(["/usr/bin", "/bin", os.environ.get("PATH", "")]))
    r = run([args.blender, "-b", "--factory-startup", "--python", args.script, "--", result] + cases, env=env)
    check(os.path.exists(result), f"blender ran the import ({r.stdout[-2000:]} {r.stderr[-2000:]})")
    if not os.path.exists(result):
        return
    for n, got in zip(NAMES, json.load(open(result))):
        scene = scenes[n]
        check(not got["errors"], f"blender: {n} imports without errors {got['errors']}")
        nodes = scene["nodes"]
        joints = {j for s in scene["skins"] for j in s["joints"]}
        expected = {}
        for node in nodes:
            if node["name"] in joints:
                parent = nodes[node["parent"]]["name"] if node["parent"] >= 0 else None
                expected[node["name"]] = (parent if parent in joints else None, node["head"])
        bones = {b["name"]: (b["parent"], b["head"]) for b in got["bones"]}
        check(set(bones) == set(expected), f"blender: {n} bones {sorted(bones)} == {sorted(expected)}")
        for name, (parent, head) in expected.items():
            if name in bones:
                check(bones[name][0] == parent, f"blender: {n} bone {name} parent {bones[name][0]} == {parent}")
                check(close(bones[name][1], head), f"blender: {n} bone {name} head {bones[name][1]} == {head}")
        meshes = {m["name"]: m for m in got["meshes"]}
        for mesh in scene["meshes"]:
            m = meshes.get(mesh["name"])
            check(m is not None, f"blender: {n} has mesh {mesh['name']}")
            if m is None:
                continue
            check(len(m["vertices"]) == mesh["vertices"], f"blender: {n} {mesh['name']} vertex count")
            check(m["polygons"] == mesh["faces"], f"blender: {n} {mesh['name']} face count")
            skin = scene["skins"][mesh["skin"]] if mesh["skin"] >= 0 else None
            for index, position in enumerate(mesh["positions"]):
                found = [v for v in m["vertices"] if close(v["position"], position, 1e-5)]
                check(len(found) == 1, f"blender: {n} {mesh['name']} vertex {index} at {position} found once")
                if len(found) != 1:
                    continue
                want = skin["weights"][index] if skin else {}
                have = found[0]["weights"]
                check(set(have) == set(want) and all(abs(have[k] - want[k]) <= 1e-6 for k in want),
                      f"blender: {n} {mesh['name']} vertex {index} weights {have} == {want}")
        total = scene["totals"]["vertices"]
        check(got["obj_vertices"] == total, f"blender: {n}.obj has {got['obj_vertices']} vertices, the scene {total}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["tools", "blender"])
    p.add_argument("--export", required=True)
    p.add_argument("--fixtures", required=True)
    p.add_argument("--validator-dir")
    p.add_argument("--validate-js")
    p.add_argument("--assimp")
    p.add_argument("--blender")
    p.add_argument("--script")
    args = p.parse_args()
    work = tempfile.mkdtemp(prefix="velmaro-export-")
    try:
        scenes = prepare(args, work)
        (tools if args.mode == "tools" else blender)(args, work, scenes)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        sys.exit(f"{len(failures)} checks failed")
    print("all checks passed")


main()
