#!/usr/bin/env python3
"""The import's laws, proven with the programs and Blender.

  import_tools.py --export BIN --import BIN --dump BIN --fixtures BIN --blender BIN --edit-script FILE --addon DIR

1. Identity: velmaro-export then velmaro-import with the same options gives every fixture's
   bytes back (the in-process tests go through every option; here the programs themselves).
2. Blender: the exported .glb edited in headless Blender (one mesh moved, one scaled, a UV
   changed, a vertex group reweighted) and exported with Blender's defaults, then imported:
   our reader gives the edited positions per face corner, texture coordinates and weights;
   untouched meshes and every chunk the glTF does not carry keep their bytes; every
   container's size reaches exactly to the end of its children; the check finds no error.
3. The add-on, enabled from its folder: every fixture imported through it, a vertex moved,
   exported through it; the same law.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

NAMES = ["sample", "skinned", "textured", "damaged-skin", "several-meshes"]
LISTS = {"VERTEXLIST", "NORMALLIST", "TEXTUREVERTEXLIST", "FACELIST", "MATERIALNUMBER",
         "SOFTSKINTRACK", "RIGIDSKINTRACK"}
failures = []
checked = 0


def check(ok, what):
    global checked
    checked += 1
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def describe(args, model):
    r = run([args.fixtures, "--describe", model])
    if r.returncode != 0:
        sys.exit(f"describe {model} failed: {r.stderr}")
    return json.loads(r.stdout)


def errors_of(args, model):
    r = run([args.dump, "--check", "--json", model])
    return json.loads(r.stdout)["numErrors"]


def key(p, eps=1e-4):
    return tuple(round(x / eps) for x in p)


def canonical(corners):
    # A triangle's corners from its smallest, keeping their turn.
    i = min(range(3), key=lambda k: corners[k])
    return tuple(corners[i:] + corners[:i])


def near(a, b, eps):
    return len(a) == len(b) and all(abs(x - y) <= eps for x, y in zip(a, b))


def law(args, name, base, out, expected, edited):
    """The law of an import: our reader's view of out against what Blender's scene held."""
    label = os.path.basename(out)
    if not os.path.exists(out):
        check(False, f"{label} was written")
        return
    d, b = describe(args, out), describe(args, base)
    errors = [errors_of(args, f) for f in (base, out)]
    check(errors[1] == errors[0], f"{label}: the check finds no error the base does not have ({errors})")
    meshes = {m["name"]: m for m in d["meshes"]}
    for want in expected:
        m = meshes.get(want["name"])
        check(m is not None, f"{label}: mesh {want['name']} is there")
        if m is None:
            continue
        pos = m["positions"]
        ours = sorted(canonical([key(pos[v]) for v in t]) for t in m["triangles"])
        theirs = sorted(canonical([key(c["position"]) for c in t]) for t in want["triangles"])
        check(ours == theirs, f"{label}: {want['name']} has Blender's triangles, corner for corner")
        if m["uvs"] and want["triangles"] and want["triangles"][0][0]["uv"] is not None:
            # Blender's v counts upwards, as the model's does with the default reading.
            ours = sorted((key(pos[v]), key(m["uvs"][v])) for t in m["triangles"] for v in t)
            theirs = sorted((key(c["position"]), key(c["uv"])) for t in want["triangles"] for c in t)
            check(ours == theirs, f"{label}: {want['name']} has Blender's texture coordinates per corner")
        skin = next((s for s in d["skins"] if d["meshes"][s["mesh"]]["name"] == want["name"]), None)
        if skin:
            for v, w in enumerate(skin["weights"]):
                match = [x for x in want["weights"] if near(x["position"], pos[v], 1e-4)]
                check(match and all(set(x["weights"]) == set(w) and
                                    all(abs(x["weights"][k] - w[k]) <= 1e-5 for k in w) for x in match),
                      f"{label}: {want['name']} vertex {v} weights {w} are Blender's {match[:1]}")
    base_bytes, out_bytes = open(base, "rb").read(), open(out, "rb").read()
    bm = {m["name"]: m for m in b["meshes"]}
    for m in d["meshes"]:
        if m["name"] not in edited and m["name"] in bm:
            o, p = m["chunk"], bm[m["name"]]["chunk"]
            check(out_bytes[o["header"]:o["header"] + o["size"]] == base_bytes[p["header"]:p["header"] + p["size"]],
                  f"{label}: untouched mesh {m['name']} keeps its bytes")
    check([c["path"] for c in d["chunks"]] == [c["path"] for c in b["chunks"]], f"{label}: the chunk tree is the base's")
    for c, p in zip(d["chunks"], b["chunks"]):
        leaf = "children_end" not in c
        if leaf and c["path"].rsplit("/", 1)[-1] not in LISTS:
            check(out_bytes[c["header"]:c["header"] + c["size"]] == base_bytes[p["header"]:p["header"] + p["size"]],
                  f"{label}: {c['path']} at {p['header']} keeps its bytes")
        if not leaf and p["header"] + p["size"] == p["children_end"]:
            check(c["header"] + c["size"] == c["children_end"], f"{label}: {c['path']} ends with its children")


def main():
    p = argparse.ArgumentParser()
    for a in ("export", "import", "dump", "fixtures", "blender", "edit_script", "addon"):
        p.add_argument("--" + a.replace("_", "-"), required=True)
    args = p.parse_args()
    work = tempfile.mkdtemp(prefix="velmaro-import-")
    try:
        if run([args.fixtures, work]).returncode != 0:
            sys.exit("fixtures failed")
        models = [os.path.join(work, n + ".TMD") for n in NAMES]
        base = lambda n: os.path.join(work, n + ".TMD")  # noqa: E731

        # 1. The programs' identity, for the defaults and an option of each kind.
        for options in ([], ["--format=gltf"], ["--mesh-space=object", "--uv-origin=top", "--skin=rigid"]):
            folder = tempfile.mkdtemp(dir=work)
            fmt = "gltf" if "--format=gltf" in options else "glb"
            readings = [o for o in options if not o.startswith("--format")]
            r = run([args.export, "--quiet", "--out-dir", folder] + options + models)
            check(r.returncode == 0, f"velmaro-export {options}: {r.stderr}")
            for n in NAMES:
                out = os.path.join(folder, n + ".out.TMD")
                r = run([args.__dict__["import"], "--quiet"] + readings +
                        [base(n), os.path.join(folder, f"{n}.{fmt}"), "-o", out])
                check(r.returncode == 0, f"velmaro-import {n} {options}: {r.stderr}")
                check(os.path.exists(out) and open(out, "rb").read() == open(base(n), "rb").read(),
                      f"velmaro-import {n} {options} gives the base back")

        # A file that cannot be loaded is named itself, the glTF as much as the base.
        broken = os.path.join(work, "broken.gltf")
        with open(broken, "w") as f:
            f.write("{")
        r = run([args.__dict__["import"], "--quiet", base("sample"), broken, "-o", os.path.join(work, "never.TMD")])
        check(r.returncode != 0 and r.stderr.startswith(broken + ": cannot load: its JSON cannot be read")
              and base("sample") not in r.stderr, f"a glTF that cannot be loaded is named itself: {r.stderr}")

        # 2 and 3: one Blender run for the edits and the add-on.
        glb = os.path.join(work, "glb")
        os.mkdir(glb)
        run([args.export, "--quiet", "--out-dir", glb] + models)
        plain = ["sample", "several-meshes", "textured"]
        cases = [f"plain:{n}:{os.path.join(glb, n + '.glb')}:{os.path.join(work, n + '-blender.glb')}" for n in plain]
        cases += [f"addon:{n}:{base(n)}:{os.path.join(work, n + '-addon.TMD')}" for n in NAMES]
        result = os.path.join(work, "blender.json")
        env = dict(os.environ, PATH=os.pathsep.join(["/usr/bin", "/bin", os.environ.get("PATH", "")]),
                   VELMARO_BIN_DIR=os.path.dirname(args.__dict__["import"]))
        r = run([args.blender, "-b", "--factory-startup", "--python", args.edit_script, "--", result,
                 args.addon] + cases, env=env)
        check(os.path.exists(result), f"blender ran the edits ({r.stdout[-3000:]} {r.stderr[-3000:]})")
        if os.path.exists(result):
            for got in json.load(open(result)):
                kind, n, source, target = got["case"].split(":")
                check(not got["errors"], f"blender: {kind} {n} without errors {got['errors']}")
                if got["errors"]:
                    continue
                out = target
                if kind == "plain":
                    out = os.path.join(work, n + "-blender.TMD")
                    r = run([args.__dict__["import"], "--quiet", base(n), target, "-o", out])
                    check(r.returncode == 0, f"velmaro-import of Blender's {n}: {r.stderr}")
                law(args, n, base(n), out, got["meshes"], got["edited"])
                if kind == "plain" and n == "textured":
                    check(open(out, "rb").read() == open(base(n), "rb").read(),
                          "textured, through Blender untouched, comes back byte for byte")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        sys.exit(f"{len(failures)} checks failed")
    print(f"all {checked} checks passed")


main()
