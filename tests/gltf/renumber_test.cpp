// What a modelling tool does to the vertices of a file it imports and exports:
// it drops the vertices no triangle uses, drops triangles of no area, splits
// vertices and numbers them all in its own order, writes a vertex's joints
// heaviest first with its weights renormalised. The records still give the
// meshes back to the bit.
#include "gltf_as_a_tool_writes.h"
#include "gltf_io.h"
#include "gltf_scene.h"
#include "gltf_test_support.h"
#include "model_generator.h"
#include "record_bits.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

using namespace gltf_test;
using testing_support::AccessorBytes;
using testing_support::AsAToolWrites;
using testing_support::ElementSize;
using testing_support::GenerateModel;
using testing_support::GeneratorOptions;
using testing_support::Tool;

namespace {
std::vector<unsigned char> WrittenGlb(msModel* model) {
    gmdc_host::Result<std::vector<unsigned char>> bytes = gmdc_gltf::WriteGltfBytes(model, true);
    EXPECT_TRUE(bytes.ok()) << bytes.message();
    return bytes.ok() ? std::move(bytes.value()) : std::vector<unsigned char>();
}

msMesh* Mesh(msModel* model, int index) {
    return msModel_GetMeshAt(model, index);
}

// A mesh's vertices and triangles as text, floats by their bits.
std::string MeshBits(msMesh* mesh) {
    std::ostringstream out;
    auto bits = [&](const float* v, int n) {
        for (int i = 0; i < n; ++i) {
            uint32_t b;
            std::memcpy(&b, &v[i], 4);
            out << std::hex << b << ' ';
        }
    };
    for (int v = 0; v < msMesh_GetVertexCount(mesh); ++v) {
        float p[3];
        msVertex_GetVertex(msMesh_GetVertexAt(mesh, v), p);
        bits(p, 3);
        msVertexEx* ex = msMesh_GetVertexExAt(mesh, v);
        out << std::dec << msVertex_GetBoneIndex(msMesh_GetVertexAt(mesh, v)) << ' ';
        for (int s = 0; s < 3; ++s)
            out << msVertexEx_GetBoneIndices(ex, s) << ':' << msVertexEx_GetBoneWeights(ex, s)
                << ' ';
        out << '\n';
    }
    for (int t = 0; t < msMesh_GetTriangleCount(mesh); ++t) {
        unsigned short i[3];
        msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, t), i);
        out << std::dec << i[0] << ',' << i[1] << ',' << i[2] << ' ';
        for (int c = 0; c < 3; ++c) {
            float n[3], uv[2];
            msTriangleEx_GetNormal(msMesh_GetTriangleExAt(mesh, t), c, n);
            msTriangleEx_GetTexCoord(msMesh_GetTriangleExAt(mesh, t), c, uv);
            bits(n, 3);
            bits(uv, 2);
        }
        out << '\n';
    }
    return out.str();
}

// The generated rigged model with morphs, with what real files have beside
// it: vertices no triangle uses and a triangle of no area in its first mesh,
// an unbound shadow plane with unused vertices of its own, and a vertex bound
// to four bones at 25 percent each (three slots and the vertex bone).
ModelPtr Fixture() {
    ModelPtr model = NewModel();
    GeneratorOptions options{true, true, true, true};
    GenerateModel(model.get(), 2, options);
    msMesh* body = Mesh(model.get(), 0);
    float p[3];
    msVertex_GetVertex(msMesh_GetVertexAt(body, 0), p);
    for (int k = 0; k < 3; ++k) {
        const int v = msMesh_AddVertex(body);
        const float q[3] = {p[0] + 0.1f * static_cast<float>(k), p[1], p[2] - 0.2f};
        msVertex_SetVertex(msMesh_GetVertexAt(body, v), q);
        msVertex_SetBoneIndex(msMesh_GetVertexAt(body, v), 1);
    }
    {
        unsigned short flat[3] = {0, 0, 1};
        const int t = msMesh_AddTriangle(body);
        msTriangle_SetVertexIndices(msMesh_GetTriangleAt(body, t), flat);
    }
    msVertexEx* four = msMesh_GetVertexExAt(body, 1);
    msVertex_SetBoneIndex(msMesh_GetVertexAt(body, 1), 3);
    for (int s = 0; s < 3; ++s) {
        msVertexEx_SetBoneIndices(four, s, 4 + s);
        msVertexEx_SetBoneWeights(four, s, 25);
    }

    msMesh* shadow = Mesh(model.get(), msModel_AddMesh(model.get()));
    msMesh_SetName(shadow, "shadow");
    const float corners[6][3] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1},
                                 {-1, 0, 1},  {5, 5, 5},  {6, 6, 6}};
    for (const auto& c : corners) {
        const int v = msMesh_AddVertex(shadow);
        msVertex_SetVertex(msMesh_GetVertexAt(shadow, v), c);
        msVertex_SetBoneIndex(msMesh_GetVertexAt(shadow, v), -1);
    }
    const unsigned short quads[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& q : quads) {
        const int t = msMesh_AddTriangle(shadow);
        unsigned short i[3] = {q[0], q[1], q[2]};
        msTriangle_SetVertexIndices(msMesh_GetTriangleAt(shadow, t), i);
        for (int c = 0; c < 3; ++c) {
            const float n[3] = {0, 1, 0};
            msTriangleEx_SetNormal(msMesh_GetTriangleExAt(shadow, t), c, n);
        }
    }
    return model;
}

struct Read {
    ModelPtr model;
    gmdc_gltf::ReadReport report;
};

Read ReadBack(const std::vector<unsigned char>& bytes) {
    Read out{NewModel(), {}};
    const gmdc_host::Status read =
        gmdc_gltf::ReadGltfBytes(bytes.data(), bytes.size(), nullptr, out.model.get(), &out.report);
    EXPECT_TRUE(read.ok()) << read.message();
    return out;
}

// Unedited, the tool's file is the recorded model, to the bit: the unused
// vertices, the zero-area triangle, the split, the four-bone vertex and the
// unbound plane come back as they were, also where the tool wrote the
// triangles in another order.
TEST(GltfRenumbered, AToolsRenumberedVerticesGiveTheRecordedModel) {
    ModelPtr model = Fixture();
    const std::string expected = ModelJsonText(model.get());
    const std::vector<unsigned char> glb = WrittenGlb(model.get());
    ASSERT_FALSE(glb.empty());
    struct Case {
        const char* name;
        bool split, reorder;
    };
    const Case cases[] = {{"renumbered", false, false},
                          {"a split vertex", true, false},
                          {"triangles in another order, each turned", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tool tool;
        tool.split = c.split;
        tool.reorder = c.reorder;
        tool.weightNoise = 1e-3f;
        const std::vector<unsigned char> bytes = AsAToolWrites(glb, tool);
        // The tool's file really has other vertices than ours.
        ASSERT_NE(Parse(bytes).accessors.size(), Parse(glb).accessors.size());
        Read back = ReadBack(bytes);
        EXPECT_TRUE(back.report.ours);
        EXPECT_TRUE(back.report.warnings.empty()) << back.report.warnings.front();
        const std::string actual = ModelJsonText(back.model.get());
        EXPECT_EQ(expected, actual) << FirstDifference(expected, actual);
    }
}

// The lines at which two texts differ.
std::vector<size_t> DifferingLines(const std::string& a, const std::string& b) {
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    };
    const std::vector<std::string> x = lines(a), y = lines(b);
    std::vector<size_t> out;
    for (size_t i = 0; i < std::max(x.size(), y.size()); ++i)
        if (i >= x.size() || i >= y.size() || x[i] != y[i])
            out.push_back(i);
    return out;
}

// Where the tool's values are no longer the record's, what it did not touch
// still comes back from the record: a moved vertex is the one vertex that
// differs in its mesh and in each of the mesh's morph meshes (where it takes
// the base's move). Weights beyond the tolerance at every vertex leave
// nothing as recorded, and those meshes are read as they are. The other
// meshes keep their recorded values to the bit.
TEST(GltfRenumbered, AnEditedMeshKeepsWhatTheToolDidNotTouch) {
    ModelPtr model = Fixture();
    const std::vector<unsigned char> glb = WrittenGlb(model.get());
    // The fixture's second mesh has its four morph meshes after it.
    for (int m = 2; m <= 5; ++m) {
        char name[256];
        msMesh_GetName(Mesh(model.get(), m), name, sizeof name);
        ASSERT_EQ(name[0], '~') << name;
    }
    struct Case {
        const char* name;
        Tool tool;
        int first, last; // the meshes edited (a base and its morphs), -1 for every skinned one
        const char* warning;
    };
    const char* const restored = "1 meshes were edited since gmdc-host wrote them: what changed";
    const char* const asRead = "meshes were changed since gmdc-host wrote them: their geometry";
    const Case cases[] = {
        {"moved vertex", {false, 1, 0.0f}, 1, 5, restored},
        {"moved vertex beside a split", {true, 1, 0.0f}, 1, 5, restored},
        {"moved vertex of a mesh without morphs", {true, 0, 0.0f}, 0, 0, restored},
        {"weights beyond the tolerance", {false, -1, 0.05f}, -1, -1, asRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read back = ReadBack(AsAToolWrites(glb, c.tool));
        EXPECT_FALSE(back.report.ours);
        ASSERT_FALSE(back.report.warnings.empty());
        EXPECT_NE(back.report.warnings.back().find(c.warning), std::string::npos)
            << back.report.warnings.back();
        ASSERT_EQ(msModel_GetMeshCount(back.model.get()), msModel_GetMeshCount(model.get()));
        int exact = 0;
        for (int m = 0; m < msModel_GetMeshCount(model.get()); ++m) {
            const std::string want = MeshBits(Mesh(model.get(), m));
            const std::string got = MeshBits(Mesh(back.model.get(), m));
            if (m >= c.first && m <= c.last) {
                const std::vector<size_t> lines = DifferingLines(want, got);
                ASSERT_EQ(lines.size(), 1u)
                    << "mesh " << m << " lines " << testing::PrintToString(lines)
                    << FirstDifference(want, got);
                // A vertex's line, not a triangle's.
                EXPECT_LT(lines[0],
                          static_cast<size_t>(msMesh_GetVertexCount(Mesh(model.get(), m))));
            } else if (c.first >= 0) {
                EXPECT_EQ(want, got) << "mesh " << m << FirstDifference(want, got);
            }
            exact += want == got ? 1 : 0;
        }
        // The unbound shadow plane is exact in every case.
        EXPECT_EQ(MeshBits(Mesh(model.get(), msModel_GetMeshCount(model.get()) - 1)),
                  MeshBits(Mesh(back.model.get(), msModel_GetMeshCount(model.get()) - 1)));
        EXPECT_GT(exact, 0);
    }
}

// A new target on a renumbered mesh: the mesh and its recorded morph meshes
// come back to the bit, the new target as a morph mesh after them that lifts
// one vertex (one that moves in fewer than four of the recorded morphs, so
// that no morph is dropped for it); the other meshes stay as they were.
TEST(GltfRenumbered, ANewTargetLeavesTheRenumberedMeshAndItsMorphsToTheBit) {
    ModelPtr model = Fixture();
    const std::vector<unsigned char> glb = WrittenGlb(model.get());
    Tool tool;
    tool.split = true;
    tool.keyedMesh = 1;
    Read back = ReadBack(AsAToolWrites(glb, tool));
    const int count = msModel_GetMeshCount(model.get());
    ASSERT_EQ(msModel_GetMeshCount(back.model.get()), count + 1);
    for (int m = 0; m < count; ++m) {
        const int at = m <= 5 ? m : m + 1; // the new morph mesh comes after mesh 5
        const std::string want = MeshBits(Mesh(model.get(), m));
        const std::string got = MeshBits(Mesh(back.model.get(), at));
        EXPECT_EQ(want, got) << "mesh " << m << FirstDifference(want, got);
    }
    msMesh* lift = Mesh(back.model.get(), 6);
    char name[256];
    msMesh_GetName(lift, name, sizeof name);
    EXPECT_EQ(name[0], '~') << name;
    // Its vertices are the base's but one, lifted by 0.05.
    size_t moved = 0;
    for (int v = 0; v < msMesh_GetVertexCount(lift); ++v) {
        float a[3], b[3];
        msVertex_GetVertex(msMesh_GetVertexAt(Mesh(model.get(), 1), v), a);
        msVertex_GetVertex(msMesh_GetVertexAt(lift, v), b);
        if (std::memcmp(a, b, sizeof a) == 0)
            continue;
        ++moved;
        EXPECT_NEAR(b[1], a[1] + 0.05f, 1e-5f) << "vertex " << v;
    }
    EXPECT_EQ(moved, 1u);
}

// --- records of the earlier format ---

std::string Hex(const std::vector<uint32_t>& words) {
    std::string out;
    char digits[9];
    for (uint32_t w : words) {
        std::snprintf(digits, sizeof digits, "%08x", w);
        out += digits;
    }
    return out;
}

std::vector<uint32_t> Unpacked(const tinygltf::Value& text, size_t count, size_t words) {
    gmdc_host::Result<std::vector<uint32_t>> bits =
        gmdc_gltf::UnpackBits(text.Get<std::string>(), count, words);
    EXPECT_TRUE(bits.ok()) << bits.message();
    return bits.ok() ? bits.value() : std::vector<uint32_t>();
}

// A record as the earlier format wrote it: nested objects, every bits text as
// 8 hexadecimal digits a word, a morph mesh's bits whole, a bone's frame as
// three such words each; gv glTF vertices, triangles, vertices host vertices.
tinygltf::Value FormatOne(const tinygltf::Value& r, size_t gv, size_t triangles,
                          const std::vector<uint32_t>* basePositions = nullptr,
                          const std::vector<uint32_t>* baseNormals = nullptr) {
    tinygltf::Value::Object out;
    const size_t n = r.Has("vertices") ? static_cast<size_t>(r.Get("vertices").Get<int>()) : 0;
    std::vector<uint32_t> positions, normals;
    for (const std::string& key : r.Keys()) {
        const tinygltf::Value& v = r.Get(key);
        if (key == "positions" || key == "normals") {
            std::vector<uint32_t> w = Unpacked(v, gv, 3);
            const std::vector<uint32_t>* base = key == "positions" ? basePositions : baseNormals;
            for (size_t i = 0; base != nullptr && i < w.size(); ++i)
                w[i] ^= (*base)[i];
            (key == "positions" ? positions : normals) = w;
            out[key == "positions" ? "exactPositions" : "exactNormals"] = tinygltf::Value(Hex(w));
        } else if (key == "texCoords") {
            out["exactTexCoords"] = tinygltf::Value(Hex(Unpacked(v, gv, 2)));
        } else if (key == "splits") {
            out["splits"] = tinygltf::Value(Hex(Unpacked(v, gv - n, 1)));
        } else if (key == "skinPacked") {
            out["skinBits"] = tinygltf::Value(Hex(Unpacked(v, n, 7)));
        } else if (key == "smoothingPacked") {
            out["smoothingBits"] = tinygltf::Value(Hex(Unpacked(v, triangles, 1)));
        } else if (key == "position" || key == "rotation") {
            tinygltf::Value::Array words;
            const gmdc_host::Result<std::vector<uint32_t>> frame =
                gmdc_gltf::WordsOfBase64(v.Get<std::string>());
            const std::vector<uint32_t> list = frame.ok() ? frame.value() : std::vector<uint32_t>();
            for (uint32_t w : list)
                words.push_back(tinygltf::Value(Hex({w})));
            out[key] = tinygltf::Value(std::move(words));
        } else if (key != "targets" && key != "corners" && key != "gltfVertices" &&
                   key != "triangles") {
            out[key] = v;
        }
    }
    if (r.Has("targets")) {
        tinygltf::Value::Array targets;
        const tinygltf::Value& list = r.Get("targets");
        for (size_t k = 0; k < list.ArrayLen(); ++k)
            targets.push_back(
                FormatOne(list.Get(static_cast<int>(k)), gv, triangles, &positions, &normals));
        out["targets"] = tinygltf::Value(std::move(targets));
    }
    return tinygltf::Value(std::move(out));
}

// The earlier format's digests (words a byte at a time) of a primitive as
// written: geometry, then triangles, as 16 hexadecimal digits each.
std::pair<std::string, std::string> ByteDigests(tinygltf::Model& g, const tinygltf::Primitive& p) {
    auto floats = [&](const std::map<std::string, int>& m, const char* key) {
        std::vector<float> out;
        const auto it = m.find(key);
        if (it == m.end())
            return out;
        const tinygltf::Accessor& a = g.accessors[static_cast<size_t>(it->second)];
        out.resize(ElementSize(a) / 4 * a.count);
        std::memcpy(out.data(), AccessorBytes(g, it->second), 4 * out.size());
        return out;
    };
    auto integers = [&](int accessor) {
        std::vector<uint32_t> out;
        const tinygltf::Accessor& a = g.accessors[static_cast<size_t>(accessor)];
        const size_t size = static_cast<size_t>(
            tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType)));
        out.resize(ElementSize(a) / size * a.count);
        const unsigned char* raw = AccessorBytes(g, accessor);
        for (size_t i = 0; i < out.size(); ++i) {
            uint32_t v = 0;
            std::memcpy(&v, raw + size * i, size);
            out[i] = v;
        }
        return out;
    };
    gmdc_gltf::SceneMesh mesh;
    mesh.positions = floats(p.attributes, "POSITION");
    mesh.normals = floats(p.attributes, "NORMAL");
    mesh.texCoords = floats(p.attributes, "TEXCOORD_0");
    if (p.attributes.count("JOINTS_0") != 0) {
        for (uint32_t j : integers(p.attributes.at("JOINTS_0")))
            mesh.joints.push_back(static_cast<uint16_t>(j));
        mesh.weights = floats(p.attributes, "WEIGHTS_0");
    }
    mesh.indices = integers(p.indices);
    for (const auto& t : p.targets) {
        gmdc_gltf::SceneTarget target;
        target.positions = floats(t, "POSITION");
        target.normals = floats(t, "NORMAL");
        mesh.targets.push_back(target);
    }
    char geometry[17], triangles[17];
    std::snprintf(geometry, sizeof geometry, "%016llx",
                  static_cast<unsigned long long>(gmdc_gltf::GeometryDigest(mesh, true)));
    std::snprintf(triangles, sizeof triangles, "%016llx",
                  static_cast<unsigned long long>(gmdc_gltf::TriangleDigest(mesh.indices, true)));
    return {geometry, triangles};
}

// A file of the previous release (format 1) reads as it did then: every mesh
// and bone restored from its record, to the bit, also once a tool moved its
// values by float noise.
TEST(GltfRenumbered, RecordsOfTheEarlierFormatStillHold) {
    ModelPtr model = NewModel();
    GenerateModel(model.get(), 2, GeneratorOptions{true, true, true, true});
    const std::string expected = ModelJsonText(model.get());
    for (bool noise : {false, true}) {
        SCOPED_TRACE(noise ? "float noise" : "as written");
        tinygltf::Model g = Parse(WrittenGlb(model.get()));
        size_t records = 0;
        for (tinygltf::Node& node : g.nodes) {
            const tinygltf::Value record = gmdc_gltf::RecordOf(node.extras);
            if (!record.IsObject())
                continue;
            size_t gv = 0, triangles = 0;
            std::pair<std::string, std::string> digests;
            if (node.mesh >= 0) {
                tinygltf::Primitive& p = g.meshes[static_cast<size_t>(node.mesh)].primitives[0];
                digests = ByteDigests(g, p);
                gv = g.accessors[static_cast<size_t>(p.attributes.at("POSITION"))].count;
                triangles = g.accessors[static_cast<size_t>(p.indices)].count / 3;
                if (noise) {
                    float* v =
                        reinterpret_cast<float*>(AccessorBytes(g, p.attributes.at("POSITION")));
                    for (size_t i = 0; i < 3 * gv; ++i)
                        v[i] += (i % 2 ? 1e-7f : -1e-7f) * (1.0f + std::fabs(v[i]));
                }
            }
            tinygltf::Value::Object extras;
            tinygltf::Value old = FormatOne(record, gv, triangles);
            if (node.mesh >= 0) {
                tinygltf::Value::Object o = old.Get<tinygltf::Value::Object>();
                o["digest"] = tinygltf::Value(digests.first);
                o["triangleDigest"] = tinygltf::Value(digests.second);
                old = tinygltf::Value(std::move(o));
            }
            extras["gmdc"] = old;
            node.extras = tinygltf::Value(std::move(extras));
            ++records;
        }
        ASSERT_GT(records, 2u);
        tinygltf::Value::Object format, asset;
        format["format"] = tinygltf::Value(1);
        asset["gmdc"] = tinygltf::Value(std::move(format));
        g.asset.extras = tinygltf::Value(std::move(asset));
        Read back = ReadBack(Written(g));
        EXPECT_TRUE(back.report.ours);
        EXPECT_TRUE(back.report.warnings.empty()) << back.report.warnings.front();
        const std::string actual = ModelJsonText(back.model.get());
        EXPECT_EQ(expected, actual) << FirstDifference(expected, actual);
    }
}

} // namespace
