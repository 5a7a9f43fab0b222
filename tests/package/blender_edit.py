# Blender's side of the package round trip:
#   blender -b --factory-startup --python-exit-code 1 --python blender_edit.py -- IN.glb OUT.glb
# imports IN.glb, moves every vertex of the object "seat" by +0.1 along x and
# exports OUT.glb with extras. Any failure raises, so Blender exits 1.
import sys

# Debian 12's numpy has no numpy.bool, which Blender 3.4's glTF importer uses.
import numpy

numpy.bool = bool

import bpy  # noqa: E402

args = sys.argv[sys.argv.index("--") + 1 :]
source, target = args[0], args[1]
bpy.ops.wm.read_factory_settings(use_empty=True)
if bpy.ops.import_scene.gltf(filepath=source, bone_heuristic="TEMPERANCE") != {"FINISHED"}:
    raise RuntimeError("import of %s failed" % source)
seat = bpy.data.objects.get("seat")
if seat is None:
    raise RuntimeError("no object seat in %s" % source)
for v in seat.data.vertices:
    v.co.x += 0.1
if bpy.ops.export_scene.gltf(filepath=target, export_format="GLB", export_extras=True) != {
    "FINISHED"
}:
    raise RuntimeError("export of %s failed" % target)
print("blender_edit.py: done")
