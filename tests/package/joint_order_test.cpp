// Joints by name: a glTF made from a package's mesh whose bone records were
// lost (and whose joints a tool reordered) gets its bone numbers back from the
// object's scene resource when it goes back through replace; a file whose
// bones carry records keeps their order; Blender's default export (no extras,
// joints sorted by name) comes back in the scene's numbering. Also the order
// itself, the bones' renumbering and the search for bone records, on small
// values.
#include "container_builder.h"
#include "gltf_test_support.h"
#include "host_snapshot.h"
#include "joint_order.h"
#include "package_builder.h"
#include "scenegraph_builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace gmdc_package;
using namespace gmdc_fixtures;
using gmdc_host::ApplyBoneOrder;
using gmdc_host::GltfHasBoneRecords;
using gmdc_host::OrderBonesByScene;
using Json = nlohmann::json;

// --- the order on its own ---

SceneJoint Node(const std::string& name, int32_t joint) {
    SceneJoint j;
    j.name = name;
    j.joint = joint;
    return j;
}

TEST(BoneOrder, EachNamedBoneTakesItsJointAndTheOthersTheFreeSlotsInOrder) {
    const std::vector<SceneJoint> scene = {Node("root_trans", -1), Node("drawer_trans", 3),
                                           Node("door_rot", 0), Node("lid_trans", 2)};
    struct Case {
        const char* what;
        std::vector<std::string> bones;
        std::vector<int> order; // empty: as read
        size_t matched;
    };
    const Case cases[] = {
        {"every bone named",
         {"drawer_trans", "lid_trans", "door_rot", "Joint@01h"},
         {3, 2, 0, 1},
         3},
        {"some named: the rest keep free slots in order",
         {"a", "drawer_trans", "b", "c"},
         {0, 3, 1, 2},
         1},
        {"already in joint order", {"door_rot", "x", "lid_trans", "drawer_trans"}, {}, 3},
        {"no name matches", {"Joint@00h", "Joint@01h"}, {}, 0},
        {"a bone named after a node that drives no joint takes a free slot",
         {"root_trans", "door_rot"},
         {1, 0},
         1},
        {"no bones", {}, {}, 0},
    };
    for (const Case& c : cases) {
        const gmdc_host::BoneOrder got = OrderBonesByScene(c.bones, scene);
        EXPECT_EQ(got.order, c.order) << c.what;
        EXPECT_EQ(got.matched, c.matched) << c.what;
        EXPECT_TRUE(got.warnings.empty()) << c.what;
    }
}

TEST(BoneOrder, AmbiguousOrImpossibleNamesLeaveTheOrderWithAWarning) {
    struct Case {
        const char* what;
        std::vector<SceneJoint> scene;
        std::vector<std::string> bones;
        const char* warning;
    };
    const Case cases[] = {
        {"one name, two joints",
         {Node("drawer_trans", 1), Node("drawer_trans", 0)},
         {"x", "drawer_trans"},
         "drive joints 0 and 1"},
        {"two bones, one joint",
         {Node("drawer_trans", 0)},
         {"drawer_trans", "drawer_trans"},
         "bones 0 and 1 are both named"},
        {"a joint beyond the bones", {Node("drawer_trans", 5)}, {"drawer_trans", "x"}, "joint 5"},
    };
    for (const Case& c : cases) {
        const gmdc_host::BoneOrder got = OrderBonesByScene(c.bones, c.scene);
        EXPECT_TRUE(got.order.empty()) << c.what;
        ASSERT_EQ(got.warnings.size(), 1u) << c.what;
        EXPECT_NE(got.warnings[0].find(c.warning), std::string::npos) << got.warnings[0];
    }
    // The same name driving one joint from two nodes is no ambiguity.
    EXPECT_EQ(OrderBonesByScene({"x", "lid"}, {Node("lid", 0), Node("lid", 0)}).order,
              (std::vector<int>{1, 0}));
}

TEST(BoneOrder, LongSceneNamesMatchTheBoneNameTheHostKept) {
    const std::string longName(40, 'n');
    const std::string kept = longName.substr(0, gmdc_gltf::kHostNameLimit);
    EXPECT_EQ(OrderBonesByScene({"x", kept}, {Node(longName, 0)}).order, (std::vector<int>{1, 0}));
}

TEST(BoneOrder, VerticesFollowTheirBones) {
    gmdc_gltf::HostModel model;
    model.bones.resize(3);
    model.bones[0].name = "a";
    model.bones[1].name = "b";
    model.bones[2].name = "c";
    model.meshes.resize(1);
    gmdc_gltf::HostVertex bound, free, morph;
    bound.boneIndex = 0;
    bound.bones[0] = 0;
    bound.bones[1] = 2;
    bound.weights[0] = 60;
    bound.weights[1] = 40;
    morph.boneIndex = 255; // a morph mesh's, beyond the bones
    model.meshes[0].vertices = {bound, free, morph};
    ApplyBoneOrder({2, 0, 1}, &model);
    EXPECT_EQ(model.bones[0].name, "b");
    EXPECT_EQ(model.bones[1].name, "c");
    EXPECT_EQ(model.bones[2].name, "a");
    const auto& v = model.meshes[0].vertices;
    EXPECT_EQ(v[0].boneIndex, 2);
    EXPECT_EQ(v[0].bones[0], 2);
    EXPECT_EQ(v[0].bones[1], 1);
    EXPECT_EQ(v[0].bones[2], -1);
    EXPECT_EQ(v[0].weights[0], 60);
    EXPECT_EQ(v[1].boneIndex, -1);
    EXPECT_EQ(v[1].bones[0], -1);
    EXPECT_EQ(v[2].boneIndex, 255);
}

std::vector<unsigned char> Bytes(const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

void PutLe32(std::vector<unsigned char>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A GLB of the JSON text and binary chunk, each padded as GLB pads them.
std::vector<unsigned char> Glb(std::string json, std::vector<unsigned char> bin) {
    while (json.size() % 4 != 0)
        json += ' ';
    while (bin.size() % 4 != 0)
        bin.push_back(0);
    std::vector<unsigned char> out = Bytes("glTF");
    PutLe32(&out, 2);
    PutLe32(&out, static_cast<uint32_t>(12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size())));
    PutLe32(&out, static_cast<uint32_t>(json.size()));
    PutLe32(&out, 0x4E4F534Au);
    out.insert(out.end(), json.begin(), json.end());
    if (!bin.empty()) {
        PutLe32(&out, static_cast<uint32_t>(bin.size()));
        PutLe32(&out, 0x004E4942u);
        out.insert(out.end(), bin.begin(), bin.end());
    }
    return out;
}

TEST(BoneOrder, BoneRecordsAreFoundInJsonAndGlbAlone) {
    const std::string withRecord =
        R"({"nodes":[{"name":"skeleton"},{"name":"j","extras":{"gmdc":{"bone":0}}}]})";
    const std::string meshRecord =
        R"({"nodes":[{"name":"m","extras":{"gmdc":{"bone":0,"mesh":1}}}]})";
    const std::string none = R"({"nodes":[{"name":"j","extras":{"gmdc":{"bone":"0"}}},3]})";
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        bool records;
    };
    std::vector<unsigned char> cut = Glb(withRecord, {});
    cut.resize(cut.size() - 8);
    std::vector<unsigned char> notJson = Glb(withRecord, {});
    notJson[16] = 'X';
    // Nested far deeper than a stack holds frames for.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const Case cases[] = {
        {"JSON with a bone record", Bytes(withRecord), true},
        {"deeply nested JSON", Bytes(deep), false},
        {"GLB with a bone record", Glb(withRecord, {1, 2, 3}), true},
        {"a mesh record", Bytes(meshRecord), false},
        {"no integer bone", Bytes(none), false},
        {"GLB cut inside its JSON", cut, false},
        {"GLB whose first chunk is no JSON", notJson, false},
        {"malformed JSON", Bytes(R"({"nodes":[{"extras":)"), false},
        {"empty", {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GltfHasBoneRecords(c.bytes.data(), c.bytes.size()), c.records) << c.what;
}

// --- through replace ---

uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct GlbFile {
    Json json;
    std::vector<unsigned char> bin;
};

GlbFile ReadGlb(const std::vector<unsigned char>& file) {
    GlbFile glb;
    if (file.size() < 20 || std::memcmp(file.data(), "glTF", 4) != 0)
        return glb;
    const uint32_t length = Le32(&file[12]);
    glb.json = Json::parse(file.begin() + 20, file.begin() + 20 + length);
    const size_t bin = 20 + size_t(length) + 8;
    if (bin <= file.size())
        glb.bin.assign(file.begin() + std::ptrdiff_t(bin), file.end());
    return glb;
}

// Every record gone, as a tool that keeps no extras writes the file.
void StripRecords(Json* json) {
    for (const char* list : {"nodes", "meshes", "skins"})
        if (json->contains(list))
            for (Json& item : (*json)[list])
                item.erase("extras");
    (*json)["asset"].erase("extras");
}

// The element size and start of accessor a's element i in the binary chunk.
size_t ElementAt(const GlbFile& glb, size_t a, size_t i, size_t elementSize) {
    const Json& accessor = glb.json["accessors"][a];
    const Json& view = glb.json["bufferViews"][accessor["bufferView"].get<size_t>()];
    const size_t stride = view.value("byteStride", elementSize);
    return view.value("byteOffset", size_t(0)) + accessor.value("byteOffset", size_t(0)) +
           i * stride;
}

// The skin's joints in reverse order, as a tool that sorts its bones writes
// them: every JOINTS_0 value and inverse bind matrix moved with them.
void ReverseSkinJoints(GlbFile* glb) {
    Json& skin = glb->json["skins"][0];
    const size_t n = skin["joints"].size();
    std::vector<int> joints = skin["joints"].get<std::vector<int>>();
    skin["joints"] = std::vector<int>(joints.rbegin(), joints.rend());
    const size_t ibm = skin["inverseBindMatrices"];
    std::vector<unsigned char> old = glb->bin;
    for (size_t i = 0; i < n; ++i)
        std::memcpy(&glb->bin[ElementAt(*glb, ibm, i, 64)],
                    &old[ElementAt(*glb, ibm, n - 1 - i, 64)], 64);
    for (const Json& mesh : glb->json["meshes"])
        for (const Json& primitive : mesh["primitives"]) {
            if (!primitive["attributes"].contains("JOINTS_0"))
                continue;
            const size_t a = primitive["attributes"]["JOINTS_0"];
            const Json& accessor = glb->json["accessors"][a];
            ASSERT_EQ(accessor["componentType"], 5121) << "unsigned byte joints";
            for (size_t v = 0; v < accessor["count"].get<size_t>(); ++v)
                for (size_t c = 0; c < 4; ++c) {
                    unsigned char& j = glb->bin[ElementAt(*glb, a, v, 4) + c];
                    j = static_cast<unsigned char>(n - 1 - j);
                }
        }
}

// Bone k of the record-carrying file renamed after the scene node of joint
// n - 1 - k: were the names to decide, the bones would turn round.
void MisnameRecords(Json* json, const std::vector<std::string>& sceneNameOfJoint) {
    for (Json& node : (*json)["nodes"])
        if (node.contains("extras") && node["extras"]["gmdc"].contains("bone") &&
            !node["extras"]["gmdc"].contains("mesh")) {
            const size_t k = node["extras"]["gmdc"]["bone"];
            node["extras"]["gmdc"]["name"] = sceneNameOfJoint[sceneNameOfJoint.size() - 1 - k];
        }
}

class JointsByName : public testing::Test {
  protected:
    // A chair of four joints whose scene nodes are listed out of joint order;
    // the seat bound to joint 3 alone, the legs to joints 1 and 2 (70:30).
    void SetUp() override {
        ObjectSpec recipe;
        recipe.joints = 4;
        ObjectResources object = ObjectPackage(recipe);
        gmdc_test::ContainerPlan plan;
        plan.resourceName = "chair_tslocator_gmdc";
        for (uint32_t k = 0; k < recipe.joints; ++k)
            plan.joints.push_back({0, 0, 0, 1, -static_cast<float>(k + 1), 0, 0});
        gmdc_test::GroupPlan seat = gmdc_test::QuadGroup("seat", 0.0f);
        gmdc_test::AddSkin(seat, 1, {3});
        gmdc_test::GroupPlan legs = gmdc_test::QuadGroup("legs", 2.0f);
        gmdc_test::AddSkin(legs, 2, {1, 2});
        // Unequal weights, so the slots' order is the heaviest first whatever
        // the joints' numbers.
        for (size_t w = 0; w < legs.weights.size(); ++w)
            legs.weights[w] = w % 2 == 0 ? 0.7f : 0.3f;
        plan.groups = {seat, legs};
        SceneSpec scene;
        scene.name = "chair_cres";
        scene.nodes.push_back({"root_trans", -1, {0, 0, 0}, {0, 0, 0, 1}, 0x7FFFFFFFu, {}});
        scene.nodes.push_back(
            {"chair_shape", 0, {0, 0, 0}, {0, 0, 0, 1}, 0x7FFFFFFFu, {object.shpe}});
        const uint32_t listed[] = {3, 0, 2, 1};
        for (uint32_t k : listed)
            scene.nodes.push_back({sceneName_[k], 0, {float(k + 1), 0, 0}, {0, 0, 0, 1}, k, {}});
        PackageBuilder builder;
        for (const auto& r : object.resources) {
            if (r.first.type == kTypeGmdc)
                builder.Add(r.first, gmdc_test::BuildContainer(plan));
            else if (r.first.type == kTypeCres)
                builder.Add(r.first, SceneResource(scene));
            else
                builder.Add(r.first, r.second);
        }
        package_ = dir_.Path("chair.package");
        ASSERT_TRUE(gltf_test::WriteBytes(package_, builder.Build()));
        const gltf_test::Outcome converted =
            gltf_test::RunHost({"convert", package_, dir_.Path("chair.glb")});
        ASSERT_EQ(converted.status, 0) << converted.err;
        glb_ = ReadGlb(gltf_test::ReadBytes(dir_.Path("chair.glb")));
        ASSERT_TRUE(glb_.json.contains("skins"));
        original_ = Imported(package_, "original.5gd");
    }

    // The package's mesh extracted and imported by the real importer.
    gmdc_gltf::HostModel Imported(const std::string& package, const std::string& name) {
        const std::string container = dir_.Path(name);
        const gltf_test::Outcome o =
            gltf_test::RunHost({"extract", package, container, "--mesh", "chair_tslocator"});
        EXPECT_EQ(o.status, 0) << o.err;
        gltf_test::ModelPtr model = gltf_test::NewModel();
        std::vector<std::string> messages;
        EXPECT_EQ(gltf_test::ImportContainer(container, model.get(), &messages), 0);
        return gmdc_gltf::TakeSnapshot(model.get());
    }

    // replace --out with the glTF; the new package's mesh imported.
    gmdc_gltf::HostModel Replaced(const GlbFile& glb, const std::string& name,
                                  gltf_test::Outcome* outcome) {
        const std::string gltf = dir_.Path(name + ".glb");
        EXPECT_TRUE(gltf_test::WriteBytes(gltf, Glb(glb.json.dump(), glb.bin)));
        const std::string out = dir_.Path(name + ".package");
        *outcome = gltf_test::RunHost(
            {"replace", package_, "--mesh", "chair_tslocator", gltf, "--out", out});
        EXPECT_EQ(outcome->status, 0) << outcome->err;
        return Imported(out, name + ".5gd");
    }

    std::string sceneName_[4] = {"door_rot", "lid_trans", "leg_trans", "drawer_trans"};
    gltf_test::TempDir dir_;
    std::string package_;
    GlbFile glb_;
    gmdc_gltf::HostModel original_;
};

// Bone k at the original's joint k, and every vertex bound to the same bones
// with the same weights.
// extraBones: bones beyond the original's may follow (a tool's joints that
// drive no joint of the mesh).
void ExpectSameJoints(const gmdc_gltf::HostModel& original, const gmdc_gltf::HostModel& got,
                      const char* what, bool extraBones = false) {
    if (extraBones)
        ASSERT_GE(got.bones.size(), original.bones.size()) << what;
    else
        ASSERT_EQ(got.bones.size(), original.bones.size()) << what;
    for (size_t k = 0; k < original.bones.size(); ++k)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got.bones[k].position[c], original.bones[k].position[c], 1e-4)
                << what << ": bone " << k;
    std::map<std::string, const gmdc_gltf::HostMesh*> byName;
    for (const gmdc_gltf::HostMesh& mesh : original.meshes)
        byName[mesh.name] = &mesh;
    ASSERT_EQ(got.meshes.size(), original.meshes.size()) << what;
    for (const gmdc_gltf::HostMesh& mesh : got.meshes) {
        ASSERT_TRUE(byName.count(mesh.name)) << what << ": " << mesh.name;
        const gmdc_gltf::HostMesh& before = *byName[mesh.name];
        ASSERT_EQ(mesh.vertices.size(), before.vertices.size()) << what;
        for (size_t v = 0; v < mesh.vertices.size(); ++v) {
            EXPECT_EQ(mesh.vertices[v].boneIndex, before.vertices[v].boneIndex)
                << what << ": " << mesh.name << " vertex " << v;
            for (int s = 0; s < 3; ++s) {
                EXPECT_EQ(mesh.vertices[v].bones[s], before.vertices[v].bones[s])
                    << what << ": " << mesh.name << " vertex " << v << " slot " << s;
                EXPECT_EQ(mesh.vertices[v].weights[s], before.vertices[v].weights[s])
                    << what << ": " << mesh.name << " vertex " << v << " slot " << s;
            }
        }
    }
}

TEST_F(JointsByName, BonesWithoutRecordsTakeTheSceneJointsNumbers) {
    // The fixture binds the seat to joint 3 and the legs to joints 1 and 2 (70:30).
    ASSERT_EQ(original_.meshes.size(), 2u);
    for (const char* how : {"records stripped", "records stripped, joints reversed"}) {
        GlbFile edited = glb_;
        StripRecords(&edited.json);
        const bool reverse = std::strstr(how, "reversed") != nullptr;
        if (reverse)
            ReverseSkinJoints(&edited);
        gltf_test::Outcome o;
        const gmdc_gltf::HostModel got = Replaced(edited, reverse ? "reversed" : "stripped", &o);
        ExpectSameJoints(original_, got, how);
        // Only a reordered file needs its bones renumbered.
        EXPECT_EQ(o.out.find("bones numbered by the scene resource") != std::string::npos, reverse)
            << how << ": " << o.out;
    }
}

// Blender's default export keeps no extras, sorts the joints by name and adds
// the skeleton's root node to them: the written mesh's joints are the scene's
// all the same (the root's bone, and the reader's placeholder, come after).
TEST_F(JointsByName, ThroughBlendersDefaultExport) {
    if (std::system("command -v blender >/dev/null 2>&1") != 0) {
        // The test command requires the tools; elsewhere their absence skips.
        if (std::string(GMDC_GLTF_CHECKS) == "REQUIRED")
            FAIL() << "Blender is needed by the test command";
        GTEST_SKIP() << "Blender is not installed";
    }
    const std::string script = dir_.Path("export.py");
    ASSERT_TRUE(gltf_test::WriteBytes(
        script, Bytes("import sys\nimport numpy\nnumpy.bool = bool\nimport bpy\n"
                      "a = sys.argv[sys.argv.index('--') + 1:]\n"
                      "bpy.ops.wm.read_factory_settings(use_empty=True)\n"
                      "bpy.ops.import_scene.gltf(filepath=a[0])\n"
                      "bpy.ops.export_scene.gltf(filepath=a[1], export_format='GLB')\n")));
    const std::string exported = dir_.Path("blender.glb");
    const std::string command = "env -i HOME=/tmp PATH=/usr/local/bin:/usr/bin:/bin blender -b "
                                "--factory-startup --python-exit-code 1 --python '" +
                                script + "' -- '" + dir_.Path("chair.glb") + "' '" + exported +
                                "' >'" + dir_.Path("blender.log") + "' 2>&1";
    if (std::system(command.c_str()) != 0) {
        const std::vector<unsigned char> log = gltf_test::ReadBytes(dir_.Path("blender.log"));
        FAIL() << "Blender failed: " << std::string(log.begin(), log.end());
    }
    const GlbFile glb = ReadGlb(gltf_test::ReadBytes(exported));
    ASSERT_TRUE(glb.json.contains("skins"));
    gltf_test::Outcome o;
    ExpectSameJoints(original_, Replaced(glb, "blender", &o), "Blender's export", true);
    EXPECT_NE(o.out.find("bones numbered by the scene resource"), std::string::npos) << o.out;
}

TEST_F(JointsByName, BonesWithRecordsKeepTheirOrderWhateverTheirNames) {
    gltf_test::Outcome o;
    Replaced(glb_, "unedited", &o);
    // Every record kept, the bones' recorded names those of other joints: the
    // bones' names are no part of the container, so the mesh is the one the
    // unedited file gives, byte for byte.
    GlbFile renamed = glb_;
    MisnameRecords(&renamed.json, {sceneName_, sceneName_ + 4});
    ExpectSameJoints(original_, Replaced(renamed, "misnamed", &o), "records misnamed");
    EXPECT_EQ(o.out.find("bones numbered"), std::string::npos) << o.out;
    EXPECT_EQ(gltf_test::ReadBytes(dir_.Path("misnamed.5gd")),
              gltf_test::ReadBytes(dir_.Path("unedited.5gd")));
    // The meshes' records lost as well (the meshes are made afresh), the bones'
    // kept: the bone records still number the bones.
    for (Json& node : renamed.json["nodes"])
        if (node.contains("mesh"))
            node.erase("extras");
    ExpectSameJoints(original_, Replaced(renamed, "meshes-afresh", &o),
                     "bone records misnamed, mesh records lost");
    EXPECT_EQ(o.out.find("bones numbered"), std::string::npos) << o.out;
}

} // namespace
