// Element lists with index maps (as lot imposters and mirror bounding boxes
// of the game store them): a group's vertices take their position, normal and
// texture coordinate through the maps, and a mapped file imports as the same
// file with every vertex written out in full would.
#include <functional>

#include <gtest/gtest.h>

#include "import_test_support.h"

namespace gmdc_test {
namespace {

using testing_support::FirstDifference;
using testing_support::ModelJsonText;

constexpr const char kRangeText[] = "ERR: P2 index map names an item its block does not hold.";
constexpr const char kLengthText[] =
    "ERR: P2 index map length differs from the list's vertex count.";
constexpr const char kSkinText[] =
    "ERR: P2 index maps beside bone, skin weight or morph data are not supported.";

// Two quads sharing an edge's positions: six vertices drawn from four
// positions, two normals and four texture coordinates.
struct MappedGroup {
    std::vector<Vec3> positions{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    std::vector<Vec3> normals{{0, 0, 1}, {0.25f, 0.5f, -0.75f}};
    std::vector<Vec2> uvs{{0, 0}, {1, 0}, {1, 1}, {0.5f, 0.25f}};
    std::array<std::vector<uint32_t>, 3> maps{std::vector<uint32_t>{0, 1, 2, 0, 2, 3},
                                              std::vector<uint32_t>{0, 0, 0, 1, 1, 1},
                                              std::vector<uint32_t>{0, 1, 2, 3, 2, 1}};
};

// The group as stored, with the maps the mask keeps (bit k: map k); a kind
// without its map is written out in full, one item a vertex.
GroupPlan Stored(const MappedGroup& m, unsigned mask) {
    GroupPlan g;
    g.name = "imposter";
    g.faces = {0, 1, 2, 3, 4, 5};
    g.vertexCount = 6;
    g.positions = m.positions;
    g.normals = m.normals;
    g.uvs = m.uvs;
    for (int k = 0; k < 3; ++k) {
        if (mask & (1u << k)) {
            g.indexMaps[static_cast<size_t>(k)] = m.maps[static_cast<size_t>(k)];
        }
    }
    if (!(mask & 1u)) {
        g.positions.clear();
        for (uint32_t i : m.maps[0])
            g.positions.push_back(m.positions[i]);
    }
    if (!(mask & 2u)) {
        g.normals.clear();
        for (uint32_t i : m.maps[1])
            g.normals.push_back(m.normals[i]);
    }
    if (!(mask & 4u)) {
        g.uvs.clear();
        for (uint32_t i : m.maps[2])
            g.uvs.push_back(m.uvs[i]);
    }
    return g;
}

std::vector<uint8_t> FileOf(const GroupPlan& g, uint32_t version = 4) {
    ContainerPlan plan;
    plan.version = version;
    plan.groups = {g, QuadGroup("plain", 3.0f)};
    return BuildContainer(plan);
}

std::string ImportedJson(const std::vector<uint8_t>& bytes, std::optional<std::string>* text) {
    msModel* model = msHost_CreateModel();
    *text = ImportBytes(bytes, model);
    std::string json = ModelJsonText(model);
    msHost_FreeModel(model);
    return json;
}

// Maps hold entries of the version's item width: 16-bit in version 4, 32-bit
// in versions 1 and 2, where the file must read to its end in step.
TEST(IndexMaps, MappedGroupsImportAsTheirFullForm) {
    const MappedGroup m;
    for (uint32_t version : {4u, 2u, 1u}) {
        std::optional<std::string> text;
        const std::string full = ImportedJson(FileOf(Stored(m, 0), version), &text);
        ASSERT_EQ(text, std::nullopt) << version;
        ASSERT_NE(full.find("\"imposter\""), std::string::npos);
        ASSERT_NE(full.find("\"plain\""), std::string::npos);
        for (unsigned mask : {7u, 1u, 6u, 2u}) {
            const std::string mapped = ImportedJson(FileOf(Stored(m, mask), version), &text);
            EXPECT_EQ(text, std::nullopt) << version << " maps " << mask;
            EXPECT_EQ(mapped, full)
                << version << " maps " << mask << " " << FirstDifference(mapped, full);
        }
    }
}

TEST(IndexMaps, FaultyMapsAreRefusedAndLeaveTheModelAlone) {
    struct Case {
        const char* label;
        std::function<void(GroupPlan&)> change;
        uint32_t version;
        const char* expected;
    };
    const Case cases[] = {
        {"position_entry_beyond_block", [](GroupPlan& g) { g.indexMaps[0][5] = 4; }, 4, kRangeText},
        {"normal_entry_beyond_block", [](GroupPlan& g) { g.indexMaps[1][0] = 2; }, 4, kRangeText},
        {"uv_entry_ffff", [](GroupPlan& g) { g.indexMaps[2][3] = 0xFFFF; }, 4, kRangeText},
        {"map_shorter_than_vertex_count", [](GroupPlan& g) { g.indexMaps[2].pop_back(); }, 4,
         kLengthText},
        {"map_longer_than_vertex_count", [](GroupPlan& g) { g.vertexCount = 5; }, 4, kLengthText},
        {"mapped_list_with_bone_data",
         [](GroupPlan& g) {
             g.positions.resize(6);
             AddSkin(g, 2, {0, 1});
             g.positions.resize(4);
         },
         4, kSkinText},
        {"mapped_list_with_a_morph",
         [](GroupPlan& g) {
             g.positions.resize(6);
             AddMorph(g, {0, 0, 1}, true);
             g.positions.resize(4);
         },
         4, kSkinText},
        // 32-bit entries: a value a 16-bit entry cannot hold is still checked.
        {"v2_entry_beyond_16_bits", [](GroupPlan& g) { g.indexMaps[0][1] = 0x10001; }, 2,
         kRangeText},
        {"v1_entry_ffffffff", [](GroupPlan& g) { g.indexMaps[1][2] = 0xFFFFFFFFu; }, 1, kRangeText},
        {"v2_map_shorter_than_vertex_count", [](GroupPlan& g) { g.indexMaps[0].pop_back(); }, 2,
         kLengthText},
    };
    const MappedGroup m;
    for (const Case& c : cases) {
        GroupPlan g = Stored(m, 7);
        c.change(g);
        msModel* model = msHost_CreateModel();
        bool stopped = false;
        EXPECT_EQ(ImportBytes(FileOf(g, c.version), model, &stopped), c.expected) << c.label;
        EXPECT_TRUE(stopped) << c.label;
        EXPECT_EQ(msModel_GetMeshCount(model), 0) << c.label;
        msHost_FreeModel(model);
    }
}

// Every cut of a mapped file, in a block of its own, stops with a text.
TEST(IndexMaps, EveryTruncationStops) {
    for (uint32_t version : {4u, 2u}) {
        const std::vector<uint8_t> bytes = FileOf(Stored(MappedGroup(), 7), version);
        for (size_t size = 0; size < bytes.size(); ++size) {
            const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
            msModel* model = msHost_CreateModel();
            bool stopped = false;
            ImportBytes(cut, model, &stopped);
            EXPECT_TRUE(stopped) << version << " " << size;
            msHost_FreeModel(model);
        }
    }
}

} // namespace
} // namespace gmdc_test
