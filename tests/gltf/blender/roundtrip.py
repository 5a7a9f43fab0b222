# Blender's side of the round trips, for several files in one Blender process:
#   blender -b --factory-startup --python-exit-code 1 --python roundtrip.py -- DIR NAME...
# For each DIR/NAME.glb it writes
#   NAME.extras.glb   import with the bone heuristic "BLENDER" (the README's
#                     setting), export with extras (export_extras=True);
#   NAME.default.glb  import with the bone heuristic "BLENDER", default export;
#   NAME.edited.glb   (when the file has a mesh "torso") the same import, every
#                     vertex of "torso" moved by +0.1 along x and a new shape
#                     key "wink torso_wink" that lifts its top ring by 0.03,
#                     export with extras.
#   NAME.part.glb     (files with a mesh "torso" or "body") the same import,
#                     that mesh's top rings alone moved by +0.1 along x, export
#                     with extras.
#   NAME.reweighted.glb  (the same files) the same import, each torso vertex
#                     above the key's height that has two or more vertex groups
#                     with its heaviest group's weight halved, export with extras.
#   NAME.duplicated.glb  (the same files) the same import, the torso duplicated
#                     as Shift+D does (its mesh, shape keys, custom properties
#                     and armature binding copied) and the copy moved by +0.5
#                     along x, export with extras.
# Any failure raises, so Blender exits 1.
import sys

# Debian 12's numpy has no numpy.bool, which Blender 3.4's glTF importer uses.
import numpy

numpy.bool = bool

import bpy  # noqa: E402

EDIT_MOVE = 0.1
KEY_NAME = "wink torso_wink"
KEY_LIFT = 0.03
KEY_ABOVE = 1.35  # torso rings above this height (glTF y, Blender z) move in the key
# The height above which each mesh's rings are its top rings.
TOP_ABOVE = {"torso": KEY_ABOVE, "body": 0.45}
DUPLICATE_MOVE = 0.5


def fresh():
    bpy.ops.wm.read_factory_settings(use_empty=True)


def load(path, heuristic):
    fresh()
    result = bpy.ops.import_scene.gltf(filepath=path, bone_heuristic=heuristic)
    if result != {"FINISHED"}:
        raise RuntimeError("import of %s: %s" % (path, result))


def save(path, extras):
    result = bpy.ops.export_scene.gltf(filepath=path, export_format="GLB", export_extras=extras)
    if result != {"FINISHED"}:
        raise RuntimeError("export of %s: %s" % (path, result))


def edit(obj):
    """Moves every torso vertex by EDIT_MOVE along x and adds KEY_NAME lifting its top rings."""
    for v in obj.data.vertices:
        v.co.x += EDIT_MOVE
    obj.shape_key_add(name="Basis", from_mix=False)
    key = obj.shape_key_add(name=KEY_NAME, from_mix=False)
    moved = 0
    for i, v in enumerate(obj.data.vertices):
        if v.co.z > KEY_ABOVE:
            key.data[i].co.z += KEY_LIFT
            moved += 1
    if moved == 0:
        raise RuntimeError("the shape key moves no vertex")


def edit_part(obj):
    """Moves the mesh's top rings alone by EDIT_MOVE along x."""
    moved = 0
    for v in obj.data.vertices:
        if v.co.z > TOP_ABOVE[obj.name]:
            v.co.x += EDIT_MOVE
            moved += 1
    if moved == 0:
        raise RuntimeError("the part edit moves no vertex")


def reweight(obj):
    """Halves the heaviest weight of the torso's upper vertices bound to two or more groups."""
    changed = 0
    for v in obj.data.vertices:
        if v.co.z > KEY_ABOVE and len(v.groups) >= 2:
            heaviest = max(v.groups, key=lambda g: g.weight)
            heaviest.weight *= 0.5
            changed += 1
    if changed == 0:
        raise RuntimeError("the weight edit changes no vertex")


def duplicate(obj):
    """Duplicates the torso as Shift+D does and moves the copy by DUPLICATE_MOVE along x."""
    copy = obj.copy()
    copy.data = obj.data.copy()
    copy.location.x += DUPLICATE_MOVE
    for collection in obj.users_collection:
        collection.objects.link(copy)


# The edits, each of the first of its meshes a file has, on a fresh import:
# NAME.KIND.glb.
EDITS = [
    ("edited", edit, ["torso"]),
    ("part", edit_part, ["torso", "body"]),
    ("reweighted", reweight, ["torso"]),
    ("duplicated", duplicate, ["torso"]),
]


def main():
    args = sys.argv[sys.argv.index("--") + 1 :]
    folder, names = args[0], args[1:]
    for name in names:
        source = "%s/%s.glb" % (folder, name)
        # The README's settings: Bone Dir "Blender" on import.
        load(source, "BLENDER")
        save("%s/%s.extras.glb" % (folder, name), True)
        load(source, "BLENDER")
        save("%s/%s.default.glb" % (folder, name), False)
        for kind, change, meshes in EDITS:
            load(source, "BLENDER")
            found = [bpy.data.objects[m] for m in meshes if m in bpy.data.objects]
            if not found:
                continue
            change(found[0])
            save("%s/%s.%s.glb" % (folder, name, kind), True)
        print("roundtrip.py: %s done" % name)


main()
