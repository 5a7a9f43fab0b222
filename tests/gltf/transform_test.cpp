// Our .glb files through gltf-transform, as a modder's pipeline runs them:
// `copy` gives back the very container bytes of a direct conversion;
// `quantize`, `draco` and `meshopt` give back the same skeleton, names,
// comments and bindings, and geometry within what those commands round away.
// The tool's folder comes from GMDC_GLTF_TRANSFORM_DIR; without it the tests
// are skipped, or fail when the build requires the tool.
#include "gltf_compression.h"
#include "gltf_test_support.h"
#include "model_generator.h"

#include <tiny_gltf.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

using namespace gltf_test;
using Json = nlohmann::json;

namespace {

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string Tool() {
    return std::string(GMDC_GLTF_TRANSFORM_DIR) + "/node_modules/.bin/gltf-transform";
}

// Skips the test, or fails it where the build requires the tool.
bool HaveTool() {
    struct stat info;
    if (stat(Tool().c_str(), &info) == 0)
        return true;
    if (std::string(GMDC_GLTF_CHECKS) == "REQUIRED")
        ADD_FAILURE() << "gltf-transform is not installed at " << Tool()
                      << " (scripts/test-all installs it)";
    return false;
}

void MakeDir(const std::string& path) {
    ASSERT_EQ(std::system(("mkdir -p " + Quote(path)).c_str()), 0);
}

// gltf-transform COMMAND in out; its output in a log beside out.
void Transform(const std::string& command, const std::string& in, const std::string& out) {
    const std::string log = out + ".log";
    const int status = std::system((Quote(Tool()) + " " + command + " " + Quote(in) + " " +
                                    Quote(out) + " >" + Quote(log) + " 2>&1 </dev/null")
                                       .c_str());
    const std::vector<unsigned char> text = ReadBytes(log);
    ASSERT_EQ(status, 0) << "gltf-transform " << command << ": "
                         << std::string(text.begin(), text.end());
}

// Normals of unit length, as the game's files have them: the compressing
// commands store directions, and a morph target's normal delta only brings
// back its mesh's normal when the base normal kept its length.
void UnitNormals(msModel* model) {
    for (int m = 0; m < msModel_GetMeshCount(model); ++m) {
        msMesh* mesh = msModel_GetMeshAt(model, m);
        for (int t = 0; t < msMesh_GetTriangleCount(mesh); ++t) {
            msTriangleEx* tri = msMesh_GetTriangleExAt(mesh, t);
            for (int corner = 0; corner < 3; ++corner) {
                float n[3];
                msTriangleEx_GetNormal(tri, corner, n);
                const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                const float unit[3] = {length < 1e-3f ? 0 : n[0] / length,
                                       length < 1e-3f ? 0 : n[1] / length,
                                       length < 1e-3f ? 1 : n[2] / length};
                msTriangleEx_SetNormal(tri, corner, unit);
            }
        }
    }
}

// An object as the game's have them: groups that share a name, shadow groups,
// a few numbered bones, no morphs.
void MakeObject(msModel* model) {
    testing_support::GeneratorOptions options;
    options.standardSkeleton = false;
    options.morphs = false;
    testing_support::GenerateModel(model, 4, options);
    const char* names[] = {"frame", "frame", "shadow", "frame_shadow", "frame", "shadow"};
    for (int i = 0; i < msModel_GetMeshCount(model); ++i) {
        msMesh* mesh = msModel_GetMeshAt(model, i);
        char comment[2048];
        msMesh_GetComment(mesh, comment, sizeof comment);
        const char* rest = std::strstr(comment, "\r\n"); // after "ModelName: ..."
        const std::string name = names[i % 6];
        msMesh_SetName(mesh, name.c_str());
        msMesh_SetComment(mesh, ("ModelName: " + name + (rest ? rest : "\r\n")).c_str());
    }
}

// The containers to send through: the shipped example, body-like models (the
// game's 65 joints, up to three weights a vertex, morphs) and the object.
std::vector<std::pair<std::string, std::string>> Containers(const TempDir& dir) {
    std::vector<std::pair<std::string, std::string>> list;
    list.emplace_back("example", std::string(GMDC_SOURCE_DIR) + "/examples/sample.5gd");
    auto add = [&](const std::string& name, ModelPtr model) {
        const std::string path = dir.Path(name + ".5gd");
        std::vector<std::string> messages;
        EXPECT_EQ(ExportContainer(model.get(), path, &messages), 0) << name;
        list.emplace_back(name, path);
    };
    for (uint32_t seed : {1u, 2u}) {
        ModelPtr body = NewModel();
        testing_support::GenerateModel(body.get(), seed, {true, true, true, true});
        UnitNormals(body.get());
        add("body" + std::to_string(seed), std::move(body));
    }
    ModelPtr object = NewModel();
    MakeObject(object.get());
    UnitNormals(object.get());
    add("object", std::move(object));
    return list;
}

// ---- decoding before the reader ---------------------------------------------

uint32_t Le32(const std::vector<unsigned char>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void PutLe32(std::vector<unsigned char>* b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b->push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A compressed .glb made plain by DecodeCompressedData and written again as
// a plain .glb. tinygltf cannot parse a Draco primitive's indices accessor
// without a view, nor a meshopt fallback buffer without data, so those are
// set aside in the JSON first, as DecodeCompressedData expects them.
std::vector<unsigned char> DecodedGlb(const std::vector<unsigned char>& glb, std::string* error) {
    if (glb.size() < 20 || Le32(glb, 12) + size_t(20) > glb.size()) {
        *error = "not a GLB";
        return {};
    }
    const size_t jsonLength = Le32(glb, 12);
    Json doc = Json::parse(glb.begin() + 20, glb.begin() + 20 + static_cast<long>(jsonLength));
    for (Json& mesh : doc["meshes"])
        for (Json& prim : mesh["primitives"])
            if (prim.contains("extensions") &&
                prim["extensions"].contains("KHR_draco_mesh_compression") &&
                prim.contains("indices") &&
                !doc["accessors"][prim["indices"].get<size_t>()].contains("bufferView"))
                prim.erase("indices");
    for (Json& buffer : doc["buffers"])
        if (buffer.contains("extensions") &&
            buffer["extensions"].contains("EXT_meshopt_compression") && !buffer.contains("uri")) {
            buffer["uri"] = "data:application/octet-stream;base64,AAAA";
            buffer["byteLength"] = 3;
        }
    std::string text = doc.dump();
    text.resize((text.size() + 3) & ~size_t(3), ' ');
    std::vector<unsigned char> rebuilt = {'g', 'l', 'T', 'F', 2, 0, 0, 0, 0, 0, 0, 0};
    PutLe32(&rebuilt, static_cast<uint32_t>(text.size()));
    rebuilt.insert(rebuilt.end(), {'J', 'S', 'O', 'N'});
    rebuilt.insert(rebuilt.end(), text.begin(), text.end());
    rebuilt.insert(rebuilt.end(), glb.begin() + 20 + static_cast<long>(jsonLength), glb.end());
    const uint32_t total = static_cast<uint32_t>(rebuilt.size());
    for (int i = 0; i < 4; ++i)
        rebuilt[8 + static_cast<size_t>(i)] = static_cast<unsigned char>(total >> (8 * i));

    tinygltf::TinyGLTF loader;
    tinygltf::Model gltf;
    std::string err, warn;
    if (!loader.LoadBinaryFromMemory(&gltf, &err, &warn, rebuilt.data(),
                                     static_cast<unsigned int>(rebuilt.size()))) {
        *error = "tinygltf: " + err;
        return {};
    }
    if (const gmdc_host::Status decoded = gmdc_gltf::DecodeCompressedData(&gltf); !decoded.ok()) {
        *error = decoded.message();
        return {};
    }
    std::ostringstream out;
    if (!loader.WriteGltfSceneToStream(&gltf, out, false, true)) {
        *error = "tinygltf cannot write it";
        return {};
    }
    const std::string bytes = out.str();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// container -> .glb -> gltf-transform COMMAND -> container, next to the direct
// container -> container; both paths of the results.
struct Trip {
    std::string name, via, direct;
    std::string said; // what gmdc-host wrote on stderr reading the changed file
};
// With decodeFirst, the changed file is decoded here and written plain before
// gmdc-host reads it.
std::vector<Trip> Trips(const TempDir& dir, const std::string& command, bool decodeFirst = false) {
    std::vector<Trip> trips;
    for (const auto& [name, source] : Containers(dir)) {
        // The container holds its own file name: both results get the same one.
        MakeDir(dir.Path("via"));
        MakeDir(dir.Path("direct"));
        Trip t{name, dir.Path("via/" + name + ".5gd"), dir.Path("direct/" + name + ".5gd"), ""};
        const std::string glb = dir.Path(name + ".glb"), changed = dir.Path(name + "-t.glb");
        const Outcome there = RunHost({"convert", source, glb});
        EXPECT_EQ(there.status, 0) << name << there.out << there.err;
        Transform(command, glb, changed);
        if (decodeFirst) {
            std::string error;
            const std::vector<unsigned char> plain = DecodedGlb(ReadBytes(changed), &error);
            EXPECT_FALSE(plain.empty()) << name << ": " << error;
            EXPECT_TRUE(WriteBytes(changed, plain));
        }
        const Outcome back = RunHost({"convert", changed, t.via});
        EXPECT_EQ(back.status, 0) << name << ": " << back.out << back.err;
        t.said = back.err;
        const Outcome direct = RunHost({"convert", source, t.direct});
        EXPECT_EQ(direct.status, 0) << name << direct.out << direct.err;
        trips.push_back(t);
    }
    return trips;
}

// The commands that keep every value: copy rewrites the file, weld merges
// equal vertices (renumbering them), reorder sorts vertices and triangles for
// drawing. Each gives back the direct conversion's bytes.
class GltfTransformLossless : public testing::TestWithParam<const char*> {};

TEST_P(GltfTransformLossless, GivesTheSameContainerBytes) {
    if (!HaveTool())
        GTEST_SKIP() << "gltf-transform not installed";
    TempDir dir;
    for (const Trip& t : Trips(dir, GetParam())) {
        SCOPED_TRACE(t.name);
        const std::vector<unsigned char> via = ReadBytes(t.via);
        ASSERT_FALSE(via.empty());
        EXPECT_TRUE(via == ReadBytes(t.direct)) << t.said;
        EXPECT_EQ(t.said.find("warning"), std::string::npos) << t.said;
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, GltfTransformLossless,
                         testing::Values("copy", "weld", "reorder"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

// ---- comparing models within a tolerance ----------------------------------

Json ImportJson(const TempDir& dir, const std::string& container) {
    const std::string out = dir.Path("import.json");
    const Outcome o = RunHost({"import", container, "--json", out});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    const std::vector<unsigned char> text = ReadBytes(out);
    return Json::parse(text.begin(), text.end(), nullptr, false);
}

// One corner of a triangle: position, normal direction, texture coordinates,
// and the bones it is bound to (with a weight above 0) with their shares of the weight, by bone.
// glTF weights sum to 1, so tools scale them (the generator's need not sum to 100) and may sort a
// vertex's joints by weight: the binding is the same.
struct Corner {
    double position[3], normal[3], uv[2];
    std::vector<std::pair<int, double>> bones; // (bone, percent of the vertex's weights)
};

std::vector<std::pair<int, double>> Binding(const Json& v) {
    std::vector<std::pair<int, double>> bones;
    const Json indices = v.value("boneIndices", Json::array());
    const Json weights = v.value("boneWeights", Json::array());
    double sum = 0;
    for (size_t i = 0; i < indices.size() && i < weights.size(); ++i)
        if (indices[i].get<int>() >= 0 && weights[i].get<double>() > 0) {
            bones.emplace_back(indices[i].get<int>(), weights[i].get<double>());
            sum += weights[i].get<double>();
        }
    // One bone in two slots is one binding.
    std::sort(bones.begin(), bones.end());
    for (size_t i = 1; i < bones.size();)
        if (bones[i].first == bones[i - 1].first) {
            bones[i - 1].second += bones[i].second;
            bones.erase(bones.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    for (auto& bone : bones)
        bone.second = sum > 0 ? bone.second * 100 / sum : 0;
    if (bones.empty()) {
        // A vertex of a skinned mesh bound to no bone has weights 0 in glTF, which
        // quantize and meshopt turn into all of it on the first joint.
        bones.emplace_back(std::max(v.value("boneIndex", -1), 0), 100);
    }
    std::sort(bones.begin(), bones.end());
    return bones;
}

// Triangles with two corners at one position have no area; Draco's encoder
// leaves them out, and no renderer shows them, so they are not compared.
std::vector<std::array<Corner, 3>> TrianglesOf(const Json& mesh) {
    std::vector<std::array<Corner, 3>> list;
    const Json& vertices = mesh["vertices"];
    for (const Json& tri : mesh["triangles"]) {
        std::array<Corner, 3> t;
        for (size_t k = 0; k < 3; ++k) {
            const Json& v = vertices.at(tri["vertices"][k].get<size_t>());
            Corner& c = t[k];
            double length = 0;
            for (size_t i = 0; i < 3; ++i) {
                c.position[i] = v["position"][i].get<double>();
                c.normal[i] = tri["normals"][k][i].get<double>();
                length += c.normal[i] * c.normal[i];
            }
            // Compressed normals are unit vectors; what they keep is the direction.
            if (length > 1e-6)
                for (double& n : c.normal)
                    n /= std::sqrt(length);
            c.uv[0] = tri["texCoords"][k][0].get<double>();
            c.uv[1] = tri["texCoords"][k][1].get<double>();
            c.bones = Binding(v);
        }
        auto same = [](const Corner& a, const Corner& b) {
            return a.position[0] == b.position[0] && a.position[1] == b.position[1] &&
                   a.position[2] == b.position[2];
        };
        if (!same(t[0], t[1]) && !same(t[1], t[2]) && !same(t[2], t[0]))
            list.push_back(t);
    }
    return list;
}

struct Tolerance {
    double position, normal, uv;
    double weight; // percent
};

// How far apart two corners are, in multiples of the tolerance; infinite when
// they are bound to other bones.
double Distance(const Corner& a, const Corner& b, const Tolerance& tol) {
    if (a.bones.size() != b.bones.size())
        return std::numeric_limits<double>::infinity();
    double d = 0;
    for (size_t i = 0; i < a.bones.size(); ++i) {
        if (a.bones[i].first != b.bones[i].first)
            return std::numeric_limits<double>::infinity();
        d = std::max(d, std::fabs(a.bones[i].second - b.bones[i].second) / tol.weight);
    }
    for (int i = 0; i < 3; ++i) {
        d = std::max(d, std::fabs(a.position[i] - b.position[i]) / tol.position);
        d = std::max(d, std::fabs(a.normal[i] - b.normal[i]) / tol.normal);
    }
    for (int i = 0; i < 2; ++i)
        d = std::max(d, std::fabs(a.uv[i] - b.uv[i]) / tol.uv);
    return d;
}

// Every triangle of `expected` has one of `actual` within the tolerance (any
// starting corner, the same winding), each used once.
void ExpectSameTriangles(const Json& expected, const Json& actual, const Tolerance& tol) {
    const auto want = TrianglesOf(expected), got = TrianglesOf(actual);
    ASSERT_EQ(want.size(), got.size());
    std::vector<bool> used(got.size(), false);
    size_t unmatched = 0;
    double nearestMiss = std::numeric_limits<double>::infinity();
    std::string missText;
    auto text = [](const std::array<Corner, 3>& t) {
        std::string out;
        for (const Corner& c : t) {
            char line[256];
            std::snprintf(line, sizeof line, "(%.5f %.5f %.5f | %.4f %.4f %.4f | %.4f %.4f |",
                          c.position[0], c.position[1], c.position[2], c.normal[0], c.normal[1],
                          c.normal[2], c.uv[0], c.uv[1]);
            out += line;
            for (const auto& [bone, weight] : c.bones)
                out += " " + std::to_string(bone) + ":" + std::to_string(std::lround(weight));
            out += ") ";
        }
        return out;
    };
    for (const auto& w : want) {
        double best = std::numeric_limits<double>::infinity();
        size_t bestIndex = 0;
        for (size_t g = 0; g < got.size(); ++g) {
            if (used[g])
                continue;
            for (size_t r = 0; r < 3; ++r) {
                double d = 0;
                for (size_t k = 0; k < 3; ++k)
                    d = std::max(d, Distance(w[k], got[g][(k + r) % 3], tol));
                if (d < best) {
                    best = d;
                    bestIndex = g;
                }
            }
        }
        if (best <= 1) {
            used[bestIndex] = true;
        } else {
            ++unmatched;
            if (best < nearestMiss || missText.empty())
                missText = "\n  expected " + text(w) + "\n  nearest  " + text(got[bestIndex]);
            nearestMiss = std::min(nearestMiss, best);
        }
    }
    EXPECT_EQ(unmatched, 0u) << "of " << want.size() << " triangles; the nearest miss is "
                             << nearestMiss << " tolerances away:" << missText;
}

double Extent(const Json& mesh, const char* what, size_t components) {
    double lo = 1e30, hi = -1e30;
    auto add = [&](const Json& values) {
        for (size_t i = 0; i < components; ++i) {
            lo = std::min(lo, values[i].get<double>());
            hi = std::max(hi, values[i].get<double>());
        }
    };
    if (std::string(what) == "position")
        for (const Json& v : mesh["vertices"])
            add(v["position"]);
    else
        for (const Json& t : mesh["triangles"])
            for (const Json& uv : t["texCoords"])
                add(uv);
    return std::max(hi - lo, 1.0);
}

void ExpectSameModelWithin(const Json& direct, const Json& via, double normalTolerance) {
    // The skeleton is carried by the joint nodes' records: exactly the same.
    ASSERT_EQ(direct["bones"].size(), via["bones"].size());
    for (size_t b = 0; b < direct["bones"].size(); ++b)
        EXPECT_EQ(direct["bones"][b], via["bones"][b]) << "bone " << b;
    ASSERT_EQ(direct["meshes"].size(), via["meshes"].size());
    for (size_t m = 0; m < direct["meshes"].size(); ++m) {
        const Json &a = direct["meshes"][m], &b = via["meshes"][m];
        SCOPED_TRACE("mesh " + std::to_string(m) + " " + a["name"].get<std::string>());
        EXPECT_EQ(a["name"], b["name"]);
        EXPECT_EQ(a["comment"], b["comment"]);
        EXPECT_EQ(a["flags"], b["flags"]);
        // 14-bit positions and 12-bit texture coordinates over the mesh's
        // extent, with room to spare; 8-bit weights, and the container's whole
        // percents at both ends. A morph mesh's normals are not compared (any
        // two unit vectors are within 2): quantize (also inside meshopt) clips
        // the targets' normal deltas to [-1, 1], and the reader takes a target
        // without its record as moving a vertex only where its position moves.
        const bool morph = a["comment"].get<std::string>().find("MorphNames:") != std::string::npos;
        const Tolerance tol{Extent(a, "position", 3) / 4096, morph ? 2.0 : normalTolerance,
                            Extent(a, "uv", 2) / 1024, 2};
        ExpectSameTriangles(a, b, tol);
    }
}

struct Lossy {
    const char* command;
    bool decodeFirst; // decoded by the test before gmdc-host reads it
    // 10-bit normals (quantize, draco), 8-bit (meshopt).
    double normalTolerance;
};

class GltfTransformLossy : public testing::TestWithParam<Lossy> {};

TEST_P(GltfTransformLossy, KeepsSkeletonBindingsAndGeometryWithinItsPrecision) {
    if (!HaveTool())
        GTEST_SKIP() << "gltf-transform not installed";
    TempDir dir;
    for (const Trip& t : Trips(dir, GetParam().command, GetParam().decodeFirst)) {
        SCOPED_TRACE(t.name + "; gmdc-host said: " + t.said);
        const Json direct = ImportJson(dir, t.direct), via = ImportJson(dir, t.via);
        ASSERT_FALSE(direct.is_discarded());
        ASSERT_FALSE(via.is_discarded());
        ExpectSameModelWithin(direct, via, GetParam().normalTolerance);
    }
}

void PrintTo(const Lossy& lossy, std::ostream* os) {
    *os << lossy.command << (lossy.decodeFirst ? ", decoded first" : "");
}

std::string LossyName(const testing::TestParamInfo<Lossy>& param) {
    return std::string(param.param.command) + (param.param.decodeFirst ? "_decoded_first" : "");
}

INSTANTIATE_TEST_SUITE_P(Commands, GltfTransformLossy,
                         testing::Values(Lossy{"quantize", false, 5e-3}, Lossy{"draco", true, 1e-2},
                                         Lossy{"meshopt", true, 3e-2}),
                         LossyName);

// gmdc-host reads the Draco and meshopt files themselves: its loader sets
// aside what tinygltf would refuse (a Draco primitive's indices accessor
// without a view, a meshopt fallback buffer without data) before decoding.
INSTANTIATE_TEST_SUITE_P(ReadByGmdcHost, GltfTransformLossy,
                         testing::Values(Lossy{"draco", false, 1e-2},
                                         Lossy{"meshopt", false, 3e-2}),
                         LossyName);

} // namespace
