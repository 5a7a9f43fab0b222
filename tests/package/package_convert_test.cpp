// gmdc-host convert from a package, run as a user runs it on fixture packages:
// a mesh with its look (each group's texture, the scene resource's joints),
// materials found only through --search and the first package in
// command-line order winning, every mesh of a package into a folder (two of
// one name told apart), a container output, a damaged mesh among good ones,
// a body mesh and recolours as variants. Every glTF written is kept for the
// validator.
#include "gltf_test_support.h"
#include "package_builder.h"
#include "scenegraph_builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace gmdc_package;
using namespace gmdc_fixtures;
using Json = nlohmann::json;
using Resources = std::vector<std::pair<ResourceKey, Bytes>>;

Bytes PackageBytes(const Resources& resources) {
    PackageBuilder builder;
    for (const auto& r : resources)
        builder.Add(r.first, r.second);
    return builder.Build();
}

// Copies the resources of the listed types in the order the object has them. A type listed twice
// would copy its resources twice, so callers name each type once.
Resources Only(const ObjectResources& object, const std::vector<uint32_t>& types) {
    Resources out;
    for (const auto& r : object.resources)
        for (uint32_t t : types)
            if (r.first.type == t)
                out.push_back(r);
    return out;
}

// MeshSide and LookSide share no type, so a test can put them into separate packages and leave the
// look to be found through --search alone.
Resources MeshSide(const ObjectResources& o) {
    return Only(o, {kTypeGmdc, kTypeGmnd, kTypeShpe, kTypeCres});
}
Resources LookSide(const ObjectResources& o) {
    return Only(o, {kTypeTxmt, kTypeTxtr, kTypeLifo});
}

// The lowest byte comes first: 10 02 00 00 gives 0x210, or 528. Each byte is widened to uint32_t
// before the shift, since a high byte of 0x80 or more shifted by 24 would not fit an int.
uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Glb {
    Json json;
    Bytes bin;
};

// The file has a 12-byte header, then the JSON chunk with its length at 12, its type at 16 and its
// text from 20. The second chunk's 8-byte head is skipped, so 400 bytes of JSON put the binary
// data at 20 + 400 + 8 = 428. A short file or another magic gives an empty Glb, and a missing
// second chunk an empty bin.
Glb ReadGlb(const std::string& path) {
    const Bytes file = ReadBytes(path);
    Glb glb;
    if (file.size() < 20 || std::memcmp(file.data(), "glTF", 4) != 0)
        return glb;
    const uint32_t length = Le32(&file[12]);
    glb.json = Json::parse(file.begin() + 20, file.begin() + 20 + length);
    const size_t bin = 20 + size_t(length) + 8;
    if (bin <= file.size())
        glb.bin.assign(file.begin() + std::ptrdiff_t(bin), file.end());
    return glb;
}

// The RGBA pixels of a material's base colour texture, or empty.
Bytes BasePixels(const Glb& glb, const Json& material) {
    if (!material["pbrMetallicRoughness"].contains("baseColorTexture"))
        return {};
    // Goes from texture to image to buffer view. Each step is an index into an array of the same
    // document, so the material must come from this glb. A view may leave out byteOffset, which
    // means 0.
    const size_t texture = material["pbrMetallicRoughness"]["baseColorTexture"]["index"];
    const Json& image = glb.json["images"][glb.json["textures"][texture]["source"].get<size_t>()];
    const Json& view = glb.json["bufferViews"][image["bufferView"].get<size_t>()];
    const size_t offset = view.value("byteOffset", size_t(0)), size = view["byteLength"];
    png_image read;
    // libpng's simplified reader needs a cleared structure with the version set before the first
    // call.
    std::memset(&read, 0, sizeof read);
    read.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&read, &glb.bin[offset], size))
        return {};
    // Set after the header is read and before PNG_IMAGE_SIZE, which depends on it. Asking for RGBA
    // makes the pixels comparable with GroupRgba whatever form the PNG was stored in.
    read.format = PNG_FORMAT_RGBA;
    Bytes pixels(PNG_IMAGE_SIZE(read));
    if (!png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr))
        return {};
    return pixels;
}

// The material of the mesh node named group.
const Json* MaterialOf(const Glb& glb, const std::string& group) {
    // The result points into glb.json and is valid only until that Glb is assigned again or
    // destroyed. Only the first primitive is looked at. Null means that no mesh node has the name
    // or that its primitive has no material.
    for (const Json& node : glb.json["nodes"])
        if (node.value("name", "") == group && node.contains("mesh")) {
            const Json& p = glb.json["meshes"][node["mesh"].get<size_t>()]["primitives"][0];
            if (!p.contains("material"))
                return nullptr;
            return &glb.json["materials"][p["material"].get<size_t>()];
        }
    return nullptr;
}

// GroupTexels (B, G, R, A) as RGBA.
Bytes GroupRgba(size_t group) {
    // Swaps the first and third byte of each pixel: 10 20 30 FF becomes 30 20 10 FF.
    Bytes bgra = GroupTexels(group), rgba;
    for (size_t i = 0; i < bgra.size(); i += 4)
        rgba.insert(rgba.end(), {bgra[i + 2], bgra[i + 1], bgra[i], bgra[i + 3]});
    return rgba;
}

// The search moves on by one character after a hit, so overlapping hits count too: aa is found
// twice in aaa.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Tests put their packages into dir_ with Write, which also makes the parent folders, run the host
// on them and read the results back from the same folder.
class PackageConvert : public testing::Test {
  protected:
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = dir_.Path(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(WriteBytes(path, bytes));
        return path;
    }
    std::string Path(const std::string& name) const { return dir_.Path(name); }
    // Keeps a written glTF for the validator.
    void Keep(const std::string& path, const std::string& name) {
        gltf_test::KeepWritten(name, ReadBytes(path));
    }
    gltf_test::TempDir dir_;
};

TEST_F(PackageConvert, EachGroupGetsItsTextureAndTheJointsTheirSceneNames) {
    const ObjectResources object = ObjectPackage({});
    const std::string package = Write("chair.package", PackageBytes(object.resources));
    const gltf_test::Outcome o = gltf_test::RunHost({"convert", package, Path("chair.glb")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err.find("warning"), std::string::npos) << o.err;
    Keep(Path("chair.glb"), "package_convert_chair.glb");
    const Glb glb = ReadGlb(Path("chair.glb"));
    const char* groups[] = {"seat", "legs"};
    for (size_t g = 0; g < 2; ++g) {
        const Json* material = MaterialOf(glb, groups[g]);
        ASSERT_NE(material, nullptr) << groups[g];
        EXPECT_EQ((*material)["name"], std::string("chair_") + groups[g]);
        // The seat's level is inline, the legs' in its LIFO.
        EXPECT_EQ(BasePixels(glb, *material), GroupRgba(g)) << groups[g];
    }
    EXPECT_EQ(glb.json["images"].size(), 2u);
    std::map<std::string, size_t> nodes;
    for (size_t n = 0; n < glb.json["nodes"].size(); ++n)
        nodes[glb.json["nodes"][n].value("name", "")] = n;
    // Checked before the lookups below, because operator[] on a map would add a missing name with
    // index 0 and so point at the wrong node.
    ASSERT_TRUE(nodes.count("root_trans") && nodes.count("joint0_trans") &&
                nodes.count("joint1_trans"))
        << glb.json["nodes"].dump();
    const Json& root = glb.json["nodes"][nodes["root_trans"]];
    ASSERT_TRUE(root.contains("children"));
    // children holds node indices, so the joint is looked for by its index. A hit shows that the
    // hierarchy came over and not just the names.
    EXPECT_NE(std::find(root["children"].begin(), root["children"].end(), nodes["joint1_trans"]),
              root["children"].end());
}

// The mesh package has no materials here. Its three runs differ in --search: none, downloads
// first, then game first.
TEST_F(PackageConvert, MaterialsFromSearchedPackagesTheFirstInOrderWinning) {
    const ObjectResources object = ObjectPackage({});
    const std::string mesh = Write("chair.package", PackageBytes(MeshSide(object)));
    Write("game/objects.package", PackageBytes(LookSide(object)));
    // Downloads holds the seat's material again, red.
    const ResourceKey seat = KeyOf(kTypeTxmt, 0x1C050000u, "chair_seat_txmt");
    // This package lies one folder below the one given to --search, so the search has to go into
    // subfolders. The material has a colour and no texture, which tells it from the game's.
    Write("downloads/red/seat.package",
          PackageBytes({{seat, MaterialResource("chair_seat_txmt", "StandardMaterial",
                                                {{"stdMatDiffCoef", "1,0,0"}})}}));

    // Nowhere to be found: plain materials, one warning naming both.
    gltf_test::Outcome o = gltf_test::RunHost({"convert", mesh, Path("bare.glb")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Count(o.err, "warning"), 1u) << o.err;
    EXPECT_NE(o.err.find("chair_seat_txmt"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("chair_legs_txmt"), std::string::npos) << o.err;
    Glb glb = ReadGlb(Path("bare.glb"));
    ASSERT_NE(MaterialOf(glb, "seat"), nullptr);
    EXPECT_TRUE(BasePixels(glb, *MaterialOf(glb, "seat")).empty());

    // Downloads before the game: the red seat, the game's legs.
    o = gltf_test::RunHost({"convert", mesh, Path("red.glb"), "--search", Path("downloads"),
                            "--search", Path("game")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err.find("warning"), std::string::npos) << o.err;
    glb = ReadGlb(Path("red.glb"));
    ASSERT_NE(MaterialOf(glb, "seat"), nullptr);
    EXPECT_EQ((*MaterialOf(glb, "seat"))["pbrMetallicRoughness"]["baseColorFactor"],
              Json::parse("[1.0, 0.0, 0.0, 1.0]"));
    EXPECT_TRUE(BasePixels(glb, *MaterialOf(glb, "seat")).empty());
    // The winner is decided for each resource and not for a whole package: downloads has no legs
    // material, so the game's is still used.
    EXPECT_EQ(BasePixels(glb, *MaterialOf(glb, "legs")), GroupRgba(1));

    // The game first: its textured seat.
    o = gltf_test::RunHost({"convert", mesh, Path("game.glb"), "--search", Path("game"), "--search",
                            Path("downloads")});
    ASSERT_EQ(o.status, 0) << o.err;
    glb = ReadGlb(Path("game.glb"));
    EXPECT_EQ(BasePixels(glb, *MaterialOf(glb, "seat")), GroupRgba(0));
    Keep(Path("red.glb"), "package_convert_search.glb");
}

// One package holds two chairs that differ in their group, and a table. The slash at the end of
// out/ asks for a folder, which the test does not create beforehand.
TEST_F(PackageConvert, EveryMeshIntoAFolderTwoOfOneNameToldApart) {
    Resources all = ObjectPackage({}).resources;
    ObjectSpec clone;
    clone.group = 0x7F001234u; // a community clone of the same name in its own group
    for (const auto& r : ObjectPackage(clone).resources)
        all.push_back(r);
    ObjectSpec table;
    table.name = "table";
    table.groups = {"top"};
    for (const auto& r : ObjectPackage(table).resources)
        all.push_back(r);
    const std::string package = Write("objects.package", PackageBytes(all));
    const gltf_test::Outcome o = gltf_test::RunHost({"convert", package, Path("out/")});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(Path("out")))
        files.push_back(e.path().filename().string());
    // A directory is listed in no fixed order. Once sorted, the chairs come before the table and
    // 1C050000 before 7F001234, which the indices below rely on.
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 3u) << o.out;
    EXPECT_EQ(files[2], "table_tslocator_gmdc.glb");
    // Same name and instance: told apart by group and instance.
    const std::string instance = KeyText(ObjectPackage({}).gmdc).substr(18, 8);
    EXPECT_EQ(files[0], "chair_tslocator_gmdc_1C050000_" + instance + ".glb");
    EXPECT_EQ(files[1], "chair_tslocator_gmdc_7F001234_" + instance + ".glb");
    for (const std::string& f : files) {
        const Glb glb = ReadGlb(Path("out/" + f));
        ASSERT_TRUE(glb.json.contains("materials")) << f;
        Keep(Path("out/" + f), "package_convert_folder_" + f);
    }
}

// Converts the mesh once straight from the package and once from a container saved as a file; the
// way in must not change a byte of the result.
TEST_F(PackageConvert, ContainerOutputIsTheConversionOfTheExtractedContainer) {
    const ObjectResources object = ObjectPackage({});
    const std::string package = Write("chair.package", PackageBytes(object.resources));
    // The exporter names the container after its file: the same name in two
    // folders.
    std::filesystem::create_directories(Path("direct"));
    std::filesystem::create_directories(Path("through"));
    gltf_test::Outcome o = gltf_test::RunHost({"convert", package, Path("direct/chair.5gd")});
    ASSERT_EQ(o.status, 0) << o.err;
    // The mesh container is the first resource of the object; the damaged-mesh test relies on the
    // same order.
    Write("extracted.5gd", object.resources[0].second);
    o = gltf_test::RunHost({"convert", Path("extracted.5gd"), Path("through/chair.5gd")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadBytes(Path("direct/chair.5gd")), ReadBytes(Path("through/chair.5gd")));
    // Two empty results would be equal as well, so the file must also have content.
    EXPECT_FALSE(ReadBytes(Path("direct/chair.5gd")).empty());
}

TEST_F(PackageConvert, ADamagedMeshIsNamedAndTheOthersStillConvert) {
    Resources good = ObjectPackage({}).resources;
    ObjectSpec recipe;
    recipe.name = "lamp";
    recipe.groups = {"shade"};
    const ObjectResources lamp = ObjectPackage(recipe);
    PackageBuilder builder;
    for (const auto& r : good)
        builder.Add(r.first, r.second);
    // The lamp's mesh: a QFS head that promises more than its bytes give.
    Bytes damaged = {0x00, 0x00, 0x00, 0x00, 0x10, 0xFB, 0x00, 0x10, 0x00, 0xE3, 0x01};
    const uint32_t size = static_cast<uint32_t>(damaged.size());
    std::memcpy(damaged.data(), &size, 4);
    builder.AddStored(lamp.gmdc, damaged, true, 4096);
    // Starts at 1 because resource 0 is the lamp's good mesh, whose place the damaged one has
    // taken.
    for (size_t i = 1; i < lamp.resources.size(); ++i)
        builder.Add(lamp.resources[i].first, lamp.resources[i].second);
    const std::string package = Write("two.package", builder.Build());
    const gltf_test::Outcome o = gltf_test::RunHost({"convert", package, Path("out/")});
    // One bad mesh makes the whole run end with status 1, though the others are written, so this
    // status does not mean that nothing came out.
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find(KeyText(lamp.gmdc).substr(9)), std::string::npos) << o.err;
    EXPECT_TRUE(std::filesystem::exists(Path("out/chair_tslocator_gmdc.glb"))) << o.out << o.err;
}

// The package holds the whole object, yet the result has no materials: for a body mesh the host
// warns once and writes the mesh without its look.
TEST_F(PackageConvert, BodyMeshesWarnOnceAndConvertAsBefore) {
    ObjectSpec body;
    body.name = "afbodydress";
    body.joints = 65;
    const std::string package = Write("body.package", PackageBytes(ObjectPackage(body).resources));
    const gltf_test::Outcome o = gltf_test::RunHost({"convert", package, Path("body.glb")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Count(o.err, "body mesh"), 1u) << o.err;
    EXPECT_FALSE(ReadGlb(Path("body.glb")).json.contains("materials"));
}

TEST_F(PackageConvert, RecoloursBesideTheMeshBecomeVariants) {
    const ObjectResources object = ObjectPackage({});
    const std::string package = Write("chair.package", PackageBytes(object.resources));
    // The records below name a material without its ending, so chair_seat_red has to lead to the
    // resource chair_seat_red_txmt.
    const ResourceKey red = KeyOf(kTypeTxmt, 0x1C050000u, "chair_seat_red_txmt");
    const ResourceKey blue = KeyOf(kTypeTxmt, 0x1C050000u, "chair_legs_blue_txmt");
    // One record is XML and the other binary, so both forms are read in one run. modelName ties a
    // record to the chair, and subsetName picks the group it recolours.
    Write("downloads/chair_recolours.package",
          PackageBytes({{ResourceKey{kTypeMmat, 0x1C050000u, 0xFF000010u, 0},
                         MmatXml({{"name", "chair_seat_red"},
                                  {"modelName", "chair_cres"},
                                  {"subsetName", "seat"},
                                  {"family", "red-family"}})},
                        {ResourceKey{kTypeMmat, 0x1C050000u, 0xFF000011u, 0},
                         MmatBinary({{"name", "chair_legs_blue"},
                                     {"modelName", "chair_cres"},
                                     {"subsetName", "legs"},
                                     {"family", "blue-family"}})},
                        {red, MaterialResource("chair_seat_red_txmt", "StandardMaterial",
                                               {{"stdMatDiffCoef", "1,0,0"}})},
                        {blue, MaterialResource("chair_legs_blue_txmt", "StandardMaterial",
                                                {{"stdMatDiffCoef", "0,0,1"}})}}));
    const gltf_test::Outcome o =
        gltf_test::RunHost({"convert", package, Path("chair.glb"), "--search", Path("downloads")});
    ASSERT_EQ(o.status, 0) << o.err;
    Keep(Path("chair.glb"), "package_convert_variants.glb");
    const Glb glb = ReadGlb(Path("chair.glb"));
    const Json& variants = glb.json["extensions"]["KHR_materials_variants"]["variants"];
    ASSERT_EQ(variants.size(), 2u) << glb.json.dump();
    // The variants take the records' names and come in the order in which the package lists them.
    EXPECT_EQ(variants[0]["name"], "chair_seat_red");
    EXPECT_EQ(variants[1]["name"], "chair_legs_blue");
    // The shape's own material stays the default.
    EXPECT_EQ((*MaterialOf(glb, "seat"))["name"], "chair_seat");
}

} // namespace
