# Velmaro models in Blender: File > Import > Velmaro model (.tmd, .prt) exports the model with
# velmaro-export to a temporary .glb and imports that with Blender's glTF importer; File >
# Export > Velmaro model writes the scene with Blender's glTF exporter and puts its meshes
# back into the model the scene was imported from with velmaro-import.
import json
import os
import shutil
import subprocess
import tempfile

import bpy
from bpy.props import BoolProperty, EnumProperty, IntProperty, StringProperty
from bpy_extras.io_utils import ExportHelper, ImportHelper

bl_info = {
    "name": "Velmaro models (.tmd, .prt)",
    "author": "Velmaro",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "File > Import and File > Export",
    "description": "Import .TMD and .PRT models, and export the edited meshes back into them",
    "category": "Import-Export",
}

# Where the scene remembers the model it came from and the readings it was exported with.
BASE_KEY = "velmaro_base"
OPTIONS_KEY = "velmaro_options"


def _program(name):
    """The velmaro program: from the add-on's preference, VELMARO_BIN_DIR, else PATH."""
    folders = []
    addon = bpy.context.preferences.addons.get(__package__ or __name__)
    if addon and getattr(addon.preferences, "bin_dir", ""):
        folders.append(bpy.path.abspath(addon.preferences.bin_dir))
    if os.environ.get("VELMARO_BIN_DIR"):
        folders.append(os.environ["VELMARO_BIN_DIR"])
    for folder in folders:
        path = os.path.join(folder, name)
        if os.access(path, os.X_OK):
            return path
    return shutil.which(name) or name


def _numpy_alias():
    # Blender 3.4's glTF importer reads custom normals with numpy.bool, which numpy 1.24
    # removed; Debian's Blender pairs the two. The alias is the builtin it stood for.
    try:
        import numpy
        if "bool" not in numpy.__dict__:
            numpy.bool = bool
    except ImportError:
        pass


def _run(operator, args):
    """Runs a velmaro program; its warnings go to Blender's report. True when it succeeded."""
    try:
        r = subprocess.run(args, capture_output=True, text=True)
    except OSError as e:
        operator.report({'ERROR'}, f"{args[0]} cannot be started: {e}")
        return False
    for line in r.stderr.splitlines():
        if line.strip():
            operator.report({'WARNING'} if r.returncode == 0 else {'ERROR'}, line)
    return r.returncode == 0


class VelmaroReadings:
    """The readings of the format both programs take (docs/format.md), with their defaults."""
    mesh_space: EnumProperty(name="Mesh space", default="model",
                             items=[("model", "Model", "Vertices are stored in model space"),
                                    ("object", "Object", "Vertices are stored relative to their object")])
    bone_ref: EnumProperty(name="Bone reference", default="number",
                           items=[("number", "Number", "Skin bone lists hold transform object numbers"),
                                  ("index", "Index", "Skin bone lists hold positions in the transform block")])
    node_matrix: EnumProperty(name="Bone pose", default="world",
                              items=[("world", "World", "From WORLDMATRIX"),
                                     ("local", "Local", "From STATICLOCALMATRIX")])
    skin: EnumProperty(name="Skin", default="auto",
                       items=[("auto", "Auto", "The soft skin track, else the rigid one"),
                              ("soft", "Soft", ""), ("rigid", "Rigid", ""), ("none", "None", "")])
    uv_origin: EnumProperty(name="UV origin", default="bottom",
                            items=[("bottom", "Bottom", "v = 0 at the bottom of the texture"),
                                   ("top", "Top", "v = 0 at the top of the texture")])
    material_base: IntProperty(name="First material number", default=0)
    pick_boxes: BoolProperty(name="Pick boxes", default=False, description="Meshes of pick boxes too")

    def readings(self):
        return {"mesh-space": self.mesh_space, "bone-ref": self.bone_ref,
                "node-matrix": self.node_matrix, "skin": self.skin, "uv-origin": self.uv_origin,
                "material-base": self.material_base, "pick-boxes": self.pick_boxes}


def _arguments(readings):
    args = []
    for key, value in readings.items():
        if key == "pick-boxes":
            if value:
                args.append("--pick-boxes")
        else:
            args.append(f"--{key}={value}")
    return args


class IMPORT_SCENE_OT_velmaro(bpy.types.Operator, ImportHelper, VelmaroReadings):
    """Import a Velmaro model (.TMD, .PRT)"""
    bl_idname = "import_scene.velmaro"
    bl_label = "Import Velmaro model"
    bl_options = {'REGISTER', 'UNDO'}
    filename_ext = ".TMD"
    filter_glob: StringProperty(default="*.tmd;*.prt;*.TMD;*.PRT", options={'HIDDEN'})

    def execute(self, context):
        model = os.path.abspath(bpy.path.abspath(self.filepath))
        readings = self.readings()
        with tempfile.TemporaryDirectory(prefix="velmaro-") as folder:
            if not _run(self, [_program("velmaro-export"), "--quiet", "--out-dir", folder]
                        + _arguments(readings) + ["--", model]):
                return {'CANCELLED'}
            glb = os.path.join(folder, os.path.splitext(os.path.basename(model))[0] + ".glb")
            _numpy_alias()
            bpy.ops.import_scene.gltf(filepath=glb)
        context.scene[BASE_KEY] = model
        context.scene[OPTIONS_KEY] = json.dumps(readings)
        return {'FINISHED'}


class EXPORT_SCENE_OT_velmaro(bpy.types.Operator, ExportHelper):
    """Put the scene's meshes back into the Velmaro model it was imported from, as a new model"""
    bl_idname = "export_scene.velmaro"
    bl_label = "Export Velmaro model"
    filename_ext = ".TMD"
    filter_glob: StringProperty(default="*.tmd;*.prt;*.TMD;*.PRT", options={'HIDDEN'})

    @classmethod
    def poll(cls, context):
        return bool(context.scene.get(BASE_KEY))

    def invoke(self, context, event):
        base = context.scene.get(BASE_KEY, "")
        if base and not self.filepath:
            stem, ext = os.path.splitext(base)
            self.filename_ext = ext or ".TMD"
            self.filepath = stem + "-edited" + self.filename_ext
        return super().invoke(context, event)

    def execute(self, context):
        base = context.scene.get(BASE_KEY)
        if not base:
            self.report({'ERROR'}, "This scene was not imported from a Velmaro model")
            return {'CANCELLED'}
        readings = json.loads(context.scene.get(OPTIONS_KEY, "{}"))
        out = os.path.abspath(bpy.path.abspath(self.filepath))
        with tempfile.TemporaryDirectory(prefix="velmaro-") as folder:
            glb = os.path.join(folder, "edited.glb")
            # What velmaro-import reads back: the meshes in rest pose, +Y up, with normals,
            # texture coordinates and skins; modifiers and animation left out.
            bpy.ops.export_scene.gltf(filepath=glb, export_format='GLB', export_yup=True,
                                      export_apply=False, export_normals=True,
                                      export_texcoords=True, export_skins=True,
                                      export_animations=False, use_selection=False)
            if not _run(self, [_program("velmaro-import"), "--quiet"] + _arguments(readings)
                        + ["-o", out, "--", base, glb]):
                return {'CANCELLED'}
        self.report({'INFO'}, f"Wrote {out}")
        return {'FINISHED'}


class VelmaroPreferences(bpy.types.AddonPreferences):
    bl_idname = __package__ or __name__
    bin_dir: StringProperty(name="Programs folder", subtype='DIR_PATH',
                            description="Where velmaro-export and velmaro-import are (empty: the PATH)")

    def draw(self, context):
        self.layout.prop(self, "bin_dir")


def _menu_import(self, context):
    self.layout.operator(IMPORT_SCENE_OT_velmaro.bl_idname, text="Velmaro model (.tmd, .prt)")


def _menu_export(self, context):
    self.layout.operator(EXPORT_SCENE_OT_velmaro.bl_idname, text="Velmaro model (.tmd, .prt)")


_classes = (VelmaroPreferences, IMPORT_SCENE_OT_velmaro, EXPORT_SCENE_OT_velmaro)


def register():
    for c in _classes:
        bpy.utils.register_class(c)
    bpy.types.TOPBAR_MT_file_import.append(_menu_import)
    bpy.types.TOPBAR_MT_file_export.append(_menu_export)


def unregister():
    bpy.types.TOPBAR_MT_file_export.remove(_menu_export)
    bpy.types.TOPBAR_MT_file_import.remove(_menu_import)
    for c in reversed(_classes):
        bpy.utils.unregister_class(c)
