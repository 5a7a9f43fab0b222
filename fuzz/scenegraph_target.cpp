// The scenegraph readers over any bytes. The first byte picks the reader: a
// geometry node, shape, scene resource, material, image, level, recolour
// property set or container summary over the rest; or the rest as a whole
// package, whose every mesh's look is then found (names resolved, textures
// and levels read, joints built) as list and convert find it.
#include "container_summary.h"
#include "geometry_node.h"
#include "image_data.h"
#include "look_finder.h"
#include "material_definition.h"
#include "material_override.h"
#include "package_set.h"
#include "resource_node.h"
#include "shape.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Larger inputs add nothing the fuzzer can use and slow it down.
constexpr size_t kMaxInput = 1 << 20;

void FindEveryLook(std::vector<unsigned char> bytes) {
    gmdc_host::Result<gmdc_package::PackageFile> package =
        gmdc_package::PackageFile::Read(std::move(bytes), "fuzz.package");
    if (!package.ok()) {
        return;
    }
    gmdc_package::PackageSet set;
    set.AddPackage(std::move(package.value()));
    gmdc_package::LookFinder finder(set);
    for (const gmdc_package::Location& at : set.OfType(gmdc_package::kTypeGmdc)) {
        const gmdc_package::MeshLook look = finder.Look(at);
        const int count = static_cast<int>(look.joints.size());
        for (const gmdc_package::SceneJoint& joint : look.joints) {
            // every parent names a joint of the list, and the tree has no loop
            if (joint.parent >= count) {
                __builtin_trap();
            }
            int up = joint.parent, steps = 0;
            for (; up >= 0 && steps <= count; ++steps) {
                up = look.joints[static_cast<size_t>(up)].parent;
            }
            if (up >= 0) {
                __builtin_trap();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) {
        return 0;
    }
    std::vector<unsigned char> bytes(data + 1, data + size);
    const std::string what = "fuzz";
    switch (data[0] % 9) {
    case 0:
        (void)gmdc_package::ReadGeometryNode(bytes, what);
        break;
    case 1:
        (void)gmdc_package::ReadShape(bytes, what);
        break;
    case 2:
        (void)gmdc_package::ReadResourceNode(bytes, what);
        break;
    case 3:
        (void)gmdc_package::ReadMaterialDefinition(bytes, what);
        break;
    case 4:
        (void)gmdc_package::ReadImageData(bytes, what);
        break;
    case 5:
        (void)gmdc_package::ReadLevelInfo(bytes, what);
        break;
    case 6:
        (void)gmdc_package::ReadMaterialOverride(bytes, what);
        break;
    case 7:
        (void)gmdc_package::ReadContainerSummary(bytes, what);
        break;
    default:
        FindEveryLook(std::move(bytes));
        break;
    }
    return 0;
}
