// A glTF made the way other tools make it (no extras of ours): four weights a
// vertex, joints in a hierarchy with inverse bind matrices, a morph target
// named in targetNames, a mesh under transformed nodes without normals or
// texture coordinates. gmdc-host turns it into a container that our importer
// reads back with the expected counts, weights, bone positions and morphs, in
// each of its forms (.glb, .gltf with a data URI, .gltf + .bin with a sparse
// morph target).
#include "gltf_io.h"
#include "gltf_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include <cmath>
#include <cstring>
#include <sstream>

using namespace gltf_test;
using Json = nlohmann::json;

namespace {

class FixtureBuilder {
  public:
    FixtureBuilder() { g_.buffers.resize(1); }

    int Add(const void* data, size_t size, int componentType, int type, size_t count,
            std::vector<double> min = {}, std::vector<double> max = {}) {
        std::vector<unsigned char>& buffer = g_.buffers[0].data;
        while (buffer.size() % 4)
            buffer.push_back(0);
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = buffer.size();
        view.byteLength = size;
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        buffer.insert(buffer.end(), bytes, bytes + size);
        g_.bufferViews.push_back(view);
        tinygltf::Accessor a;
        a.bufferView = static_cast<int>(g_.bufferViews.size() - 1);
        a.componentType = componentType;
        a.type = type;
        a.count = count;
        a.minValues = min;
        a.maxValues = max;
        g_.accessors.push_back(a);
        return static_cast<int>(g_.accessors.size() - 1);
    }
    int Vec3(const std::vector<float>& v, bool minMax = false) {
        std::vector<double> lo(3, 1e30), hi(3, -1e30);
        for (size_t i = 0; i < v.size(); ++i) {
            lo[i % 3] = std::min(lo[i % 3], double(v[i]));
            hi[i % 3] = std::max(hi[i % 3], double(v[i]));
        }
        return Add(v.data(), v.size() * 4, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3,
                   v.size() / 3, minMax ? lo : std::vector<double>{},
                   minMax ? hi : std::vector<double>{});
    }
    tinygltf::Model& model() { return g_; }

  private:
    tinygltf::Model g_;
};

tinygltf::Node Node(const std::string& name, std::vector<double> translation,
                    std::vector<double> rotation = {}, std::vector<double> scale = {}) {
    tinygltf::Node n;
    n.name = name;
    n.translation = translation;
    n.rotation = rotation;
    n.scale = scale;
    return n;
}

// The fixture. The morph target's POSITION is accessor `*morphPositions`, its
// moved vertices 4 and 5; `*sparseIndices` and `*sparseValues` are views
// holding the same move in sparse form.
tinygltf::Model Fixture(int* morphPositions, int* sparseIndices, int* sparseValues) {
    FixtureBuilder b;
    tinygltf::Model& g = b.model();
    g.asset.version = "2.0";
    g.asset.generator = "a test's own tool";
    const double s = std::sqrt(0.5);
    // 0 Armature > 1 hip > 2 spine (turned 90 degrees about y) > 3 chest > 4 crown
    // (no joint named as one of the game's);
    // 5 Body (skinned); 6 Group (moved and scaled) > 7 Prop.
    g.nodes.push_back(Node("Armature", {}));
    g.nodes.push_back(Node("hip", {0, 1, 0}));
    g.nodes.push_back(Node("spine", {0, 0.5, 0}, {0, s, 0, s}));
    g.nodes.push_back(Node("chest", {0, 0.25, 0}));
    g.nodes.push_back(Node("crown", {0, 0.25, 0}));
    g.nodes[0].children = {1};
    g.nodes[1].children = {2};
    g.nodes[2].children = {3};
    g.nodes[3].children = {4};
    tinygltf::Node body;
    body.name = "Body";
    body.mesh = 0;
    body.skin = 0;
    g.nodes.push_back(body);
    g.nodes.push_back(Node("Group", {1, 2, 3}, {}, {2, 2, 2}));
    tinygltf::Node prop = Node("Prop", {0.5, 0, 0});
    prop.mesh = 1;
    g.nodes.push_back(prop);
    g.nodes[6].children = {7};
    tinygltf::Scene scene;
    scene.nodes = {0, 5, 6};
    g.scenes.push_back(scene);
    g.defaultScene = 0;

    // Inverse bind matrices: the inverses of the joints' world matrices.
    // World rotations: identity for hip, y by 90 degrees from spine on.
    const float ibm[4][16] = {
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1},
        {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -1.5f, 0, 1},
        {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -1.75f, 0, 1},
        {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -2, 0, 1},
    };
    tinygltf::Skin skin;
    skin.joints = {1, 2, 3, 4};
    skin.skeleton = 0;
    skin.inverseBindMatrices =
        b.Add(ibm, sizeof ibm, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4, 4);
    g.skins.push_back(skin);

    const std::vector<float> positions = {-0.5f, 1,    0, 0.5f,  1, 0, -0.5f, 1.5f, 0,
                                          0.5f,  1.5f, 0, -0.5f, 2, 0, 0.5f,  2,    0};
    const std::vector<float> normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const std::vector<float> uvs = {0, 1, 1, 1, 0, 0.5f, 1, 0.5f, 0, 0, 1, 0};
    const uint8_t joints[6][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3},
                                  {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}};
    const float weights[6][4] = {{0.1f, 0.2f, 0.3f, 0.4f},     {0.7f, 0.3f, 0, 0}, {1, 0, 0, 0},
                                 {0.25f, 0.25f, 0.25f, 0.25f}, {0.5f, 0.5f, 0, 0}, {0, 0, 0, 1}};
    const uint16_t indices[12] = {0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4};
    std::vector<float> deltas(18, 0.0f);
    for (size_t v : {4u, 5u}) {
        deltas[3 * v + 1] = 0.125f;
        deltas[3 * v + 2] = 0.25f;
    }
    tinygltf::Primitive p;
    p.mode = TINYGLTF_MODE_TRIANGLES;
    p.attributes["POSITION"] = b.Vec3(positions, true);
    p.attributes["NORMAL"] = b.Vec3(normals);
    p.attributes["TEXCOORD_0"] =
        b.Add(uvs.data(), uvs.size() * 4, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 6);
    p.attributes["JOINTS_0"] =
        b.Add(joints, sizeof joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, 6);
    p.attributes["WEIGHTS_0"] =
        b.Add(weights, sizeof weights, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, 6);
    p.indices = b.Add(indices, sizeof indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                      TINYGLTF_TYPE_SCALAR, 12);
    *morphPositions = b.Vec3(deltas, true);
    p.targets.push_back(
        {{"POSITION", *morphPositions}, {"NORMAL", b.Vec3(std::vector<float>(18))}});
    tinygltf::Mesh mesh;
    mesh.name = "body mesh";
    mesh.primitives.push_back(p);
    mesh.weights = {0.0};
    tinygltf::Value::Array names;
    names.emplace_back(std::string("smile"));
    tinygltf::Value::Object extras;
    extras["targetNames"] = tinygltf::Value(names);
    mesh.extras = tinygltf::Value(extras);
    g.meshes.push_back(mesh);

    const uint16_t sparse[2] = {4, 5};
    const float moved[6] = {0, 0.125f, 0.25f, 0, 0.125f, 0.25f};
    b.Add(sparse, sizeof sparse, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 2);
    *sparseIndices = static_cast<int>(g.bufferViews.size() - 1);
    b.Add(moved, sizeof moved, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 2);
    *sparseValues = static_cast<int>(g.bufferViews.size() - 1);

    tinygltf::Primitive triangle;
    triangle.mode = TINYGLTF_MODE_TRIANGLES;
    triangle.attributes["POSITION"] = b.Vec3({0, 0, 0, 1, 0, 0, 0, 1, 0}, true);
    tinygltf::Mesh propMesh;
    propMesh.primitives.push_back(triangle);
    g.meshes.push_back(propMesh);
    while (g.buffers[0].data.size() % 4)
        g.buffers[0].data.push_back(0);
    return g;
}

std::string Bytes(const tinygltf::Model& g, bool binary) {
    tinygltf::TinyGLTF writer;
    std::ostringstream out;
    EXPECT_TRUE(writer.WriteGltfSceneToStream(&g, out, !binary, binary));
    return out.str();
}

float F(const Json& v) {
    return v.get<float>();
}

void ExpectNear3(const Json& v, float x, float y, float z) {
    EXPECT_NEAR(F(v[0]), x, 1e-5f);
    EXPECT_NEAR(F(v[1]), y, 1e-5f);
    EXPECT_NEAR(F(v[2]), z, 1e-5f);
}

// The slots of a vertex as (bone, percent), in slot order.
std::vector<std::pair<int, int>> Slots(const Json& vertex) {
    std::vector<std::pair<int, int>> slots;
    for (size_t s = 0; s < 3; ++s)
        if (vertex["boneWeights"][s].get<int>() != 0)
            slots.emplace_back(vertex["boneIndices"][s].get<int>(),
                               vertex["boneWeights"][s].get<int>());
    return slots;
}

// Percents after the container's x0.01 and the importer's x100 may be one
// lower than written.
void ExpectSlots(const Json& vertex, const std::vector<std::pair<int, int>>& expected) {
    const auto slots = Slots(vertex);
    ASSERT_EQ(slots.size(), expected.size()) << vertex.dump();
    for (size_t i = 0; i < slots.size(); ++i) {
        EXPECT_EQ(slots[i].first, expected[i].first) << vertex.dump();
        EXPECT_NEAR(slots[i].second, expected[i].second, 1) << vertex.dump();
    }
}

TEST(GltfForeign, AnotherToolsFileBecomesAContainerTheImporterReadsBack) {
    TempDir dir;
    int morph = 0, sparseIndices = 0, sparseValues = 0;
    const tinygltf::Model fixture = Fixture(&morph, &sparseIndices, &sparseValues);
    const std::string glb = Bytes(fixture, true);
    WriteBytes(dir.Path("fixture.glb"), std::vector<unsigned char>(glb.begin(), glb.end()));
    // The fixture is sloppy as other tools are (zero weights on real joints,
    // views without targets); what we make of it is clean glTF.
    const Outcome again = RunHost({"convert", dir.Path("fixture.glb"), dir.Path("again.glb")});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    KeepWritten("foreign-fixture-again.glb", ReadBytes(dir.Path("again.glb")));
    const std::string embedded = Bytes(fixture, false);
    WriteBytes(dir.Path("embedded.gltf"),
               std::vector<unsigned char>(embedded.begin(), embedded.end()));
    {
        // .gltf + .bin, the morph target made sparse.
        tinygltf::Model external = fixture;
        external.buffers[0].uri = "fixture data.bin";
        tinygltf::TinyGLTF writer;
        ASSERT_TRUE(writer.WriteGltfSceneToFile(&external, dir.Path("external.gltf"), false, false,
                                                true, false));
        Json json = Json::parse(ReadBytes(dir.Path("external.gltf")));
        Json& accessor = json["accessors"][static_cast<size_t>(morph)];
        accessor.erase("bufferView");
        accessor["sparse"] = {{"count", 2},
                              {"indices", {{"bufferView", sparseIndices}, {"componentType", 5123}}},
                              {"values", {{"bufferView", sparseValues}}}};
        const std::string text = json.dump(1);
        WriteBytes(dir.Path("external.gltf"), std::vector<unsigned char>(text.begin(), text.end()));
    }

    std::vector<unsigned char> first;
    for (const char* input : {"fixture.glb", "embedded.gltf", "external.gltf"}) {
        SCOPED_TRACE(input);
        const std::string out = dir.Path(std::string(input) + ".d");
        ASSERT_EQ(std::system(("mkdir -p '" + out + "'").c_str()), 0);
        const Outcome o = RunHost({"convert", dir.Path(input), out + "/fixture.5gd"});
        ASSERT_EQ(o.status, 0) << o.out << o.err;
        // One warning for the file's four weights, one for each missing part.
        EXPECT_NE(o.err.find("warning: some vertices have more than three joints"),
                  std::string::npos)
            << o.err;
        EXPECT_NE(o.err.find("mesh \"Prop\" has no normals"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("mesh \"Prop\" has no texture coordinates"), std::string::npos)
            << o.err;
        EXPECT_NE(o.out.find("result: 0"), std::string::npos) << o.out;

        // Every form gives the same container.
        const std::vector<unsigned char> container = ReadBytes(out + "/fixture.5gd");
        ASSERT_FALSE(container.empty());
        if (first.empty())
            first = container;
        EXPECT_TRUE(container == first);

        const Outcome imported =
            RunHost({"import", out + "/fixture.5gd", "--json", out + "/model.json"});
        ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
        const Json model = Json::parse(ReadBytes(out + "/model.json"));
        const Json& meshes = model["meshes"];
        ASSERT_EQ(meshes.size(), 3u) << imported.out;
        EXPECT_EQ(meshes[0]["name"], "Body");
        EXPECT_EQ(meshes[0]["comment"],
                  "ModelName: Body\r\nOpacity: -1\r\nNumSkinWgts: 3\r\nMorphRefNum: 0\r\n");
        EXPECT_EQ(meshes[1]["name"], "~00MORPHMOD.0");
        EXPECT_EQ(meshes[1]["comment"], "MorphNames: smile smile\r\n");
        EXPECT_EQ(meshes[2]["name"], "Prop");
        ASSERT_EQ(model["bones"].size(), 4u);

        // Weights: the three heaviest, renormalised, in percent.
        const Json& v = meshes[0]["vertices"];
        ASSERT_EQ(v.size(), 6u);
        ExpectSlots(v[0], {{3, 45}, {2, 33}, {1, 22}});
        ExpectSlots(v[1], {{0, 70}, {1, 30}});
        ExpectSlots(v[2], {{0, 100}});
        ExpectSlots(v[3], {{0, 34}, {1, 33}, {2, 33}});
        ExpectSlots(v[5], {{3, 100}});
        EXPECT_EQ(meshes[0]["triangles"].size(), 4u);

        // Bones at the joints' bind positions.
        ExpectNear3(model["bones"][0]["position"], 0, 1, 0);
        ExpectNear3(model["bones"][1]["position"], 0, 1.5f, 0);
        ExpectNear3(model["bones"][3]["position"], 0, 2, 0);

        // The morph moves vertices 4 and 5 only.
        const Json& m = meshes[1]["vertices"];
        ASSERT_EQ(m.size(), 6u);
        ExpectNear3(m[0]["position"], -0.5f, 1, 0);
        ExpectNear3(m[4]["position"], -0.5f, 2.125f, 0.25f);
        ExpectNear3(m[5]["position"], 0.5f, 2.125f, 0.25f);

        // The prop carries its nodes' transforms and a computed normal.
        const Json& prop = meshes[2];
        ASSERT_EQ(prop["vertices"].size(), 3u);
        ExpectNear3(prop["vertices"][0]["position"], 2, 2, 3);
        ExpectNear3(prop["vertices"][1]["position"], 4, 2, 3);
        ExpectNear3(prop["vertices"][2]["position"], 2, 4, 3);
        ExpectNear3(prop["triangles"][0]["normals"][0], 0, 0, 1);
    }
}

// The JSON is refused past 64 levels of nesting (a value inside more than 64
// containers) and when it does not parse, with the parser's own reason; up to
// the limit the file is read as if the nesting were not there.
TEST(GltfForeign, JsonTooDeepOrMalformedIsRefusedWithItsReason) {
    const std::string head = "{\"asset\":{\"version\":\"2.0\"},\"extras\":";
    auto read = [](const std::string& text) {
        ModelPtr model = NewModel();
        gmdc_gltf::ReadReport report;
        return gmdc_gltf::ReadGltfBytes(reinterpret_cast<const unsigned char*>(text.data()),
                                        text.size(), nullptr, model.get(), &report);
    };
    // extras holding `arrays` nested arrays around inner.
    auto nested = [&](int arrays, const std::string& inner) {
        return head + std::string(static_cast<size_t>(arrays), '[') + inner +
               std::string(static_cast<size_t>(arrays), ']') + "}";
    };
    const gmdc_host::Status plain = read(head + "0}");
    const std::string tooDeep = "JSON nested more than 64 levels deep";
    auto syntax = [](const std::string& text) {
        try {
            const Json parsed = Json::parse(text);
            return std::string(parsed.is_discarded() ? "discarded" : "parses");
        } catch (const Json::parse_error& e) {
            return "not valid JSON: " + std::string(e.what());
        }
    };
    const std::string cut = head + "[[1,2";
    const std::string deepThenCut = nested(70, "").substr(0, head.size() + 70);
    const std::string cutBeforeDeep = head + "[1,}" + nested(70, "");
    const struct {
        const char* name;
        std::string text;
        std::string message; // empty: read as the plain file is
    } cases[] = {
        {"64 empty arrays", nested(64, ""), ""},
        {"65 empty arrays", nested(65, ""), tooDeep},
        {"a number in 63 arrays", nested(63, "0"), ""},
        {"a number in 64 arrays", nested(64, "0"), tooDeep},
        {"an empty object in 63 arrays", nested(63, "{}"), ""},
        {"a key in an object in 63 arrays", nested(63, "{\"a\":0}"), tooDeep},
        {"deep nesting, then cut", deepThenCut, tooDeep},
        {"malformed before deep nesting", cutBeforeDeep, syntax(cutBeforeDeep)},
        {"cut", cut, syntax(cut)},
        {"trailing text", head + "0} x", syntax(head + "0} x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const gmdc_host::Status status = read(c.text);
        if (c.message.empty()) {
            EXPECT_EQ(status.ok(), plain.ok());
            EXPECT_EQ(status.message(), plain.message());
        } else {
            EXPECT_FALSE(status.ok());
            EXPECT_EQ(status.message(), c.message);
        }
    }
}

} // namespace
