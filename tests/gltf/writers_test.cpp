// glTF as other writers make it, from a small writer of the tests' own: the
// game's skeleton from joint names in any order, a skeleton under a rotated
// root, mirrored and quantized nodes, primitives that are not triangles, more
// morph targets on a vertex than a container holds, extensions, and extras
// that claim more than the file holds.
#include "gltf_io.h"
#include "gltf_test_support.h"
#include "host_snapshot.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

using namespace gltf_test;

namespace {

// One triangle (0,0,0) (1,0,0) (0,1,0) facing +z, counter-clockwise, with
// normals (0,0,1): node 0 "tri", mesh 0, in scene 0.
class SmallWriter {
  public:
    SmallWriter() {
        g_.asset.version = "2.0";
        g_.buffers.resize(1);
        positions_ = Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, TINYGLTF_TYPE_VEC3);
        tinygltf::Primitive p;
        p.mode = TINYGLTF_MODE_TRIANGLES;
        p.attributes["POSITION"] = positions_;
        p.attributes["NORMAL"] = Floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, TINYGLTF_TYPE_VEC3);
        p.attributes["TEXCOORD_0"] = Floats({0, 0, 1, 0, 0, 1}, TINYGLTF_TYPE_VEC2);
        tinygltf::Mesh mesh;
        mesh.primitives.push_back(p);
        g_.meshes.push_back(mesh);
        tinygltf::Node node;
        node.name = "tri";
        node.mesh = 0;
        g_.nodes.push_back(node);
        tinygltf::Scene scene;
        scene.nodes = {0};
        g_.scenes.push_back(scene);
        g_.defaultScene = 0;
    }

    int Add(const void* data, size_t size, int componentType, int type, size_t count) {
        std::vector<unsigned char>& buffer = g_.buffers[0].data;
        while (buffer.size() % 4)
            buffer.push_back(0);
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = buffer.size();
        view.byteLength = size;
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        buffer.insert(buffer.end(), bytes, bytes + size);
        while (buffer.size() % 4)
            buffer.push_back(0);
        g_.bufferViews.push_back(view);
        tinygltf::Accessor a;
        a.bufferView = static_cast<int>(g_.bufferViews.size() - 1);
        a.componentType = componentType;
        a.type = type;
        a.count = count;
        g_.accessors.push_back(a);
        return static_cast<int>(g_.accessors.size() - 1);
    }
    int Floats(const std::vector<float>& v, int type) {
        const size_t n = type == TINYGLTF_TYPE_VEC2   ? 2
                         : type == TINYGLTF_TYPE_VEC3 ? 3
                         : type == TINYGLTF_TYPE_VEC4 ? 4
                                                      : 16;
        const int a =
            Add(v.data(), v.size() * 4, TINYGLTF_COMPONENT_TYPE_FLOAT, type, v.size() / n);
        if (type == TINYGLTF_TYPE_VEC3) {
            std::vector<double> lo(3, 1e30), hi(3, -1e30);
            for (size_t i = 0; i < v.size(); ++i) {
                lo[i % 3] = std::min(lo[i % 3], double(v[i]));
                hi[i % 3] = std::max(hi[i % 3], double(v[i]));
            }
            g_.accessors[static_cast<size_t>(a)].minValues = lo;
            g_.accessors[static_cast<size_t>(a)].maxValues = hi;
        }
        return a;
    }
    tinygltf::Primitive& primitive() { return g_.meshes[0].primitives[0]; }
    tinygltf::Model& gltf() { return g_; }

    std::vector<unsigned char> Glb() const {
        tinygltf::TinyGLTF writer;
        std::ostringstream out;
        EXPECT_TRUE(writer.WriteGltfSceneToStream(&g_, out, false, true));
        const std::string s = out.str();
        return std::vector<unsigned char>(s.begin(), s.end());
    }

  private:
    tinygltf::Model g_;
    int positions_ = -1;
};

struct Read {
    bool ok = false;
    std::string error;
    gmdc_gltf::ReadReport report;
    gmdc_gltf::HostModel model;
    std::string Warnings() const {
        std::string all;
        for (const std::string& w : report.warnings)
            all += w + "\n";
        return all;
    }
};

Read ReadBack(const SmallWriter& w) {
    const std::vector<unsigned char> bytes = w.Glb();
    Read r;
    ModelPtr model = NewModel();
    const gmdc_host::Status read =
        gmdc_gltf::ReadGltfBytes(bytes.data(), bytes.size(), nullptr, model.get(), &r.report);
    r.ok = read.ok();
    r.error = read.message();
    r.model = gmdc_gltf::TakeSnapshot(model.get());
    return r;
}

void ExpectNear3(const float* v, double x, double y, double z, double tolerance = 1e-5) {
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
}

// The face normal the host triangle's corner order gives.
void FaceNormal(const gmdc_gltf::HostMesh& mesh, size_t t, double out[3]) {
    const auto& tri = mesh.triangles[t];
    const float* a = mesh.vertices[tri.vertices[0]].position;
    const float* b = mesh.vertices[tri.vertices[1]].position;
    const float* c = mesh.vertices[tri.vertices[2]].position;
    const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    out[0] = u[1] * v[2] - u[2] * v[1];
    out[1] = u[2] * v[0] - u[0] * v[2];
    out[2] = u[0] * v[1] - u[1] * v[0];
}

// Node transforms: each case's triangle comes in where viewers show it, its
// front face and normals agreeing.
struct TransformCase {
    const char* name;
    std::function<void(SmallWriter&)> edit;
    float corner1[3]; // where vertex 1 lands
    float normal[3];  // the corner normals and the face's direction
};

const TransformCase kTransformCases[] = {
    {"mirrored in x",
     [](SmallWriter& w) {
         w.gltf().nodes[0].scale = {-1, 1, 1};
     },
     {-1, 0, 0},
     {0, 0, 1}},
    {"mirrored in z under a parent",
     [](SmallWriter& w) {
         tinygltf::Node parent;
         parent.name = "mirror";
         parent.scale = {1, 1, -2};
         parent.children = {0};
         w.gltf().nodes.push_back(parent);
         w.gltf().scenes[0].nodes = {1};
     },
     {1, 0, 0},
     {0, 0, -1}},
    {"quantized positions undone by the node",
     [](SmallWriter& w) {
         // KHR_mesh_quantization: normalised shorts, the node scales back.
         const int16_t q[9] = {0, 0, 0, 32767, 0, 0, 0, 32767, 0};
         const int a = w.Add(q, sizeof q, TINYGLTF_COMPONENT_TYPE_SHORT, TINYGLTF_TYPE_VEC3, 3);
         w.gltf().accessors[static_cast<size_t>(a)].normalized = true;
         w.gltf().accessors[static_cast<size_t>(a)].minValues = {0, 0, 0};
         w.gltf().accessors[static_cast<size_t>(a)].maxValues = {32767, 32767, 0};
         const int8_t n[12] = {0, 0, 127, 0, 0, 0, 127, 0, 0, 0, 127, 0};
         const int na = w.Add(n, sizeof n, TINYGLTF_COMPONENT_TYPE_BYTE, TINYGLTF_TYPE_VEC3, 3);
         tinygltf::Accessor& normals = w.gltf().accessors[static_cast<size_t>(na)];
         normals.normalized = true;
         w.gltf().bufferViews[static_cast<size_t>(normals.bufferView)].byteStride = 4;
         w.primitive().attributes["POSITION"] = a;
         w.primitive().attributes["NORMAL"] = na;
         w.gltf().nodes[0].scale = {2, 2, 2};
         w.gltf().extensionsUsed = {"KHR_mesh_quantization"};
         w.gltf().extensionsRequired = {"KHR_mesh_quantization"};
     },
     {2, 0, 0},
     {0, 0, 1}},
};

TEST(GltfWriters, NodeTransformsKeepFrontFacesAndNormals) {
    for (const TransformCase& c : kTransformCases) {
        SCOPED_TRACE(c.name);
        SmallWriter w;
        c.edit(w);
        const Read r = ReadBack(w);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.model.meshes.size(), 1u);
        const gmdc_gltf::HostMesh& mesh = r.model.meshes[0];
        ASSERT_EQ(mesh.triangles.size(), 1u);
        ExpectNear3(mesh.vertices[1].position, c.corner1[0], c.corner1[1], c.corner1[2], 1e-4);
        for (int k = 0; k < 3; ++k)
            ExpectNear3(mesh.triangles[0].normals[k], c.normal[0], c.normal[1], c.normal[2], 1e-4);
        double face[3];
        FaceNormal(mesh, 0, face);
        EXPECT_GT(face[0] * c.normal[0] + face[1] * c.normal[1] + face[2] * c.normal[2], 0.0)
            << "the front face turned away from the normals";
    }
}

// A skin of five joints in an order of the tool's own, three named as game
// joints, one numbered as the importer numbers bones, one of its own; the
// skeleton hangs under a root turned -90 degrees about x (the mesh data lies
// along z, as some writers leave it).
TEST(GltfWriters, GameJointsTakeTheirIndicesAndARotatedRootComesInUpright) {
    SmallWriter w;
    tinygltf::Model& g = w.gltf();
    const double s = std::sqrt(0.5);
    tinygltf::Node root;
    root.name = "Armature";
    root.rotation = {-s, 0, 0, s};
    auto joint = [&](const char* name, std::vector<double> t) {
        tinygltf::Node n;
        n.name = name;
        n.translation = t;
        g.nodes.push_back(n);
        return static_cast<int>(g.nodes.size() - 1);
    };
    const int armature = static_cast<int>(g.nodes.size());
    g.nodes.push_back(root);
    const int auskel = joint("auskel", {});
    const int spine0 = joint("spine0", {0, 0, 1});
    const int hand = joint("r_hand", {0.5, 0, 0});
    const int numbered = joint("Joint@41h", {0, 0, 2});
    const int own = joint("prop_handle", {0, 0, 3});
    g.nodes[static_cast<size_t>(armature)].children = {auskel};
    g.nodes[static_cast<size_t>(auskel)].children = {spine0, numbered, own};
    g.nodes[static_cast<size_t>(spine0)].children = {hand};
    g.scenes[0].nodes.push_back(armature);

    // Inverse bind matrices: each joint's world inverse times the root's
    // rotation, so joint world x inverse bind is that rotation for all.
    tinygltf::Skin skin;
    skin.joints = {hand, spine0, numbered, own, auskel};
    const double worldZ[5] = {1, 1, 2, 3, 0}; // joints' z before the root turns them
    const double worldX[5] = {0.5, 0, 0, 0, 0};
    std::vector<float> ibm;
    for (int j = 0; j < 5; ++j) {
        // world = Rx(-90) T(x, 0, z); inverse = T(-x, 0, -z) Rx(90); times Rx(-90): T(-x, 0, -z).
        const float m[16] = {1,
                             0,
                             0,
                             0,
                             0,
                             1,
                             0,
                             0,
                             0,
                             0,
                             1,
                             0,
                             static_cast<float>(-worldX[j]),
                             0,
                             static_cast<float>(-worldZ[j]),
                             1};
        ibm.insert(ibm.end(), m, m + 16);
    }
    // The mesh is given in the lying frame; every joint matrix is the root's
    // turn, so the skinned vertex is Rx(-90) v.
    skin.inverseBindMatrices = w.Floats(ibm, TINYGLTF_TYPE_MAT4);
    g.skins.push_back(skin);
    g.nodes[0].skin = 0;
    const uint8_t joints[12] = {0, 1, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    const float weights[12] = {0.75f, 0.25f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    w.primitive().attributes["JOINTS_0"] =
        w.Add(joints, sizeof joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, 3);
    w.primitive().attributes["WEIGHTS_0"] =
        w.Floats(std::vector<float>(weights, weights + 12), TINYGLTF_TYPE_VEC4);
    w.primitive().attributes["POSITION"] =
        w.Floats({0, 0, 0, 0, 0, 1, 1, 0, 0}, TINYGLTF_TYPE_VEC3);

    const Read r = ReadBack(w);
    ASSERT_TRUE(r.ok) << r.error;
    // auskel 0, spine0 3, r_hand 14, Joint@41h 65, then prop_handle; the gaps
    // are placeholders named as the importer names their indices.
    ASSERT_EQ(r.model.bones.size(), 67u);
    EXPECT_EQ(r.model.bones[0].name, "auskel");
    EXPECT_EQ(r.model.bones[1].name, "root_trans");
    EXPECT_EQ(r.model.bones[3].name, "spine0");
    EXPECT_EQ(r.model.bones[14].name, "r_hand");
    EXPECT_EQ(r.model.bones[65].name, "Joint@41h");
    EXPECT_EQ(r.model.bones[66].name, "prop_handle");
    // Bones at the joints' world positions: spine0 at z = 1 turned upright.
    ExpectNear3(r.model.bones[3].position, 0, 1, 0);
    ExpectNear3(r.model.bones[14].position, 0.5, 1, 0);
    EXPECT_NE(r.model.bones[14].comment.find("ImpQuatDat: "), std::string::npos);

    const gmdc_gltf::HostMesh& mesh = r.model.meshes.at(0);
    // Vertex 0 bound to r_hand and spine0 by their game indices.
    EXPECT_EQ(mesh.vertices[0].bones[0], 14);
    EXPECT_EQ(mesh.vertices[0].weights[0], 75);
    EXPECT_EQ(mesh.vertices[0].bones[1], 3);
    EXPECT_EQ(mesh.vertices[1].bones[0], 66);
    EXPECT_EQ(mesh.vertices[2].bones[0], 0);
    // Lying along z, it comes in upright (+y), and so does its normal.
    ExpectNear3(mesh.vertices[1].position, 0, 1, 0);
    ExpectNear3(mesh.vertices[2].position, 1, 0, 0);
    ExpectNear3(mesh.triangles[0].normals[0], 0, 1, 0);
    EXPECT_NE(r.Warnings().find("placeholder bones"), std::string::npos) << r.Warnings();
}

TEST(GltfWriters, PrimitivesThatAreNoTrianglesAreSkippedWithOneWarning) {
    SmallWriter w;
    tinygltf::Primitive points = w.primitive();
    points.mode = TINYGLTF_MODE_POINTS;
    tinygltf::Primitive strip = w.primitive();
    strip.mode = TINYGLTF_MODE_TRIANGLE_STRIP;
    tinygltf::Primitive triangles = w.primitive();
    triangles.attributes["TEXCOORD_1"] = triangles.attributes["TEXCOORD_0"];
    w.gltf().meshes[0].primitives = {points, triangles, strip};
    const Read r = ReadBack(w);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.model.meshes.size(), 2u); // the triangles and the unrolled strip
    const std::string warnings = r.Warnings();
    EXPECT_NE(warnings.find("not triangles are skipped: POINTS in mesh \"tri_0\""),
              std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("only the first texture coordinate set is kept (TEXCOORD_1"),
              std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("no gmdc-host records"), std::string::npos) << warnings;
}

// Six targets: five move vertex 0 by 1 to 5 cm, one only turns its normal as a
// tool's recomputed normals do (a delta of 0.13, 7.5 degrees): the turn gives
// way first, then the smallest move.
TEST(GltfWriters, AVertexKeepsTheFourMorphTargetsItMovesInMost) {
    SmallWriter w;
    tinygltf::Value::Array names;
    for (int k = 0; k < 6; ++k) {
        std::vector<float> delta(9, 0.0f), normal(9, 0.0f);
        if (k < 5)
            delta[2] = 0.01f * static_cast<float>(k + 1);
        else
            normal[0] = 0.13f;
        w.primitive().targets.push_back({{"POSITION", w.Floats(delta, TINYGLTF_TYPE_VEC3)},
                                         {"NORMAL", w.Floats(normal, TINYGLTF_TYPE_VEC3)}});
        names.emplace_back("m" + std::to_string(k));
    }
    tinygltf::Value::Object extras;
    extras["targetNames"] = tinygltf::Value(names);
    w.gltf().meshes[0].extras = tinygltf::Value(extras);
    const Read r = ReadBack(w);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.model.meshes.size(), 7u);
    const gmdc_gltf::HostMesh& base = r.model.meshes[0];
    EXPECT_NE(r.Warnings().find("mesh \"tri\": 1 vertices move in more than four morph targets"),
              std::string::npos)
        << r.Warnings();
    for (size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const gmdc_gltf::HostMesh& morph = r.model.meshes[1 + k];
        EXPECT_EQ(morph.name, "~00MORPHMOD." + std::to_string(k));
        // The smallest move and the normal noise leave the base as it is, to the bit.
        const bool moves = k >= 1 && k <= 4;
        EXPECT_EQ(std::memcmp(morph.vertices[0].position, base.vertices[0].position,
                              sizeof base.vertices[0].position) != 0,
                  moves);
        EXPECT_EQ(std::memcmp(morph.triangles[0].normals, base.triangles[0].normals,
                              sizeof base.triangles[0].normals),
                  0);
    }
}

// A tool's recomputed normals on a vertex that moves in four targets: the
// turns give way without a word, the four moves stay.
TEST(GltfWriters, NormalTurnsGiveWayToMovesWithoutAWarning) {
    SmallWriter w;
    for (int k = 0; k < 6; ++k) {
        std::vector<float> delta(9, 0.0f), normal(9, 0.0f);
        if (k < 4)
            delta[2] = 0.01f;
        else
            normal[0] = 0.13f;
        w.primitive().targets.push_back({{"POSITION", w.Floats(delta, TINYGLTF_TYPE_VEC3)},
                                         {"NORMAL", w.Floats(normal, TINYGLTF_TYPE_VEC3)}});
    }
    const Read r = ReadBack(w);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.model.meshes.size(), 7u);
    EXPECT_EQ(r.Warnings().find("more than four morph targets"), std::string::npos) << r.Warnings();
    const gmdc_gltf::HostMesh& base = r.model.meshes[0];
    for (size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const gmdc_gltf::HostMesh& morph = r.model.meshes[1 + k];
        EXPECT_EQ(morph.vertices[0].position[2] != base.vertices[0].position[2], k < 4);
        EXPECT_EQ(std::memcmp(morph.triangles[0].normals, base.triangles[0].normals,
                              sizeof base.triangles[0].normals),
                  0);
    }
}

TEST(GltfWriters, ExtrasThatClaimMoreThanTheFileHoldsCostNothing) {
    SmallWriter w;
    tinygltf::Value::Object format, assetExtras;
    format["format"] = tinygltf::Value(1);
    format["meshes"] = tinygltf::Value(100000000);
    format["bones"] = tinygltf::Value(100000000);
    assetExtras["gmdc"] = tinygltf::Value(format);
    w.gltf().asset.extras = tinygltf::Value(assetExtras);
    // A joint record claiming bone 50,000,000 and a mesh record claiming a
    // vast vertex count and mesh index.
    tinygltf::Node joint;
    joint.name = "j";
    tinygltf::Value::Object bone, boneExtras;
    bone["bone"] = tinygltf::Value(50000000);
    boneExtras["gmdc"] = tinygltf::Value(bone);
    joint.extras = tinygltf::Value(boneExtras);
    w.gltf().nodes.push_back(joint);
    w.gltf().scenes[0].nodes.push_back(1);
    tinygltf::Value::Object mesh, meshExtras;
    mesh["mesh"] = tinygltf::Value(90000000);
    mesh["vertices"] = tinygltf::Value(2000000000);
    mesh["name"] = tinygltf::Value(std::string("kept"));
    mesh["comment"] = tinygltf::Value(std::string("ModelName: kept\r\nOpacity: 255\r\n"));
    mesh["flags"] = tinygltf::Value(0);
    mesh["skinBits"] = tinygltf::Value(std::string("0000000"));
    meshExtras["gmdc"] = tinygltf::Value(mesh);
    w.gltf().nodes[0].extras = tinygltf::Value(meshExtras);
    const Read r = ReadBack(w);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.model.bones.size(), 1u);
    ASSERT_EQ(r.model.meshes.size(), 1u);
    EXPECT_EQ(r.model.meshes[0].vertices.size(), 3u);
}

TEST(GltfWriters, AnUnsupportedRequiredExtensionIsRefusedByName) {
    TempDir dir;
    SmallWriter w;
    w.gltf().extensionsUsed = {"EXT_made_up"};
    w.gltf().extensionsRequired = {"EXT_made_up"};
    const std::string input = dir.Path("in.glb");
    WriteBytes(input, w.Glb());
    const Outcome o = RunHost({"convert", input, dir.Path("out.5gd")});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "gmdc-host: " + input +
                         " needs the glTF extension EXT_made_up, which is not supported\n");
}

} // namespace
