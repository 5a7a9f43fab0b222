// Writes the scenegraph target's seeds into a folder: each fixture resource
// behind the byte that picks its reader, and whole fixture packages (an object
// with its looks and a recolour, a 20-byte-index one) behind the package byte.
#include "package_builder.h"
#include "scenegraph_builder.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using namespace gmdc_fixtures;
using gmdc_package::ResourceKey;

// Lays a seed out as the scenegraph target reads it: byte 0 modulo 9 picks the reader and
// everything after it is the body.
bool Write(const std::string& folder, const std::string& name, unsigned char selector,
           const Bytes& body) {
    Bytes bytes(body.size() + 1);
    bytes[0] = selector;
    std::copy(body.begin(), body.end(), bytes.begin() + 1);
    return WriteBytes(folder + "/" + name, bytes);
}

// Builds the same object in either index form and adds one binary recolour, so both package seeds
// differ only in their index and keys.
Bytes Package(const ObjectResources& object, bool wide) {
    PackageBuilder builder(wide);
    for (const auto& r : object.resources) {
        ResourceKey key = r.first;
        // A 20-byte entry has no room for the resource part of a key, so it is zeroed here before
        // the key is added.
        if (!wide) {
            key.resource = 0;
        }
        builder.Add(key, r.second);
    }
    builder.Add(ResourceKey{gmdc_package::kTypeMmat, 0x1C050000u, 0xFF000010u, 0},
                MmatBinary({{"name", "chair_seat"},
                            {"modelName", "chair_cres"},
                            {"subsetName", "seat"},
                            {"family", "f"}}));
    return builder.Build();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const ObjectResources object = ObjectPackage({});
    bool ok = true;
    for (const auto& r : object.resources) {
        const uint32_t t = r.first.type;
        // These numbers must match the switch in the target; a reader moved there has to move here
        // too. Types without a reader of their own go to 7, the container summary.
        const unsigned char selector = t == gmdc_package::kTypeGmnd   ? 0
                                       : t == gmdc_package::kTypeShpe ? 1
                                       : t == gmdc_package::kTypeCres ? 2
                                       : t == gmdc_package::kTypeTxmt ? 3
                                       : t == gmdc_package::kTypeTxtr ? 4
                                       : t == gmdc_package::kTypeLifo ? 5
                                                                      : 7;
        // The longest name takes 9 + 8 + 1 + 8 = 26 characters and a null, which fits in 32.
        char name[32];
        std::snprintf(name, sizeof name, "resource-%08X-%08X", t, r.first.instance);
        // Write stands before "&& ok" so that it still runs after an earlier failure; swapped, the
        // first failure would skip the remaining seeds.
        ok = Write(folder, name, selector, r.second) && ok;
    }
    SceneSpec scene;
    scene.name = "s_cres";
    // The only node has parent -1, which marks a root.
    scene.nodes = {{"root_trans", -1, {0, 0, 0}, {0, 0, 0, 1}, 0, {}}};
    scene.lightNode = scene.dataList = scene.viewerNode = true;
    ok = Write(folder, "scene-light-list-viewer", 2, SceneResource(scene)) && ok;
    // Both recolour forms go behind 6, as one reader takes XML and binary alike.
    ok = Write(folder, "recolour-xml", 6,
               MmatXml({{"name", "a"}, {"modelName", "b_cres"}, {"subsetName", "c"}})) &&
         ok;
    ok =
        Write(folder, "recolour-binary", 6, MmatBinary({{"name", "a"}, {"subsetName", "c"}})) && ok;
    // 8 reaches the default branch of the target, which reads the body as a whole package.
    ok = Write(folder, "package-wide", 8, Package(object, true)) && ok;
    ok = Write(folder, "package-narrow", 8, Package(object, false)) && ok;
    return ok ? 0 : 1;
}
