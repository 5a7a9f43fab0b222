// A mesh's look laid over the glTF the writer makes: a container of four
// groups imported by the real importer, a hand-made MeshLook (two groups
// sharing a material and its texture, glass, a shadow plane, recolours, a
// scene resource's joints), written as GLB and as .gltf. Checked: one image
// per texture with the fixture's pixels, one material per look, every
// primitive's material, the variants, the joint nodes' names, tree and frames,
// and that the file still reads back as exactly the model it was made from.
// Every file is kept for the validator.
#include "container_builder.h"
#include "gltf_io.h"
#include "gltf_looks.h"
#include "gltf_test_support.h"
#include "scene_looks.h"
#include "texture_fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using package_fixtures::AlphaKind;
using package_fixtures::EncodeLevel;
using package_fixtures::ExactImage;
using package_fixtures::RgbaImage;

// The group names are the link to the look, whose groups and recolours name them again. Body hangs
// on joints 1 and 2 and legs on joint 0, while glass and shadow have no skin, so the file holds
// both kinds of mesh.
std::vector<unsigned char> ChairContainer() {
    gmdc_test::ContainerPlan plan;
    plan.resourceName = "chair_gmdc";
    plan.groups.push_back(gmdc_test::QuadGroup("body", 0));
    gmdc_test::AddSkin(plan.groups.back(), 2, {1, 2});
    plan.groups.push_back(gmdc_test::QuadGroup("legs", 2));
    gmdc_test::AddSkin(plan.groups.back(), 1, {0});
    plan.groups.push_back(gmdc_test::QuadGroup("glass", 4));
    plan.groups.push_back(gmdc_test::QuadGroup("shadow", 6));
    // Quaternion x, y, z, w, translation (file axes).
    plan.joints = {{0, 0, 0, 1, 0, 0, 0},
                   {0, 0, 0, 1, -0.5f, 0.25f, -1},
                   {0, 0, 0.38268343f, 0.92387953f, -0.5f, 0.5f, -1.5f}};
    return gmdc_test::BuildContainer(plan);
}

// Type and group of the key are the same for each texture made here, so the instance alone tells
// them apart: 1 for wood, 2 for red, 3 for shadow.
gmdc_package::TextureLevel Level(const std::string& name, uint32_t instance, uint32_t format,
                                 const RgbaImage& image) {
    gmdc_package::TextureLevel level;
    level.name = name;
    level.key.type = 0x1C4A276Cu;
    level.key.group = 0x1C0532FAu;
    level.key.instance = instance;
    level.format = format;
    level.width = image.width;
    level.height = image.height;
    // Size and data come from the same image and must agree. A later test shortens the data and
    // leaves the size alone to get a level that cannot be read.
    level.data = EncodeLevel(image, format);
    return level;
}

gmdc_package::Material MaterialOf(const std::string& name,
                                  std::vector<std::pair<std::string, std::string>> properties) {
    gmdc_package::Material m;
    // The resource name gets a suffix, the description does not. The written glTF material is
    // expected under the plain form, as in chair_red.
    m.name = name + "_txmt";
    m.description = name;
    m.type = "StandardMaterial";
    m.properties = std::move(properties);
    return m;
}

// The images come before the constructor in effect: member initialisers run first, so wood, red
// and shadow are ready when its body encodes them. Their sizes differ (64, 48 and 16 pixels), so a
// texture given to the wrong material fails on length alone.
struct Fixture {
    RgbaImage wood = ExactImage(8, 8, AlphaKind::Opaque);
    RgbaImage red = ExactImage(12, 4, AlphaKind::Opaque);
    RgbaImage shadow = ExactImage(4, 4, AlphaKind::Steps);
    gmdc_package::MeshLook look;

    Fixture() {
        // Wood states a cull mode and is expected single-sided in the file; glass states none and
        // is expected double-sided.
        const auto woodMaterial = MaterialOf("chair_wood", {{"stdMatBaseTextureName", "chair_wood"},
                                                            {"stdMatDiffCoef", "1,1,1"},
                                                            {"stdMatCullMode", "cullClockwise"}});
        const auto woodTexture = Level("chair_wood_txtr", 1, 4, wood);
        gmdc_package::GroupLook body;
        body.group = "body";
        body.material = woodMaterial;
        body.texture = woodTexture;
        // Legs is a full copy with an equal material and texture, not a shared object. The writer
        // side has to find out by itself that one image and one material are enough.
        gmdc_package::GroupLook legs = body;
        legs.group = "legs";
        gmdc_package::GroupLook glass;
        glass.group = "glass";
        // Glass has no texture, so its opacity has to come from the untextured alpha, 0.25.
        glass.material = MaterialOf("chair_glass", {{"stdMatDiffCoef", "0.7,0.8,0.9"},
                                                    {"stdMatUntexturedDiffAlpha", "0.25"},
                                                    {"stdMatAlphaBlendMode", "blend"}});
        gmdc_package::GroupLook shadowGroup;
        shadowGroup.group = "shadow";
        shadowGroup.material =
            MaterialOf("chair_shadows_alpha", {{"stdMatBaseTextureName", "chair_shadows_alpha"},
                                               {"stdMatDiffCoef", "0,0,0"},
                                               {"stdMatAlphaMultiplier", "0.4"},
                                               {"stdMatAlphaBlendMode", "blend"}});
        shadowGroup.texture = Level("chair_shadows_alpha_txtr", 3, 3, shadow);
        look.groups = {body, legs, glass, shadowGroup};

        gmdc_package::Recolour redBody;
        redBody.name = "red";
        redBody.subset = "body";
        redBody.material = MaterialOf("chair_red", {{"stdMatBaseTextureName", "chair_red"}});
        redBody.texture = Level("chair_red_txtr", 2, 5, red);
        redBody.family = "0x8a2f6c01";
        // Another MMAT of the same recolour (its family) under its own name.
        gmdc_package::Recolour redLegs = redBody;
        // The family is kept from the copy, and it is what joins this entry to the red one
        // although the names differ. The joint variant is expected under the first name, red.
        redLegs.name = "chair_legs_red";
        redLegs.subset = "legs";
        gmdc_package::Recolour blueBody;
        blueBody.name = "blue";
        blueBody.subset = "body";
        blueBody.material = MaterialOf("chair_blue", {{"stdMatDiffCoef", "0,0,1"}});
        // Names a group that the container lacks. It must drop out quietly: the test expects no
        // warning and no third variant.
        gmdc_package::Recolour elsewhere = blueBody;
        elsewhere.subset = "no such group";
        look.recolours = {redBody, redLegs, blueBody, elsewhere};

        // A scene node above the joints that drives none, then the joints:
        // drawer_trans (joint 1) under it, door_rot (joint 2) under the drawer;
        // joint 0 has no scene node.
        gmdc_package::SceneJoint top;
        top.name = "chair_root";
        top.translation[1] = 0.75f;
        gmdc_package::SceneJoint drawer;
        drawer.name = "drawer_trans";
        // The parent is a position in look.joints, while the joint is an index into the
        // container's joints. The two differ by one here: the door has parent 1, the drawer, and
        // joint 2.
        drawer.parent = 0;
        drawer.joint = 1;
        gmdc_package::SceneJoint door;
        door.name = "door_rot";
        door.parent = 1;
        door.joint = 2;
        // The order is part of the data, since the parent numbers above count along this list.
        look.joints = {top, drawer, door};
    }
};

// The JSON and binary chunk of a GLB, or the JSON of a .gltf.
struct Parsed {
    Json json;
    // Stays empty for a .gltf, whose buffer is embedded in the JSON as base64.
    std::vector<unsigned char> bin;
};

uint32_t Le32(const unsigned char* p) {
    // The bytes are widened before the shift, because a byte of 0x80 or more shifted by 24 would
    // not fit a signed int. The bytes 14 01 00 00 give 0x114, or 276.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

Parsed Parse(const std::vector<unsigned char>& file) {
    Parsed parsed;
    // The size is tested first, so the magic, the chunk length at 12 and the JSON start at 20 lie
    // inside the file. Twenty bytes are the 12-byte header and the 8-byte header of the JSON
    // chunk.
    if (file.size() >= 20 && std::memcmp(file.data(), "glTF", 4) == 0) {
        const uint32_t jsonLength = Le32(&file[12]);
        parsed.json = Json::parse(file.begin() + 20, file.begin() + 20 + jsonLength);
        // The binary chunk starts right after the JSON. With 100 bytes of JSON its header is at
        // 120 and its data at 128, and the first four header bytes give the length. A GLB that
        // ends with the JSON leaves bin empty.
        const size_t bin = 20 + size_t(jsonLength);
        if (bin + 8 <= file.size())
            parsed.bin.assign(file.begin() + std::ptrdiff_t(bin + 8),
                              file.begin() + std::ptrdiff_t(bin + 8 + Le32(&file[bin])));
    } else {
        parsed.json = Json::parse(file.begin(), file.end());
    }
    return parsed;
}

// Each character adds six bits, and a byte is taken off the top as soon as eight are there. For
// "TW" the values 19 and 22 make 1238 with 12 bits; shifted right by 4 that is 77, the letter M,
// and 4 bits wait for the next character.
std::vector<unsigned char> FromBase64(const std::string& text) {
    std::vector<unsigned char> out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        // The padding sign is not in the alphabet, so it ends the loop; leftover bits are fewer
        // than eight and are dropped.
        if (v < 0)
            break;
        bits = bits << 6 | uint32_t(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            // Bits already given out are not cleared. The cast to one byte cuts them off here, and
            // later shifts push them out of the 32 bits.
            out.push_back(static_cast<unsigned char>(bits >> count));
        }
    }
    return out;
}

std::vector<unsigned char> ImagePng(const Parsed& p, size_t image) {
    const Json& i = p.json["images"][image];
    // The two forms of the file keep images in different places: a .gltf as a data URI, a GLB as a
    // range of the binary chunk.
    if (i.contains("uri")) {
        const std::string uri = i["uri"];
        const std::string head = "data:image/png;base64,";
        EXPECT_EQ(uri.compare(0, head.size(), head), 0);
        return FromBase64(uri.substr(head.size()));
    }
    EXPECT_EQ(i["mimeType"], "image/png");
    const Json& view = p.json["bufferViews"][i["bufferView"].get<size_t>()];
    // glTF lets a view at the start of its buffer omit byteOffset, so a missing one counts as 0.
    const size_t offset = view.value("byteOffset", size_t(0)), length = view["byteLength"];
    return std::vector<unsigned char>(p.bin.begin() + std::ptrdiff_t(offset),
                                      p.bin.begin() + std::ptrdiff_t(offset + length));
}

std::vector<unsigned char> DecodePng(const std::vector<unsigned char>& png, int* w, int* h) {
    png_image read;
    // libpng's simplified reader wants the struct zeroed and the version set before the first
    // call.
    std::memset(&read, 0, sizeof read);
    read.version = PNG_IMAGE_VERSION;
    // On failure the result is empty and w and h keep their old values, so a caller sees the error
    // in the pixel comparison.
    if (!png_image_begin_read_from_memory(&read, png.data(), png.size()))
        return {};
    // The format is set between the two calls. It asks libpng to convert to four bytes per pixel,
    // and the buffer size on the next line is worked out from it: 8 by 8 gives 256.
    read.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(read));
    if (!png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr))
        return {};
    *w = int(read.width);
    *h = int(read.height);
    return pixels;
}

// Node index by name.
std::map<std::string, size_t> NodesByName(const Json& json) {
    std::map<std::string, size_t> nodes;
    // When names repeat, emplace keeps the first node; nodes without a name share the empty key.
    for (size_t n = 0; n < json["nodes"].size(); ++n)
        nodes.emplace(json["nodes"][n].value("name", std::string()), n);
    return nodes;
}

using Mat = std::array<double, 16>; // column-major

Mat Identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Element (r, c) lies at 4 * c + r. In the product b is applied to a point first and a after it,
// which decides the order in the calls below. The result must start at zero because the loop adds
// into it.
Mat Multiply(const Mat& a, const Mat& b) {
    Mat m{};
    for (size_t c = 0; c < 4; ++c)
        for (size_t r = 0; r < 4; ++r)
            for (size_t k = 0; k < 4; ++k)
                m[4 * c + r] += a[4 * k + r] * b[4 * c + k];
    return m;
}

// A node's translation and rotation as a matrix.
Mat NodeMatrix(const Json& node) {
    // A missing property means no movement: zero translation, and the quaternion 0, 0, 0, 1 with w
    // last. Scale and matrix properties are not looked at.
    double t[3] = {0, 0, 0}, q[4] = {0, 0, 0, 1};
    if (node.contains("translation"))
        for (size_t c = 0; c < 3; ++c)
            t[c] = node["translation"][c];
    if (node.contains("rotation"))
        for (size_t c = 0; c < 4; ++c)
            q[c] = node["rotation"][c];
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // Written column by column, with the translation in elements 12 to 14. A quaternion with z
    // 0.38268343 and w 0.92387953, a turn of 45 degrees about z, gives a first column of about
    // 0.7071, 0.7071, 0.
    return {1 - 2 * (y * y + z * z),
            2 * (x * y + z * w),
            2 * (x * z - y * w),
            0,
            2 * (x * y - z * w),
            1 - 2 * (x * x + z * z),
            2 * (y * z + x * w),
            0,
            2 * (x * z + y * w),
            2 * (y * z - x * w),
            1 - 2 * (x * x + y * y),
            0,
            t[0],
            t[1],
            t[2],
            1};
}

// The parameter picks the form: true writes a GLB, false a .gltf. The checks are shared, so both
// forms must say the same.
class GltfLooks : public testing::TestWithParam<bool> {};

TEST_P(GltfLooks, ImagesMaterialsVariantsAndJoints) {
    const bool binary = GetParam();
    Fixture fixture;
    gltf_test::TempDir dir;
    const std::string container = dir.Path("chair.5gd");
    // The importer is given a path here, so the container goes to disk first.
    ASSERT_TRUE(gmdc_test::WriteFileBytes(container, ChairContainer()));
    gltf_test::ModelPtr model = gltf_test::NewModel();
    std::vector<std::string> messages;
    ASSERT_EQ(gltf_test::ImportContainer(container, model.get(), &messages), 0);

    gmdc_looks::ImageCache cache;
    std::vector<std::string> warnings;
    const gmdc_gltf::SceneLooks looks =
        gmdc_looks::PrepareSceneLooks(fixture.look, "chair", &cache, &warnings);
    // The text after the check is evaluated only when the check fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    const auto written = gmdc_gltf::WriteGltfBytes(model.get(), binary, &looks);
    ASSERT_TRUE(written.ok()) << written.message();
    // Kept before the checks, so the file is there to look at when one of them fails.
    gltf_test::KeepWritten(binary ? "package_looks.glb" : "package_looks.gltf", written.value());
    const Parsed p = Parse(written.value());
    const Json& j = p.json;

    // Three images: the wood both groups share, the shadow, the red recolour.
    ASSERT_EQ(j["images"].size(), 3u);
    ASSERT_EQ(j["textures"].size(), 3u);
    ASSERT_EQ(j["samplers"].size(), 1u);
    EXPECT_EQ(j["samplers"][0]["wrapS"], 10497);
    EXPECT_EQ(j["samplers"][0]["wrapT"], 10497);

    // Maps the group name on a mesh node to its first primitive. The pointers lead into the parsed
    // JSON, which stays unchanged to the end of the test.
    std::map<std::string, const Json*> primitiveOf;
    for (const Json& node : j["nodes"])
        if (node.contains("mesh"))
            primitiveOf[node["name"]] = &j["meshes"][node["mesh"].get<size_t>()]["primitives"][0];
    ASSERT_EQ(primitiveOf.size(), 4u);
    // This has to come before materialOf: operator[] on a const Json must not be asked for a key
    // that is missing.
    for (const auto& group : primitiveOf)
        ASSERT_TRUE(group.second->contains("material")) << group.first;
    // The return type is spelled out because a plain lambda would return a copy, and the
    // references taken below would not point into the file's own material list.
    auto materialOf = [&](const std::string& group) -> const Json& {
        return j["materials"][(*primitiveOf[group])["material"].get<size_t>()];
    };
    // Equal looks share one material index, not two materials with the same content.
    EXPECT_EQ((*primitiveOf["body"])["material"], (*primitiveOf["legs"])["material"]);
    // Materials: wood, glass, shadow, red, blue.
    EXPECT_EQ(j["materials"].size(), 5u);

    auto texturePixels = [&](const Json& material, int* w, int* h) {
        // A material does not name its image directly: its texture index leads to a texture, whose
        // source is the image.
        const size_t texture = material["pbrMetallicRoughness"]["baseColorTexture"]["index"];
        const size_t image = j["textures"][texture]["source"];
        return DecodePng(ImagePng(p, image), w, h);
    };
    const Json& wood = materialOf("body");
    int w = 0, h = 0;
    EXPECT_EQ(texturePixels(wood, &w, &h), fixture.wood.rgba);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    // glTF allows values equal to the default to be left out, so absent counts as OPAQUE and
    // single-sided.
    EXPECT_EQ(wood.value("alphaMode", std::string("OPAQUE")), "OPAQUE");
    EXPECT_FALSE(wood.value("doubleSided", false));
    // The factor has to be written, because glTF takes a missing one as 1, fully metallic.
    EXPECT_EQ(wood["pbrMetallicRoughness"]["metallicFactor"], 0.0);

    const Json& glass = materialOf("glass");
    EXPECT_EQ(glass["alphaMode"], "BLEND");
    EXPECT_TRUE(glass["doubleSided"]);
    EXPECT_FALSE(glass["pbrMetallicRoughness"].contains("baseColorTexture"));
    // Compared with a tolerance, since the number may have passed through single precision.
    EXPECT_NEAR(glass["pbrMetallicRoughness"]["baseColorFactor"][3].get<double>(), 0.25, 1e-6);

    // The shadow plane: black, translucent by its alpha texture times 0.4.
    const Json& shadow = materialOf("shadow");
    EXPECT_EQ(shadow["alphaMode"], "BLEND");
    const Json& factor = shadow["pbrMetallicRoughness"]["baseColorFactor"];
    EXPECT_EQ(factor[0], 0.0);
    EXPECT_NEAR(factor[3].get<double>(), 0.4, 1e-6);
    const std::vector<unsigned char> alpha = texturePixels(shadow, &w, &h);
    ASSERT_EQ(alpha.size(), fixture.shadow.rgba.size());
    // Steps from pixel to pixel, four bytes each. Red is expected at 255 whatever the fixture
    // holds, while alpha comes through unchanged. Texture and factor are multiplied in glTF, so a
    // texel with alpha 255 ends at 102 of 255.
    for (size_t i = 0; i < alpha.size(); i += 4) {
        EXPECT_EQ(alpha[i], 255);
        EXPECT_EQ(alpha[i + 3], fixture.shadow.rgba[i + 3]);
    }

    // Variants: red on body and legs, blue on body; the recolour of a group
    // the mesh lacks is left out.
    ASSERT_TRUE(j.contains("extensionsUsed"));
    EXPECT_NE(
        std::find(j["extensionsUsed"].begin(), j["extensionsUsed"].end(), "KHR_materials_variants"),
        j["extensionsUsed"].end());
    const Json& variants = j["extensions"]["KHR_materials_variants"]["variants"];
    // Four recolours make two variants: the two red ones join, blue stands alone, and the one for
    // the unknown group adds nothing.
    ASSERT_EQ(variants.size(), 2u);
    EXPECT_EQ(variants[0]["name"], "red");
    EXPECT_EQ(variants[1]["name"], "blue");
    // Gives the material a group takes under a variant, or null when the group keeps its own. It
    // returns the address inside the material list, so comparing two results asks for the same
    // entry, not for equal content.
    auto variantMaterial = [&](const std::string& group, int variant) -> const Json* {
        const Json& p0 = *primitiveOf[group];
        if (!p0.contains("extensions"))
            return nullptr;
        for (const Json& mapping : p0["extensions"]["KHR_materials_variants"]["mappings"])
            for (const Json& v : mapping["variants"])
                if (v == variant)
                    return &j["materials"][mapping["material"].get<size_t>()];
        return nullptr;
    };
    // Stops the test on null, because the next line dereferences the pointer.
    ASSERT_NE(variantMaterial("body", 0), nullptr);
    EXPECT_EQ((*variantMaterial("body", 0))["name"], "chair_red");
    EXPECT_EQ(variantMaterial("body", 0), variantMaterial("legs", 0));
    EXPECT_EQ(texturePixels(*variantMaterial("body", 0), &w, &h), fixture.red.rgba);
    ASSERT_NE(variantMaterial("body", 1), nullptr);
    EXPECT_EQ((*variantMaterial("body", 1))["name"], "chair_blue");
    // Blue was given for body alone, so legs has a mapping for red but none for blue, and glass
    // has none for red.
    EXPECT_EQ(variantMaterial("legs", 1), nullptr);
    EXPECT_EQ(variantMaterial("glass", 0), nullptr);

    // Joints: named from the scene resource, each under its parent.
    const auto nodes = NodesByName(j);
    // An assert, since at() in the lines below would throw on a missing name.
    ASSERT_TRUE(nodes.count("chair_root") && nodes.count("drawer_trans") &&
                nodes.count("door_rot"));
    auto children = [&](const std::string& name) {
        std::set<size_t> out;
        for (const Json& c : j["nodes"][nodes.at(name)].value("children", Json::array()))
            out.insert(c.get<size_t>());
        return out;
    };
    EXPECT_TRUE(children("skeleton").count(nodes.at("chair_root")));
    EXPECT_TRUE(children("chair_root").count(nodes.at("drawer_trans")));
    EXPECT_TRUE(children("drawer_trans").count(nodes.at("door_rot")));
    // The drawer must have moved, not been listed twice: it now hangs under chair_root and no
    // longer directly under the skeleton node.
    EXPECT_FALSE(children("skeleton").count(nodes.at("drawer_trans")));
    EXPECT_NEAR(j["nodes"][nodes.at("chair_root")]["translation"][1].get<double>(), 0.75, 1e-6);
    // The bones' frames are kept: each joint's world matrix through its new
    // parents times its inverse bind matrix is the identity, so the mesh
    // rests where it was.
    const Json& joints = j["skins"][0]["joints"];
    // Still the container's three joints. The node chair_root sits in the tree but drives no
    // joint, so it is not in the skin.
    ASSERT_EQ(joints.size(), 3u);
    // The place in this list is the joint's index in the container, so a renamed node must keep
    // the place of its joint.
    EXPECT_EQ(joints[1], nodes.at("drawer_trans"));
    EXPECT_EQ(joints[2], nodes.at("door_rot"));
    // The embedded buffer follows a fixed prefix, which is skipped by its length; a GLB has the
    // same bytes in its binary chunk.
    const std::vector<unsigned char> buffer =
        binary ? p.bin
               : FromBase64(j["buffers"][0]["uri"].get<std::string>().substr(
                     std::string("data:application/octet-stream;base64,").size()));
    const Json& ibmAccessor = j["accessors"][j["skins"][0]["inverseBindMatrices"].get<size_t>()];
    const Json& ibmView = j["bufferViews"][ibmAccessor["bufferView"].get<size_t>()];
    // The start is the sum of the view's and the accessor's offset, and either may be left out
    // when it is 0.
    const size_t ibmOffset =
        ibmView.value("byteOffset", size_t(0)) + ibmAccessor.value("byteOffset", size_t(0));
    // glTF stores children, not parents, so the links are turned round here. SIZE_MAX marks a node
    // without a parent and ends the climb below.
    std::vector<size_t> parentOf(j["nodes"].size(), SIZE_MAX);
    for (size_t n = 0; n < j["nodes"].size(); ++n)
        for (const Json& c : j["nodes"][n].value("children", Json::array()))
            parentOf[c.get<size_t>()] = n;
    for (size_t k = 0; k < joints.size(); ++k) {
        Mat world = Identity();
        // Climbs from the joint to the root and multiplies each parent in from the left, so the
        // matrix nearest the joint is applied first.
        for (size_t n = joints[k]; n != SIZE_MAX; n = parentOf[n])
            world = Multiply(NodeMatrix(j["nodes"][n]), world);
        Mat ibm;
        for (size_t e = 0; e < 16; ++e) {
            float f;
            // A matrix takes 64 bytes, sixteen floats of four, so element 12 of joint 2 lies 128 +
            // 48 = 176 bytes in. The copy is used because the offset in a byte buffer need not be
            // aligned for a float.
            std::memcpy(&f, &buffer[ibmOffset + 64 * k + 4 * e], 4);
            ibm[e] = f;
        }
        // The inverse bind matrix stands on the right because skinning applies it first, taking a
        // vertex into the joint's frame before the joint's world matrix takes it back out.
        const Mat product = Multiply(world, ibm);
        for (size_t e = 0; e < 16; ++e)
            EXPECT_NEAR(product[e], Identity()[e], 1e-5) << "joint " << k << " element " << e;
    }

    // Read back: the same model, every element from its record.
    gltf_test::ModelPtr back = gltf_test::NewModel();
    gmdc_gltf::ReadReport report;
    const gmdc_host::Status read = gmdc_gltf::ReadGltfBytes(
        written.value().data(), written.value().size(), nullptr, back.get(), &report);
    ASSERT_TRUE(read.ok()) << read.message();
    // The comparison below means something only when the reader knows the file as one of its own,
    // which this flag reports.
    EXPECT_TRUE(report.ours);
    EXPECT_EQ(gltf_test::ModelJsonText(back.get()), gltf_test::ModelJsonText(model.get()));
}

INSTANTIATE_TEST_SUITE_P(Forms, GltfLooks, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? "Glb" : "Gltf";
                         });

// Made ahead on any number of threads, the images are those PrepareSceneLooks
// makes alone, byte for byte, with the same warnings; afterwards it makes
// nothing more. The look adds a light pattern (the texture shared, used
// another way) and a texture whose level is cut short (a warning, no image).
TEST(ImageCachePrepare, MakesAheadExactlyWhatTheLooksAskFor) {
    Fixture fixture;
    gmdc_package::MeshLook look = fixture.look;
    gmdc_package::GroupLook light;
    light.group = "light";
    // Same texture as the wood, but blended additively. That use needs an image of its own, so one
    // texture leads to two cache entries.
    light.material = MaterialOf("chair_light", {{"stdMatBaseTextureName", "chair_wood"},
                                                {"stdMatAlphaBlendMode", "additive"}});
    light.texture = look.groups[0].texture;
    gmdc_package::GroupLook cut = look.groups[0];
    cut.group = "cut";
    // A new instance gives the cut texture a key apart from the wood it was copied from; the copy
    // is separate, so the wood of body stays whole.
    cut.texture->key.instance = 9;
    cut.texture->name = "chair_cut_txtr";
    // Half of the bytes go while width and height still claim 8 by 8, so the level cannot be read
    // in full.
    cut.texture->data.resize(cut.texture->data.size() / 2);
    look.groups.push_back(light);
    look.groups.push_back(cut);

    // This cache is not prepared ahead. What it holds and warns about is the measure for the runs
    // with threads.
    gmdc_looks::ImageCache alone;
    std::vector<std::string> expectedWarnings;
    const gmdc_gltf::SceneLooks expected =
        gmdc_looks::PrepareSceneLooks(look, "chair", &alone, &expectedWarnings);
    ASSERT_EQ(alone.size(), 5u); // wood, wood as light, shadow, red, the cut one
    // Five cache entries but four images: the texture that failed keeps an entry and gives no
    // image.
    ASSERT_EQ(expected.images.size(), 4u);
    ASSERT_EQ(expectedWarnings.size(), 1u);
    EXPECT_NE(expectedWarnings[0].find("chair_cut_txtr"), std::string::npos) << expectedWarnings[0];

    // Covers 0, which must work like any other count, and 16, which is more threads than there are
    // images to make.
    for (const unsigned threads : {0u, 1u, 2u, 16u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        gmdc_looks::ImageCache cache;
        // The list holds a null entry, which has to be passed over, and a second look whose
        // textures are all in the first, which must not add entries.
        cache.Prepare({&look, nullptr, &fixture.look}, threads);
        EXPECT_EQ(cache.size(), alone.size());
        std::vector<std::string> warnings;
        const gmdc_gltf::SceneLooks looks =
            gmdc_looks::PrepareSceneLooks(look, "chair", &cache, &warnings);
        // An unchanged size shows that the images made ahead were found again and not made a
        // second time under other keys.
        EXPECT_EQ(cache.size(), alone.size());
        // Prepare has no list for warnings, so the one about the cut texture has to come out here,
        // in the call that uses the image.
        EXPECT_EQ(warnings, expectedWarnings);
        ASSERT_EQ(looks.images.size(), expected.images.size());
        for (size_t i = 0; i < looks.images.size(); ++i) {
            EXPECT_EQ(looks.images[i].name, expected.images[i].name);
            ASSERT_TRUE(looks.images[i].png);
            // The encoded files are compared, not the decoded pixels, so the encoder must give the
            // same bytes on any thread.
            EXPECT_EQ(*looks.images[i].png, *expected.images[i].png);
        }
        // Asked again, nothing is made twice.
        cache.Prepare({&look}, threads);
        EXPECT_EQ(cache.size(), alone.size());
    }
}

} // namespace

namespace {

// Looks that do not hold together (a parent loop, parents and bones out of
// range, a bone claimed twice, images, materials and variants out of range)
// leave those parts out: the file is still whole and reads back as the model.
TEST(GltfLooksUnsound, WhatDoesNotHoldIsLeftOut) {
    gltf_test::TempDir dir;
    const std::string container = dir.Path("chair.5gd");
    ASSERT_TRUE(gmdc_test::WriteFileBytes(container, ChairContainer()));
    gltf_test::ModelPtr model = gltf_test::NewModel();
    std::vector<std::string> messages;
    ASSERT_EQ(gltf_test::ImportContainer(container, model.get(), &messages), 0);

    // Filled in by hand instead of by PrepareSceneLooks, so the bad numbers reach the writer as
    // they are.
    gmdc_gltf::SceneLooks looks;
    gmdc_gltf::LookMaterial m;
    m.name = "odd";
    // There are no images in this look, so 7 lies past the end; the -3 below covers the other
    // side.
    m.baseImage = 7;
    m.emissiveImage = -3;
    looks.materials.push_back(m);
    // No variant is declared, so even the pair with two zeros refers to nothing.
    looks.groups.push_back({"body", 0, {{0, 0}, {5, 0}, {0, 9}}});
    // One material exists, so index 4 is out of range, and legs has to do without this look.
    looks.groups.push_back({"legs", 4, {}});
    looks.groups.push_back({"no such group", 0, {}});
    auto joint = [](const char* name, int parent, int32_t bone) {
        gmdc_gltf::LookJoint j;
        j.name = name;
        j.parent = parent;
        j.bone = bone;
        return j;
    };
    // By position: 0 and 1 are each other's parent, 2 has a parent past the end, 3 claims bone 1
    // after entry 0 has it, and 4 has a negative parent and a bone beyond the container's three.
    looks.joints = {joint("loop_a", 1, 1), joint("loop_b", 0, -1), joint("far", 99, 2),
                    joint("again", 2, 1), joint("nobody", -5, 40)};
    for (bool binary : {true, false}) {
        const auto written = gmdc_gltf::WriteGltfBytes(model.get(), binary, &looks);
        ASSERT_TRUE(written.ok()) << written.message();
        gltf_test::KeepWritten(binary ? "package_looks_unsound.glb" : "package_looks_unsound.gltf",
                               written.value());
        const Parsed p = Parse(written.value());
        const Json& j = p.json;
        // Every node reachable once from the scene: no loop, no node twice.
        std::vector<int> seen(j["nodes"].size(), 0);
        // Walks the tree from the scene's root nodes with a stack of its own.
        std::vector<size_t> stack;
        for (const Json& n : j["scenes"][0]["nodes"])
            stack.push_back(n);
        while (!stack.empty()) {
            const size_t n = stack.back();
            stack.pop_back();
            ASSERT_LT(n, seen.size());
            // Compares the count before it is raised, so the second arrival at a node fails. That
            // also ends the walk if the file has a loop, which would otherwise run on without end.
            ASSERT_EQ(seen[n]++, 0) << "node " << n << " reached twice";
            for (const Json& c : j["nodes"][n].value("children", Json::array()))
                stack.push_back(c);
        }
        // The other half of the check: two nodes that are each other's child cannot be reached
        // from the scene, so the walk alone would miss them.
        for (size_t n = 0; n < seen.size(); ++n)
            EXPECT_EQ(seen[n], 1) << "node " << n << " not in the scene";
        const auto nodes = NodesByName(j);
        // Bone 1 is claimed first by loop_a, so "again" is a node of its own.
        EXPECT_EQ(j["skins"][0]["joints"][1], nodes.at("loop_a"));
        // The bad parent costs this entry its parent and nothing more; its claim on bone 2 still
        // counts.
        EXPECT_EQ(j["skins"][0]["joints"][2], nodes.at("far"));
        // Entries that get no bone or lose their parent still appear as nodes under their names.
        EXPECT_TRUE(nodes.count("again") && nodes.count("nobody") && nodes.count("loop_b"));
        // The material itself is written; just its references to images that do not exist are
        // gone.
        EXPECT_FALSE(j["materials"][0].contains("emissiveTexture"));
        EXPECT_FALSE(j["materials"][0]["pbrMetallicRoughness"].contains("baseColorTexture"));
        EXPECT_FALSE(j.contains("extensions")) << "no variant exists";

        gltf_test::ModelPtr back = gltf_test::NewModel();
        gmdc_gltf::ReadReport report;
        ASSERT_TRUE(gmdc_gltf::ReadGltfBytes(written.value().data(), written.value().size(),
                                             nullptr, back.get(), &report)
                        .ok());
        // Dropping parts of the look must not touch the model's own records, so the file is still
        // recognised and gives back the same model.
        EXPECT_TRUE(report.ours);
        EXPECT_EQ(gltf_test::ModelJsonText(back.get()), gltf_test::ModelJsonText(model.get()));
    }
}

} // namespace
