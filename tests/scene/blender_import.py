# Run inside Blender: blender -b --factory-startup --python blender_import.py -- RESULT.json CASE...
# where each CASE is MODEL.glb:SCENE.json:MODEL.obj. Imports each file into an empty scene and
# writes what Blender made of it: bones (name, parent, head in glTF axes), per-vertex groups and
# weights of skinned meshes (keyed by position), and the OBJ's vertex count.
import json
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
result_path, cases = args[0], args[1:]


def clear():
    bpy.ops.wm.read_factory_settings(use_empty=True)


def to_gltf(v):
    # Blender is +Z up; the importer turns glTF's (x, y, z) into (x, -z, y).
    return [v[0], v[2], -v[1]]


results = []
for case in cases:
    glb, scene_json, obj = case.split(":")
    out = {"file": glb, "bones": [], "meshes": [], "obj_vertices": None, "errors": []}
    try:
        clear()
        bpy.ops.import_scene.gltf(filepath=glb, import_shading='SMOOTH')
        for ob in bpy.data.objects:
            if ob.type == 'ARMATURE':
                for bone in ob.data.bones:
                    head = ob.matrix_world @ bone.head_local
                    out["bones"].append({"name": bone.name, "parent": bone.parent.name if bone.parent else None,
                                         "head": to_gltf(head)})
        for ob in bpy.data.objects:
            if ob.type != 'MESH':
                continue
            groups = {g.index: g.name for g in ob.vertex_groups}
            vertices = []
            for v in ob.data.vertices:
                co = ob.matrix_world @ v.co
                vertices.append({"position": to_gltf(co),
                                 "weights": {groups[g.group]: g.weight for g in v.groups if g.weight > 0}})
            out["meshes"].append({"name": ob.data.name, "object": ob.name, "vertices": vertices,
                                  "polygons": len(ob.data.polygons)})
        clear()
        bpy.ops.wm.obj_import(filepath=obj)
        out["obj_vertices"] = sum(len(ob.data.vertices) for ob in bpy.data.objects if ob.type == 'MESH')
    except Exception as e:  # reported, so that one bad file does not hide the others
        out["errors"].append(repr(e))
    results.append(out)

with open(result_path, "w") as f:
    json.dump(results, f)
