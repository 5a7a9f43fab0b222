# Blender's side of the package looks check, headless:
#   blender -b --factory-startup --python-exit-code 1 --python looks_check.py -- FILE.glb...
# Each file is imported with Blender's glTF importer; every material the file
# gives a base colour texture must come in with an image texture node that
# feeds the Principled BSDF's Base Color and holds an image of the file's
# size (directly or through the mix node of a base colour factor), every
# other material without one; the file's material variants must
# all be there. Any failure raises, so Blender exits 1.
import json
import struct
import sys

# Debian 12's numpy has no numpy.bool, which Blender 3.4's glTF importer uses.
import numpy

numpy.bool = bool

import bpy  # noqa: E402


def gltf_json(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"glTF":
        return json.loads(data)
    length = struct.unpack_from("<I", data, 12)[0]
    return json.loads(data[20:20 + length])


def png_size(path, doc, image):
    # Width and height from the PNG's IHDR chunk.
    with open(path, "rb") as f:
        data = f.read()
    img = doc["images"][image]
    if "uri" in img:
        import base64
        png = base64.b64decode(img["uri"].split(",", 1)[1])
    else:
        length = struct.unpack_from("<I", data, 12)[0]
        binary = 20 + length + 8
        view = doc["bufferViews"][img["bufferView"]]
        start = binary + view.get("byteOffset", 0)
        png = data[start:start + view["byteLength"]]
    return struct.unpack_from(">II", png, 16)


def upstream_image(socket, depth=0):
    # The image texture node feeding a socket, through mix nodes (a base
    # colour factor other than white comes in as a multiply).
    for link in socket.links:
        node = link.from_node
        if node.type == "TEX_IMAGE":
            return node
        if depth < 4:
            for s in node.inputs:
                found = upstream_image(s, depth + 1)
                if found is not None:
                    return found
    return None


def check(path):
    doc = gltf_json(path)
    bpy.ops.wm.read_factory_settings(use_empty=True)
    result = bpy.ops.import_scene.gltf(filepath=path)
    if result != {"FINISHED"}:
        raise RuntimeError("import of %s: %s" % (path, result))
    textured = 0
    for m in doc.get("materials", []):
        mat = bpy.data.materials.get(m["name"])
        if mat is None or not mat.use_nodes:
            raise RuntimeError("%s: material %s did not arrive" % (path, m["name"]))
        bsdf = next((n for n in mat.node_tree.nodes if n.type == "BSDF_PRINCIPLED"), None)
        if bsdf is None:
            raise RuntimeError("%s: material %s has no Principled BSDF" % (path, m["name"]))
        node = upstream_image(bsdf.inputs["Base Color"])
        texture = m.get("pbrMetallicRoughness", {}).get("baseColorTexture")
        if texture is None:
            if node is not None:
                raise RuntimeError("%s: untextured %s has an image" % (path, m["name"]))
            continue
        if node is None or node.image is None:
            raise RuntimeError("%s: %s has no image texture on its base colour" % (path, m["name"]))
        want = png_size(path, doc, doc["textures"][texture["index"]]["source"])
        got = tuple(node.image.size)
        if got != want:
            raise RuntimeError("%s: %s image %s, file says %s" % (path, m["name"], got, want))
        textured += 1
    variants = doc.get("extensions", {}).get("KHR_materials_variants", {}).get("variants", [])
    if variants:
        names = [v.name for v in bpy.context.scene.gltf2_KHR_materials_variants_variants]
        want = [v["name"] for v in variants]
        if names != want:
            raise RuntimeError("%s: variants %s, file says %s" % (path, names, want))
    print("looks_check.py: %s: %d textured materials, %d variants: done"
          % (path, textured, len(variants)))


for path in sys.argv[sys.argv.index("--") + 1:]:
    check(path)
