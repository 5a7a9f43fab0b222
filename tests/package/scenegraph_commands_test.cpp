// gmdc-host list and check run as a user runs them, on fixture packages: the
// listing's lines and JSON, and each check warning from a fixture that should
// raise it (and none on an unedited object).
#include "container_builder.h"
#include "name_hash.h"
#include "package_builder.h"
#include "program_run.h"
#include "scenegraph_builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace gmdc_package;
using namespace gmdc_fixtures;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Resources = std::vector<std::pair<ResourceKey, Bytes>>;

using Outcome = test_support::ProgramOutcome;
using test_support::ShellQuote;

// A file that can't be opened gives an empty string, not an error here; nlohmann's parse then
// throws on the empty text, so a listing that wrote no JSON still fails its test.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// compressed: every resource stored QFS-compressed.
Bytes PackageBytes(const Resources& resources, bool wide = true, bool compressed = false) {
    PackageBuilder builder(wide);
    for (const auto& r : resources) {
        // The key is copied because the caller's list is const and its keys must keep their
        // resource half. In a narrow package that half is zeroed, so two resources are told apart
        // by type, group and instance alone.
        ResourceKey key = r.first;
        if (!wide) {
            key.resource = 0;
        }
        if (compressed) {
            builder.AddCompressed(key, r.second);
        } else {
            builder.Add(key, r.second);
        }
    }
    return builder.Build();
}

// Keeps the object's own order, not the order of the types given. A type the object lacks adds
// nothing, and a type given twice would add its resources twice.
Resources Only(const ObjectResources& object, std::vector<uint32_t> types) {
    Resources out;
    for (const auto& r : object.resources) {
        for (uint32_t t : types) {
            if (r.first.type == t) {
                out.push_back(r);
            }
        }
    }
    return out;
}

// Gives each test a temporary folder of its own: Write puts fixture packages there, Run starts the
// program on them, and Path names files in the folder, whether or not they exist yet.
class SceneCommands : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the X's, so this must be a writable array and
        // not a pointer to a literal. If it fails, the assertion ends SetUp and googletest skips
        // the test body.
        char pattern[] = "/tmp/gmdc-scenegraph-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failed clean-up through ec instead of throwing,
        // so leftovers in the folder don't fail a test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The name may hold subfolders, which are made as needed. The full path comes back ready to
    // use as an argument. The check is an EXPECT because ASSERT macros can't be used in a function
    // that returns a value.
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const fs::path p = fs::path(dir_) / name;
        fs::create_directories(p.parent_path());
        EXPECT_TRUE(WriteBytes(p.string(), bytes));
        return p.string();
    }
    // Creates nothing. For the same name it gives the string that Write returns, which lets tests
    // search the output for a package's path.
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    Outcome Run(const Args& args) const { return test_support::RunProgram(GMDC_HOST, args); }

    std::string dir_;
};

TEST_F(SceneCommands, ListPrintsEveryMeshWithItsLookAndTheOtherResources) {
    const ObjectResources object = ObjectPackage({});
    // The object is split over two packages: mesh, geometry node, shape and scene here, materials
    // and textures in the searched folder. The group lines can name their look only if references
    // are followed from one package into the other.
    const std::string mesh = Write(
        "chair.package", PackageBytes(Only(object, {kTypeGmdc, kTypeGmnd, kTypeShpe, kTypeCres}),
                                      true, /*compressed=*/true));
    const std::string looks = Write("downloads/chair_looks.package",
                                    PackageBytes(Only(object, {kTypeTxmt, kTypeTxtr, kTypeLifo})));
    const Outcome o = Run({"list", mesh, "--search", Path("downloads"), "--json", Path("l.json")});
    EXPECT_EQ(o.status, 0) << o.err;
    // The whole output is compared, so an added or missing line fails. None of the four types put
    // in the mesh package is DIR: the DIR 1 in the last line comes from building it compressed.
    EXPECT_EQ(
        o.out, mesh +
                   ": 1 mesh\n"
                   "mesh chair_tslocator_gmdc  key 1C050000:" +
                   [&] {
                       // The instance is taken from the fixture's key rather than written out, as
                       // eight upper-case hex digits; with the closing null they need 9 of the 16
                       // bytes.
                       char buf[16];
                       std::snprintf(buf, sizeof buf, "%08X", object.gmdc.instance);
                       return std::string(buf);
                   }() +
                   "  groups 2  vertices 8  triangles 4  joints 2\n"
                   "  group seat: material chair_seat_txmt, texture chair_seat_txtr (4x4, "
                   "format 1)\n"
                   "  group legs: material chair_legs_txmt, texture chair_legs_txtr (4x4, "
                   "format 1)\n"
                   "  scene chair_cres: root_trans, joint0_trans (joint 0), joint1_trans "
                   "(joint 1)\n"
                   "other resources: CRES 1, DIR 1, GMND 1, SHPE 1\n");
    const nlohmann::json doc = nlohmann::json::parse(ReadText(Path("l.json")));
    const nlohmann::json& m = doc["packages"][0]["meshes"][0];
    EXPECT_EQ(m["name"], "chair_tslocator_gmdc");
    EXPECT_EQ(m["groups"][1]["texture"], "chair_legs_txtr");
    EXPECT_EQ(m["groups"][1]["vertices"], 4);
    EXPECT_EQ(m["sceneJoints"][2]["parent"], 0);
    EXPECT_EQ(doc["packages"][0]["otherResources"]["SHPE"], 1);

    // without the search path: what is missing, and where it was looked for
    const Outcome bare = Run({"list", mesh});
    // A missing material is told in the listing and leaves the exit status at 0, unlike a package
    // that can't be read, which gives 2 in the next test.
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_NE(bare.out.find("  group seat:\n    missing material: no TXMT chair_seat_txmt in "
                            "groups 0x1C050000, 0x1C0532FA of 1 package\n"),
              std::string::npos)
        << bare.out;
}

TEST_F(SceneCommands, ListNamesBodyMeshesDamageAndUnreadablePackages) {
    ObjectSpec body;
    body.name = "afbodydress";
    body.joints = 65;
    body.scene = false;
    Resources resources = ObjectPackage(body).resources;
    const ObjectResources chair = ObjectPackage({});
    // Relies on the fixture putting the GMDC first, since these bytes go back in under the key
    // chair.gmdc.
    Bytes damaged = chair.resources[0].second;
    damaged.resize(150); // the name survives, the sections do not
    resources.emplace_back(chair.gmdc, damaged);
    const std::string path = Write("mixed.package", PackageBytes(resources));
    const std::string junk = Write("junk.package", Bytes{'n', 'o', 'p', 'e'});
    const Outcome o = Run({"list", path, junk});
    EXPECT_EQ(o.status, 2) << o.out; // the unreadable package is an input error
    EXPECT_NE(o.err.find("junk.package"), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("joints 65\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("  body mesh (the 65-joint skeleton)"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("mesh chair_tslocator_gmdc  key 1C050000:"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("damaged: "), std::string::npos) << o.out;
    // The damaged mesh still counts: the body and the cut-down chair make 2. The junk file named
    // beside this package doesn't stop its listing either.
    EXPECT_NE(o.out.find(path + ": 2 meshes\n"), std::string::npos) << o.out;
}

// An object whose scene has a rotated door: root_trans moved to z = 2, the
// door at x = 1 under it, turned a quarter about y. Its joint 1 as the game
// binds it is the inverse of the door's world pose: q (0, -s, 0, s) and
// t (2, 0, -1), worked by hand.
Resources DoorObject(const std::vector<gmdc_test::JointItem>& joints,
                     const std::vector<gmdc_test::GroupPlan>& groups, std::vector<ListItem> lists) {
    // The sine and cosine of 45 degrees, half of the quarter turn, as a quaternion needs them.
    const float s = std::sqrt(0.5f);
    ObjectResources object = ObjectPackage({});
    SceneSpec scene;
    scene.name = "chair_cres";
    scene.nodes.push_back({"root_trans", -1, {0, 0, 2}, {0, 0, 0, 1}, 0, {}});
    scene.nodes.push_back({"chair_shape", 0, {0, 0, 0}, {0, 0, 0, 1}, 0x7FFFFFFFu, {object.shpe}});
    // World position is (0, 0, 2) + (1, 0, 0) = (1, 0, 2), as the root isn't turned. Turning that
    // back by a quarter about y gives (-2, 0, 1), and negating it gives the bind translation (2,
    // 0, -1).
    scene.nodes.push_back({"door_rot", 0, {1, 0, 0}, {0, s, 0, s}, 1, {}});
    gmdc_test::ContainerPlan plan;
    plan.resourceName = "chair_tslocator_gmdc";
    plan.groups = groups;
    plan.joints = joints;
    Resources out;
    // Only the contents of the mesh, scene and geometry node are replaced; their keys stay, so
    // links between resources still hold. The rest passes through unchanged, including the shape
    // with its parts for "seat" and "legs", whatever groups the caller gave the mesh.
    for (auto& r : object.resources) {
        if (r.first.type == kTypeGmdc) {
            r.second = gmdc_test::BuildContainer(plan);
        } else if (r.first.type == kTypeCres) {
            r.second = SceneResource(scene);
        } else if (r.first.type == kTypeGmnd) {
            r.second = GeometryNodeResource("chair_tslocator_gmnd", object.gmdc, lists);
        }
        out.push_back(r);
    }
    return out;
}

// The same value as s in DoorObject, for the tests that write the door's bind rotation (0, -kS, 0,
// kS) themselves.
const float kS = std::sqrt(0.5f);

TEST_F(SceneCommands, ListTellsTwoMeshesOfOneNameApartByKey) {
    ObjectSpec second;
    // The name stays the default, so both meshes are called the same. The narrow package drops the
    // resource half of the keys, which leaves the group to keep them apart.
    second.group = 0x1C0532FAu;
    Resources resources = Only(ObjectPackage({}), {kTypeGmdc});
    const Resources other = Only(ObjectPackage(second), {kTypeGmdc});
    resources.insert(resources.end(), other.begin(), other.end());
    const std::string path = Write("two.package", PackageBytes(resources, /*wide=*/false));
    const Outcome o = Run({"list", path, "--json", Path("two.json")});
    EXPECT_EQ(o.status, 0) << o.err;
    const nlohmann::json doc = nlohmann::json::parse(ReadText(Path("two.json")));
    const nlohmann::json& meshes = doc["packages"][0]["meshes"];
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_EQ(meshes[0]["name"], meshes[1]["name"]);
    EXPECT_NE(meshes[0]["key"], meshes[1]["key"]);
    for (const nlohmann::json& m : meshes) {
        EXPECT_NE(o.out.find("mesh chair_tslocator_gmdc  key " + m["key"].get<std::string>()),
                  std::string::npos)
            << o.out;
        // nothing around them: each group says no geometry node links the mesh
        EXPECT_EQ(m["groups"][0]["missing"][0], "geometry node: none links this mesh in 1 package");
    }
}

TEST_F(SceneCommands, ListAndCheckTakeAFolderOfPackages) {
    ObjectSpec table;
    table.name = "table";
    // Written before the chair, though it must be listed after it, so the order checked below
    // isn't the order of creation. The table also lies a folder deeper, and the chair's extension
    // has a capital P.
    Write("Downloads/b/table.package", PackageBytes(ObjectPackage(table).resources));
    Write("Downloads/a_chair.Package", PackageBytes(ObjectPackage({}).resources));
    Write("Downloads/readme.txt", Bytes{'h', 'i'});
    const Outcome list = Run({"list", Path("Downloads")});
    // Status 0 also shows that readme.txt was passed over: a file that is no package, when named
    // outright, gives status 2.
    EXPECT_EQ(list.status, 0) << list.err;
    const size_t chair = list.out.find(Path("Downloads/a_chair.Package") + ": 1 mesh\n");
    const size_t tableAt = list.out.find(Path("Downloads/b/table.package") + ": 1 mesh\n");
    // Both positions must be found before they are compared: npos is the largest size_t, so a
    // missing table would otherwise pass as coming after the chair.
    ASSERT_NE(chair, std::string::npos) << list.out;
    ASSERT_NE(tableAt, std::string::npos) << list.out;
    EXPECT_LT(chair, tableAt); // name order
    EXPECT_NE(list.out.find("  group seat: material table_seat_txmt"), std::string::npos)
        << list.out;
    const Outcome check = Run({"check", Path("Downloads")});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("check table_tslocator_gmdc"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("check chair_tslocator_gmdc"), std::string::npos) << check.out;
    // A note would mean that a mesh had nothing to be checked against, and "no warnings" would
    // then prove little. The mesh-only package below shows that case.
    EXPECT_EQ(check.out.find("  note:"), std::string::npos) << check.out;

    // a package of the mesh alone: nothing to check it against, and it says so
    const Outcome alone =
        Run({"check", Write("meshes.package", PackageBytes(Only(ObjectPackage({}), {kTypeGmdc})))});
    // Having nothing to compare with is a note, not a warning, so the count stays at none and the
    // status at 0.
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_NE(alone.out.find("): no warnings\n  note: no geometry node links this mesh in the 1 "
                             "package read: nothing to check it against\n"),
              std::string::npos)
        << alone.out;
}

TEST_F(SceneCommands, CheckIsQuietOnAnUneditedObject) {
    const std::string plain = Write("chair.package", PackageBytes(ObjectPackage({}).resources));
    const Outcome o = Run({"check", plain});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("check chair_tslocator_gmdc (1C050000:"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("): no warnings\n"), std::string::npos) << o.out;

    // Both bind poses are the exact inverses of their scene nodes. The turned door makes the order
    // of the steps matter: negating (1, 0, 2) without turning it back would give (-1, 0, -2)
    // instead of (2, 0, -1).
    const std::string door =
        Write("door.package",
              PackageBytes(DoorObject({{0, 0, 0, 1, 0, 0, -2}, {0, -kS, 0, kS, 2, 0, -1}},
                                      {gmdc_test::QuadGroup("seat"), gmdc_test::QuadGroup("legs")},
                                      {ListOf("tsDesignModeEnabled", {StringItem("seat", "1")})})));
    const Outcome d = Run({"check", door});
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.out.find("): no warnings\n"), std::string::npos) << d.out;
}

TEST_F(SceneCommands, CheckTakesAShapeOfTwoMeshesAsOne) {
    // one shape naming the chair's geometry node and a cushion's, with parts
    // for the groups of both, and a recolour for either
    ObjectResources object = ObjectPackage({});
    // The cushion has its own mesh and geometry node but no shape or scene; it joins the object
    // only through the chair's shape, by the node name listed there.
    const ResourceKey cushion = KeyOf(kTypeGmdc, 0x1C050000u, "cushion_tslocator_gmdc");
    gmdc_test::ContainerPlan plan;
    plan.resourceName = "cushion_tslocator_gmdc";
    plan.groups = {gmdc_test::QuadGroup("pillow")};
    object.resources.emplace_back(cushion, gmdc_test::BuildContainer(plan));
    object.resources.emplace_back(KeyOf(kTypeGmnd, 0x1C050000u, "cushion_tslocator_gmnd"),
                                  GeometryNodeResource("cushion_tslocator_gmnd", cushion));
    ShapeSpec shape;
    shape.name = "chair_shpe";
    shape.gmndNames = {"chair_tslocator_gmnd", "cushion_tslocator_gmnd"};
    // Held against one mesh alone, these parts would not fit: the chair has no "pillow", the
    // cushion no "seat" or "legs". Only the groups of both meshes together cover all three.
    shape.parts = {{"seat", "chair_seat"}, {"legs", "chair_legs"}, {"pillow", "chair_seat"}};
    for (auto& r : object.resources) {
        if (r.first.type == kTypeShpe) {
            r.second = ShapeResource(shape);
        }
    }
    // a recolour for the cushion's group, under the chair's scene
    object.resources.emplace_back(
        ResourceKey{kTypeMmat, 0x1C050000u, 0xFF000010u, 0},
        MmatXml({{"name", "chair_seat"}, {"modelName", "chair_cres"}, {"subsetName", "pillow"}}));
    const Outcome o = Run({"check", Write("two.package", PackageBytes(object.resources))});
    EXPECT_EQ(o.status, 0) << o.err;
    // Both meshes must appear as checked first; otherwise the missing warnings below could simply
    // mean that one was skipped.
    EXPECT_NE(o.out.find("check chair_tslocator_gmdc"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("check cushion_tslocator_gmdc"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("  warning:"), std::string::npos) << o.out;
}

TEST_F(SceneCommands, CheckWarnsOfEveryBrokenCrossReference) {
    gmdc_test::GroupPlan back = gmdc_test::QuadGroup("back");
    gmdc_test::AddSkin(back, 1, {2}); // binds joint 2, which has no scene node
    // Six warnings come from three edits. Swapping group "legs" for "back" leaves the shape part,
    // the subset list and the recolour pointing at nothing, and "back" without a part: four. Joint
    // 1 is bound at x = 2.5 where the scene gives 2, hence the 0.5. Joint 2 has no node.
    const Resources edited = DoorObject(
        {{0, 0, 0, 1, 0, 0, -2}, {0, -kS, 0, kS, 2.5f, 0, -1}, {0, 0, 0, 1, 0, 0, 0}},
        {gmdc_test::QuadGroup("seat"), back},
        {ListOf("tsDesignModeEnabled", {StringItem("seat", "1"), StringItem("legs", "1")})});
    const std::string mesh = Write("chair.package", PackageBytes(edited));
    // The recolour lies in a package of its own, reached only through the search folder, and
    // belongs to the chair by its modelName, the scene's name.
    const std::string recolour = Write(
        "downloads/red.package", PackageBytes({{ResourceKey{kTypeMmat, 0x1C050000u, 0xFF000010u, 0},
                                                MmatXml({{"name", "chair_legs_red"},
                                                         {"modelName", "chair_cres"},
                                                         {"subsetName", "legs"},
                                                         {"family", "red"}})}}));
    const Outcome o = Run({"check", mesh, "--search", Path("downloads")});
    EXPECT_EQ(o.status, 0) << o.err; // warnings, not refusals
    // The count line makes the list complete: a seventh warning would change it and fail the test.
    // The lines are looked for one by one, so their order isn't checked.
    const char* expected[] = {
        "): 6 warnings\n",
        "  warning: shape chair_shpe has a part for group \"legs\", which the mesh lacks\n",
        "  warning: group \"back\" is named by no part of the object's shape: the game does not "
        "draw it\n",
        "  warning: geometry node chair_tslocator_gmnd lists subset \"legs\" in "
        "tsDesignModeEnabled, which the mesh lacks\n",
        "  warning: recolour chair_legs_red (family red) is for subset \"legs\", which the mesh "
        "lacks\n",
        "  warning: joint 1 (door_rot): its bind pose differs from the scene node that places it "
        "by 0.5; in the game the pivot stays where chair_cres puts it\n",
        "  warning: joint 2 has no node in scene chair_cres\n",
    };
    for (const char* line : expected) {
        EXPECT_NE(o.out.find(line), std::string::npos) << line << "\nin\n" << o.out;
    }
}

} // namespace
