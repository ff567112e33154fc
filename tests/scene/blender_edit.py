# Run inside Blender: blender -b --factory-startup --python blender_edit.py -- RESULT.json ADDON_DIR CASE...
# Each CASE is KIND:NAME:INPUT:OUTPUT. KIND "plain" imports the .glb INPUT with Blender's glTF
# importer, makes the edits named for NAME below and exports OUTPUT (.glb) with the exporter's
# defaults; KIND "addon" imports the model INPUT through the Velmaro add-on, enabled from its
# folder (ADDON_DIR, a scripts path holding addons/velmaro_io), moves one vertex and exports OUTPUT (a model) through the add-on. RESULT gets, per
# case, what the scene holds after the edits (glTF axes): triangles as corner positions, the
# texture coordinates per corner and the weights per vertex of every mesh, and the meshes edited.
import json
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
result_path, addon_dir, cases = args[0], args[1], args[2:]
sys.dont_write_bytecode = True  # nothing written into the source tree
import addon_utils  # noqa: E402


def ensure_registered():
    # Enabled from its folder as a user would (the scripts path holding addons/velmaro_io);
    # a reset of the factory settings takes the path and the add-on with it.
    if hasattr(bpy.types, "IMPORT_SCENE_OT_velmaro"):
        return
    bpy.context.preferences.filepaths.script_directory = addon_dir
    bpy.utils.refresh_script_paths()
    if not addon_utils.enable("velmaro_io", default_set=True, handle_error=None):
        raise RuntimeError("the add-on does not enable from " + addon_dir)


ensure_registered()
import velmaro_io  # noqa: E402

velmaro_io._numpy_alias()


def to_gltf(v):
    return [v[0], v[2], -v[1]]


def from_gltf(v):
    return [v[0], -v[2], v[1]]


def mesh_object(name):
    for ob in bpy.data.objects:
        if ob.type == 'MESH' and ob.data.name == name:
            return ob
    raise KeyError(name)


def move(name, offset):
    ob = mesh_object(name)
    d = from_gltf(offset)
    for v in ob.data.vertices:
        v.co.x += d[0]
        v.co.y += d[1]
        v.co.z += d[2]


def scale(name, factor):
    for v in mesh_object(name).data.vertices:
        v.co *= factor


def set_uv(name, loop, uv):
    mesh_object(name).data.uv_layers.active.data[loop].uv = uv


def reweight(name, group, vertex, weight):
    ob = mesh_object(name)
    ob.vertex_groups[group].add([vertex], weight, 'REPLACE')


# The edits of the plain cases, by fixture.
EDITS = {
    "several-meshes": lambda: (move("Parts", [0.5, -0.25, 1.0]), scale("Parts #1", 2.0),
                               set_uv("Parts #2", 0, (0.3, 0.7))),
    "sample": lambda: reweight("Body", "Spine", 0, 0.25),
    "textured": lambda: None,
}
EDITED = {"several-meshes": ["Parts", "Parts #1", "Parts #2"], "sample": ["Body"], "textured": []}


def describe():
    meshes = []
    for ob in bpy.data.objects:
        if ob.type != 'MESH':
            continue
        me = ob.data
        groups = {g.index: g.name for g in ob.vertex_groups}
        world = ob.matrix_world
        positions = [to_gltf(world @ v.co) for v in me.vertices]
        uv = me.uv_layers.active.data if me.uv_layers.active else None
        me.calc_loop_triangles()
        triangles = []
        for t in me.loop_triangles:
            triangles.append([{"position": positions[me.loops[i].vertex_index],
                               "uv": list(uv[i].uv) if uv else None} for i in t.loops])
        weights = []
        for v in me.vertices:
            w = {groups[g.group]: g.weight for g in v.groups if g.weight > 0}
            total = sum(w.values())
            weights.append({"position": positions[v.index],
                            "weights": {k: x / total for k, x in w.items()} if total else {}})
        meshes.append({"name": me.name, "triangles": triangles, "weights": weights})
    return meshes


results = []
for case in cases:
    kind, name, source, target = case.split(":")
    out = {"case": case, "errors": [], "edited": []}
    try:
        bpy.ops.wm.read_factory_settings(use_empty=True)
        ensure_registered()
        if kind == "plain":
            bpy.ops.import_scene.gltf(filepath=source)
            EDITS[name]()
            out["edited"] = EDITED[name]
            out["meshes"] = describe()
            bpy.ops.export_scene.gltf(filepath=target, export_format='GLB')
        else:
            if bpy.ops.import_scene.velmaro(filepath=source) != {'FINISHED'}:
                raise RuntimeError("the add-on's import failed")
            first = sorted(o.data.name for o in bpy.data.objects if o.type == 'MESH')[0]
            v = mesh_object(first).data.vertices[0]
            v.co.x += 0.125
            v.co.z -= 0.25
            out["edited"] = [first]
            out["meshes"] = describe()
            if bpy.ops.export_scene.velmaro(filepath=target) != {'FINISHED'}:
                raise RuntimeError("the add-on's export failed")
    except Exception as e:  # reported, so that one case does not hide the others
        out["errors"].append(repr(e))
    results.append(out)

with open(result_path, "w") as f:
    json.dump(results, f)
