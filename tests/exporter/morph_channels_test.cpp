// Morphs as the game applies them: key byte i of a vertex's morph map word
// names the channel (a pair of block B) that delta set i of the vertex belongs
// to, and a channel moves the vertex by the sum of the deltas keyed to it. Each
// fixture is a container made field by field; it is imported ("Create blend
// groups?" answered yes), its morph meshes are checked against the game's
// reading, it is exported and the file read back by the test's own reader, and
// imported again to the same model.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_builder.h"
#include "export_test_support.h"
#include "import_driver.h"
#include "model_host.h"
#include "model_text.h"

namespace {

namespace gt = gmdc_test;
using export_test::Bytes;
using export_test::ModelPtr;
using gt::Vec3;

using Keys = std::array<uint8_t, 4>;

uint32_t Word(const Keys& keys) {
    return static_cast<uint32_t>(keys[0]) | (static_cast<uint32_t>(keys[1]) << 8) |
           (static_cast<uint32_t>(keys[2]) << 16) | (static_cast<uint32_t>(keys[3]) << 24);
}

Vec3 HostOf(const Vec3& file) {
    return {-file[0], file[2], file[1]};
}

ModelPtr Import(const Bytes& bytes, std::string* text) {
    ModelPtr model(msHost_CreateModel());
    const gmdc::importer::ImportContextPtr context = gmdc::importer::NewImportContext();
    const char* result =
        gmdc::importer::ImportBytes(*context, bytes.data(), bytes.size(), model.get(),
                                    gmdc::importer::BlendGroups::kCreate)
            .text;
    *text = result != nullptr ? result : "";
    return model;
}

std::string MeshName(msModel* model, int mesh) {
    char name[32] = "";
    msMesh_GetName(msModel_GetMeshAt(model, mesh), name, sizeof name);
    return name;
}

std::string MeshComment(msModel* model, int mesh) {
    char comment[1024] = "";
    msMesh_GetComment(msModel_GetMeshAt(model, mesh), comment, sizeof comment);
    return comment;
}

Vec3 Position(msModel* model, int mesh, int vertex) {
    Vec3 p{};
    msVertex_GetVertex(msMesh_GetVertexAt(msModel_GetMeshAt(model, mesh), vertex), p.data());
    return p;
}

// The normal at the first corner that uses the vertex.
Vec3 Normal(msModel* model, int mesh, int vertex) {
    msMesh* m = msModel_GetMeshAt(model, mesh);
    for (int t = 0; t < msMesh_GetTriangleCount(m); ++t) {
        unsigned short corners[3];
        msTriangle_GetVertexIndices(msMesh_GetTriangleAt(m, t), corners);
        for (int c = 0; c < 3; ++c) {
            if (corners[c] == vertex) {
                Vec3 n{};
                msTriangleEx_GetNormal(msMesh_GetTriangleExAt(m, t), c, n.data());
                return n;
            }
        }
    }
    ADD_FAILURE() << "vertex " << vertex << " is in no triangle";
    return {};
}

// A group of n vertices on a line, every vertex in a triangle, with the given
// delta sets (file axes), their normal deltas and each vertex's key bytes.
gt::GroupPlan ChannelGroup(const std::string& name, const std::vector<std::vector<Vec3>>& deltas,
                           const std::vector<std::vector<Vec3>>& normalDeltas,
                           const std::vector<Keys>& keys) {
    gt::GroupPlan g;
    g.name = name;
    const size_t n = keys.size();
    for (size_t v = 0; v < n; ++v) {
        // No component is zero: the sign of a zero does not survive a delta
        // (B + (M - B) is +0 where M was -0), and the models are compared
        // bit for bit.
        const float x = static_cast<float>(v + 1);
        g.positions.push_back({x, 1.0f + x / 4.0f, -x / 8.0f});
        g.normals.push_back({0.25f, 0.5f, x / 16.0f});
        g.uvs.push_back({x / 8.0f, 0.5f});
        g.morphMap.push_back(Word(keys[v]));
    }
    for (size_t v = 0; v + 2 < n + 2; v += 3) {
        for (size_t c = 0; c < 3; ++c) {
            g.faces.push_back(static_cast<uint32_t>((v + c) % n));
        }
    }
    g.morphDeltas = deltas;
    g.morphNormalDeltas = normalDeltas;
    return g;
}

// What the game draws for vertex v of channel in group g: the base plus every
// delta set keyed to the channel, in set order (host axes, single precision).
Vec3 Moved(const gt::GroupPlan& g, bool normals, size_t v, uint8_t channel) {
    Vec3 value = HostOf(normals ? g.normals[v] : g.positions[v]);
    const auto& sets = normals ? g.morphNormalDeltas : g.morphDeltas;
    const Keys keys{static_cast<uint8_t>(g.morphMap[v]), static_cast<uint8_t>(g.morphMap[v] >> 8),
                    static_cast<uint8_t>(g.morphMap[v] >> 16),
                    static_cast<uint8_t>(g.morphMap[v] >> 24)};
    for (size_t set = 0; set < sets.size(); ++set) {
        if (keys[set] == channel) {
            const Vec3 d = HostOf(sets[set][v]);
            for (size_t k = 0; k < 3; ++k) {
                value[k] = value[k] + d[k];
            }
        }
    }
    return value;
}

struct Expected {
    size_t group;                  // among the file's groups
    int baseMesh;                  // its base mesh in the model
    std::vector<uint8_t> channels; // its morph meshes' channels, in order
};

// The model's morph meshes against the game's reading of the file.
void ExpectChannels(msModel* model, const gt::ContainerPlan& plan, const Expected& e) {
    const gt::GroupPlan& g = plan.groups[e.group];
    const int reference = static_cast<int>(e.group); // the model held no mesh before
    for (size_t k = 0; k < e.channels.size(); ++k) {
        SCOPED_TRACE("channel " + std::to_string(e.channels[k]));
        const int mesh = e.baseMesh + 1 + static_cast<int>(k);
        char name[32];
        std::snprintf(name, sizeof name, "~%02dMORPHMOD.%d", reference, static_cast<int>(k));
        EXPECT_EQ(MeshName(model, mesh), name);
        const auto& pair = plan.morphNamePairs[e.channels[k]];
        EXPECT_EQ(MeshComment(model, mesh),
                  "MorphNames: " + pair.first + " " + pair.second + "\r\n");
        for (size_t v = 0; v < g.positions.size(); ++v) {
            EXPECT_EQ(Position(model, mesh, static_cast<int>(v)), Moved(g, false, v, e.channels[k]))
                << "vertex " << v;
            if (!g.morphNormalDeltas.empty()) {
                EXPECT_EQ(Normal(model, mesh, static_cast<int>(v)),
                          Moved(g, true, v, e.channels[k]))
                    << "vertex " << v;
            }
        }
    }
    // No more morph meshes than the channels that move something.
    const int next = e.baseMesh + 1 + static_cast<int>(e.channels.size());
    if (next < msModel_GetMeshCount(model)) {
        EXPECT_NE(MeshName(model, next).rfind("~", 0), 0u);
    }
}

// Exports the model, checks the file's pairs, and imports it again: the same
// model comes back. Returns the file read back.
export_test::Container RoundTrip(msModel* model,
                                 const std::vector<std::pair<std::string, std::string>>& pairs) {
    const export_test::ExportResult exported = export_test::ExportToMemory(model);
    EXPECT_EQ(exported.text, std::nullopt);
    std::optional<export_test::Container> file = export_test::ReadContainer(exported.bytes);
    EXPECT_TRUE(file.has_value());
    if (!file) {
        return {};
    }
    EXPECT_EQ(file->morphNames, pairs);
    std::string text;
    ModelPtr back = Import(exported.bytes, &text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(testing_support::ModelJsonText(back.get()), testing_support::ModelJsonText(model));
    return *file;
}

std::vector<Keys> MapOf(const export_test::Container& file, size_t group) {
    const export_test::P1Section* map =
        export_test::GroupBlock(file, group, export_test::chunk::kMorphMap);
    std::vector<Keys> keys;
    if (map == nullptr) {
        return keys;
    }
    for (size_t v = 0; v + 4 <= map->data.size(); v += 4) {
        keys.push_back({map->data[v], map->data[v + 1], map->data[v + 2], map->data[v + 3]});
    }
    return keys;
}

size_t DeltaSetsOf(const export_test::Container& file, size_t group) {
    size_t sets = 0;
    for (uint16_t slot : file.p2[group].items) {
        if (file.p1[slot].chunkId == export_test::chunk::kMorphVertex) {
            ++sets;
        }
    }
    return sets;
}

// A body mesh: pair 0 empty, two channels; most vertices keep fatbot in delta
// set 0 and pregbot in set 1, but two keep them the other way round.
TEST(MorphChannels, BodyMeshWithSwappedKeys) {
    const Vec3 z{0, 0, 0};
    gt::ContainerPlan plan;
    plan.morphNamePairs = {{"", ""}, {"fatbot", "fat"}, {"pregbot", "preg"}};
    plan.groups = {ChannelGroup(
        "body",
        {{{0.25f, 0, 0}, {0.5f, 0, 0}, {0, 0.125f, 0}, z, {1, 1, 1}, z},
         {{0, 0.5f, 0}, {0, 0, 2}, {0.75f, 0, 0}, z, {0, 0, 0.5f}, z}},
        {{{0, 0.25f, 0}, {0, 0, 0.5f}, {0.125f, 0, 0}, z, {0.5f, 0, 0}, z},
         {{0.5f, 0, 0}, {0, 0.25f, 0}, {0, 0, 0.125f}, z, {0, 0.5f, 0}, z}},
        {{1, 2, 0, 0}, {1, 2, 0, 0}, {2, 1, 0, 0}, {0, 0, 0, 0}, {2, 1, 0, 0}, {0, 0, 0, 0}})};
    std::string text;
    ModelPtr model = Import(gt::BuildContainer(plan), &text);
    ASSERT_EQ(text, "");
    ASSERT_EQ(msModel_GetMeshCount(model.get()), 3);
    ExpectChannels(model.get(), plan, {0, 0, {1, 2}});

    // The export writes morph mesh k into delta set k: every vertex's keys
    // follow the delta-set order again.
    const export_test::Container file =
        RoundTrip(model.get(), {{"", ""}, {"fatbot", "fat"}, {"pregbot", "preg"}});
    EXPECT_EQ(
        MapOf(file, 0),
        (std::vector<Keys>{
            {1, 2, 0, 0}, {1, 2, 0, 0}, {1, 2, 0, 0}, {0, 0, 0, 0}, {1, 2, 0, 0}, {0, 0, 0, 0}}));
    const export_test::P1Section* set0 =
        export_test::GroupBlock(file, 0, export_test::chunk::kMorphVertex, 0);
    ASSERT_NE(set0, nullptr);
    // Vertex 2's fatbot delta was in delta set 1 of the original.
    EXPECT_EQ(export_test::Vec3Item(set0->data, 2), (export_test::Vec3{0.75f, 0, 0}));
}

// An object mesh: pair 0 is a real name, so key 0 is channel 0; three channels
// share delta set 0 (each vertex in one of them).
TEST(MorphChannels, ObjectMeshWithChannelZeroAndOneDeltaSet) {
    gt::ContainerPlan plan;
    plan.morphNamePairs = {{"chairlivingindents", "slot_0_indent"},
                           {"chairlivingindents", "slot_1_indent"},
                           {"chairlivingindents", "slot_2_indent"}};
    plan.groups = {ChannelGroup("cushion",
                                {{{0, 0, -0.25f}, {0, 0, -0.5f}, {0, 0, -0.125f}, {0, 0, 0}}},
                                {{{0, 0.125f, 0}, {0, 0.25f, 0}, {0.5f, 0, 0}, {0, 0, 0}}},
                                {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {0, 0, 0, 0}})};
    std::string text;
    ModelPtr model = Import(gt::BuildContainer(plan), &text);
    ASSERT_EQ(text, "");
    ASSERT_EQ(msModel_GetMeshCount(model.get()), 4);
    ExpectChannels(model.get(), plan, {0, 0, {0, 1, 2}});

    // Written back, pair 0 is empty and the channels take pairs 1 to 3.
    const export_test::Container file =
        RoundTrip(model.get(), {{"", ""},
                                {"chairlivingindents", "slot_0_indent"},
                                {"chairlivingindents", "slot_1_indent"},
                                {"chairlivingindents", "slot_2_indent"}});
    EXPECT_EQ(DeltaSetsOf(file, 0), 3u);
    EXPECT_EQ(MapOf(file, 0),
              (std::vector<Keys>{{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 0}}));
}

// Six channels over four delta sets: more channels than sets, so the export
// packs each vertex's channels into sets 0 to 3 in pair order.
TEST(MorphChannels, SixChannelsOverFourDeltaSets) {
    const Vec3 z{0, 0, 0};
    auto d = [](float x) { return Vec3{x, x / 2.0f, -x}; };
    gt::ContainerPlan plan;
    plan.morphNamePairs = {{"", ""},   {"a", "1"}, {"b", "2"}, {"c", "3"},
                           {"d", "4"}, {"e", "5"}, {"f", "6"}};
    plan.groups = {ChannelGroup(
        "bed",
        {{d(1), d(2), d(3), d(4), d(5), z},
         {d(0.5f), d(0.25f), d(0.75f), z, d(1.5f), z},
         {d(0.125f), z, z, z, z, z},
         {d(2), z, z, z, z, z}},
        {}, {{1, 2, 3, 4}, {5, 6, 0, 0}, {2, 5, 0, 0}, {6, 0, 0, 0}, {3, 1, 0, 0}, {0, 0, 0, 0}})};
    std::string text;
    ModelPtr model = Import(gt::BuildContainer(plan), &text);
    ASSERT_EQ(text, "");
    ASSERT_EQ(msModel_GetMeshCount(model.get()), 7);
    ExpectChannels(model.get(), plan, {0, 0, {1, 2, 3, 4, 5, 6}});

    const export_test::Container file = RoundTrip(
        model.get(),
        {{"", ""}, {"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}, {"f", "6"}});
    EXPECT_EQ(DeltaSetsOf(file, 0), 4u); // vertex 0 moves in four channels
    EXPECT_EQ(
        MapOf(file, 0),
        (std::vector<Keys>{
            {1, 2, 3, 4}, {5, 6, 0, 0}, {2, 5, 0, 0}, {6, 0, 0, 0}, {1, 3, 0, 0}, {0, 0, 0, 0}}));
    // Vertex 4's channel 1 delta was in its delta set 1; now in set 0.
    const export_test::P1Section* set0 =
        export_test::GroupBlock(file, 0, export_test::chunk::kMorphVertex, 0);
    ASSERT_NE(set0, nullptr);
    EXPECT_EQ(export_test::Vec3Item(set0->data, 4), (export_test::Vec3{1.5f, 0.75f, -1.5f}));
}

// A vertex that moves in more than four channels cannot be written.
TEST(MorphChannels, AVertexInFiveChannelsIsRefused) {
    gt::ContainerPlan plan;
    plan.morphNamePairs = {{"", ""}, {"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}};
    const Vec3 one{1, 0, 0};
    const Vec3 z{0, 0, 0};
    plan.groups = {ChannelGroup("g", {{one, one, z}, {one, one, z}, {one, z, z}, {one, z, z}}, {},
                                {{1, 2, 3, 4}, {5, 0, 0, 0}, {0, 0, 0, 0}})};
    std::string text;
    ModelPtr model = Import(gt::BuildContainer(plan), &text);
    ASSERT_EQ(text, "");
    ASSERT_EQ(msModel_GetMeshCount(model.get()), 6);
    // Vertex 0 moves in channels 1 to 4; vertex 1 in 1, 2 and 5. Make vertex 0
    // move in the fifth as well.
    msMesh* fifth = msModel_GetMeshAt(model.get(), 5);
    const float moved[3] = {9, 9, 9};
    msVertex_SetVertex(msMesh_GetVertexAt(fifth, 0), moved);
    EXPECT_EQ(export_test::ExportToMemory(model.get()).text,
              "ERR: A vertex of mesh \"g\" moves in more than four morphs.");
}

// Two groups that share a channel share its pair.
TEST(MorphChannels, TwoGroupsShareOneChannel) {
    gt::ContainerPlan plan;
    plan.morphNamePairs = {{"", ""}, {"smile", "face"}, {"blink", "face"}};
    const Vec3 z{0, 0, 0};
    plan.groups = {ChannelGroup("head", {{{0, 0.25f, 0}, z, {0.5f, 0, 0}}}, {},
                                {{1, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}}),
                   ChannelGroup("head_shadow", {{z, {0, 0, 0.5f}, z}, {{1, 0, 0}, z, z}}, {},
                                {{1, 2, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}})};
    std::string text;
    ModelPtr model = Import(gt::BuildContainer(plan), &text);
    ASSERT_EQ(text, "");
    ASSERT_EQ(msModel_GetMeshCount(model.get()), 5);
    ExpectChannels(model.get(), plan, {0, 0, {1}});
    ExpectChannels(model.get(), plan, {1, 2, {1, 2}});

    const export_test::Container file =
        RoundTrip(model.get(), {{"", ""}, {"smile", "face"}, {"blink", "face"}});
    EXPECT_EQ(MapOf(file, 0), (std::vector<Keys>{{1, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}}));
    EXPECT_EQ(MapOf(file, 1), (std::vector<Keys>{{0, 2, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}}));
}

} // namespace
