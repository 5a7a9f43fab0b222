// The package set and the look finder on fixture packages: names resolved by
// prefix, referrer's group and global group (the local group only in the
// referrer's package), the first package in command-line order winning,
// folders searched in name order, and each group's material, texture, the
// recolours and the joint tree found for a mesh, with what is missing named.
#include "look_finder.h"
#include "name_hash.h"
#include "package_builder.h"
#include "package_set.h"
#include "scenegraph_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using namespace gmdc_package;
using namespace gmdc_fixtures;
namespace fs = std::filesystem;

// Runs the fixture through PackageBuilder and back through PackageFile::Read, so the tests search
// a parsed package instead of a hand-made one. The path given here is the name that later turns up
// in messages about damaged resources. A failed read is reported with EXPECT, because ASSERT_
// macros can't be used in a function that returns a value.
PackageFile Package(const std::vector<std::pair<ResourceKey, Bytes>>& resources,
                    const std::string& path, bool wide = true) {
    PackageBuilder builder(wide);
    for (const auto& r : resources) {
        // A copy, since the resources are const and the narrow form below changes the key.
        ResourceKey key = r.first;
        // A narrow index has no place for the resource word, so the key is stored with zero there.
        // The test on twenty-byte entries depends on this difference between the key stored and
        // the key asked for.
        if (!wide) {
            key.resource = 0;
        }
        builder.Add(key, r.second);
    }
    auto read = PackageFile::Read(builder.Build(), path);
    EXPECT_TRUE(read.ok()) << read.message();
    return std::move(read.value());
}

// Splits an object's resources: the mesh side (GMDC, GMND, SHPE, CRES) and
// the look side (materials, textures, levels).
std::pair<std::vector<std::pair<ResourceKey, Bytes>>, std::vector<std::pair<ResourceKey, Bytes>>>
Split(const ObjectResources& object) {
    // Both halves keep the order of the object's resources. The mesh comes first in that order,
    // which is why tests can name it as Location{0, 0} once the mesh half is added as the first
    // package.
    std::vector<std::pair<ResourceKey, Bytes>> mesh, look;
    for (const auto& r : object.resources) {
        const uint32_t t = r.first.type;
        (t == kTypeGmdc || t == kTypeGmnd || t == kTypeShpe || t == kTypeCres ? mesh : look)
            .push_back(r);
    }
    return {mesh, look};
}

// Looks the key up instead of assuming an index, for packages whose entry order a test doesn't
// want to rely on. When nothing is found the failure is recorded and a default Location is
// returned, so the calling test still runs on.
Location MeshAt(const PackageSet& set, const ResourceKey& key) {
    const std::optional<Location> at = set.Find(key);
    EXPECT_TRUE(at.has_value());
    return at.value_or(Location{});
}

// Flattens what each group lacks and the general warnings into one text, a line for each. An empty
// result means nothing was reported missing, so tests both compare it with "" and print it when
// another check fails. Damaged resources are kept by the finder itself and don't show up here.
std::string AllMissing(const MeshLook& look) {
    std::string all;
    for (const GroupLook& g : look.groups) {
        for (const std::string& m : g.missing) {
            all += g.group + ": " + m + "\n";
        }
    }
    for (const std::string& w : look.warnings) {
        all += "warning: " + w + "\n";
    }
    return all;
}

// The complete case: one package holds the mesh and everything it leads to, so nothing may be
// missing and no warning given.
TEST(LookFinder, OnePackageGivesMaterialsTexturesAndJoints) {
    const ObjectResources object = ObjectPackage({});
    PackageSet set;
    set.AddPackage(Package(object.resources, "chair.package"));
    LookFinder finder(set);
    const MeshLook look = finder.Look(MeshAt(set, object.gmdc));
    // ASSERT rather than EXPECT, because the loop below indexes both groups.
    ASSERT_EQ(look.groups.size(), 2u) << AllMissing(look);
    EXPECT_TRUE(look.warnings.empty()) << AllMissing(look);
    EXPECT_FALSE(look.bodyMesh);
    // The index also picks the expected texels: GroupTexels(i) differs by group, so a texture
    // handed to the wrong group would be noticed.
    for (size_t i = 0; i < 2; ++i) {
        const GroupLook& g = look.groups[i];
        EXPECT_TRUE(g.missing.empty()) << AllMissing(look);
        ASSERT_TRUE(g.material.has_value()) << g.group;
        EXPECT_EQ(g.material->name, "chair_" + g.group + "_txmt");
        ASSERT_TRUE(g.texture.has_value()) << g.group;
        EXPECT_EQ(g.texture->name, "chair_" + g.group + "_txtr");
        EXPECT_EQ(g.texture->format, 1u);
        EXPECT_EQ(g.texture->width, 4);
        // the largest level: inline for the first group, from its LIFO for the second
        EXPECT_EQ(g.texture->data, GroupTexels(i)) << g.group;
        EXPECT_EQ(g.texture->key, KeyOf(kTypeTxtr, 0x1C050000u, "chair_" + g.group + "_txtr"));
    }
    EXPECT_EQ(look.groups[0].group, "seat");
    // root_trans, joint0_trans, joint1_trans (the shape node drives no joint)
    ASSERT_EQ(look.joints.size(), 3u);
    EXPECT_EQ(look.joints[0].name, "root_trans");
    // A parent of -1 marks the root of the tree, and a joint of -1 marks a node that drives no
    // joint of the mesh. The root here is both.
    EXPECT_EQ(look.joints[0].parent, -1);
    EXPECT_EQ(look.joints[0].joint, -1);
    EXPECT_EQ(look.joints[2].name, "joint1_trans");
    // The parent is an index into look.joints, while the joint field is the mesh's own joint
    // number. The two differ: joint1_trans sits at index 2, has the node at index 0 as its parent
    // and is joint 1.
    EXPECT_EQ(look.joints[2].parent, 0);
    EXPECT_EQ(look.joints[2].joint, 1);
    EXPECT_FLOAT_EQ(look.joints[2].translation[0], 1.0f);
    // the numbers back from the names
    EXPECT_EQ(JointNumberByName(look, "joint1_trans"), 1);
    EXPECT_EQ(JointNumberByName(look, "joint0_trans"), 0);
    // -1 has two meanings for a caller: the node exists but drives no joint, as here, or no node
    // has that name, as in the next check.
    EXPECT_EQ(JointNumberByName(look, "root_trans"), -1);
    EXPECT_EQ(JointNumberByName(look, "absent"), -1);
}

// First the mesh package alone, to see what is reported, then the same mesh with its materials in
// a second package, to see that the search crosses from one package to another.
TEST(LookFinder, LooksInSearchedPackagesAndSaysWhereItLooked) {
    const auto parts = Split(ObjectPackage({}));
    PackageSet alone;
    alone.AddPackage(Package(parts.first, "mesh.package"));
    LookFinder lonely(alone);
    // Location{0, 0} is the first entry of the first package, here the mesh.
    const MeshLook bare = lonely.Look(Location{0, 0});
    ASSERT_EQ(bare.groups.size(), 2u);
    EXPECT_FALSE(bare.groups[0].material.has_value());
    // One entry only: the texture's name is stored in the material, so without the material there
    // is no texture to look for and none is reported.
    ASSERT_EQ(bare.groups[0].missing.size(), 1u);
    // The full text is compared because it tells the user what to add: the resource's type and
    // name, the groups tried in order and how many packages were searched.
    EXPECT_EQ(bare.groups[0].missing[0],
              "material: no TXMT chair_seat_txmt in groups 0x1C050000, 0x1C0532FA of 1 package");

    PackageSet set;
    set.AddPackage(Package(parts.first, "mesh.package"));
    set.AddPackage(Package(parts.second, "materials.package"));
    LookFinder finder(set);
    const MeshLook look = finder.Look(Location{0, 0});
    // Nothing is left missing although the materials, textures and levels all lie in a package
    // other than the mesh's.
    EXPECT_EQ(AllMissing(look), "");
    ASSERT_TRUE(look.groups[1].texture.has_value());
    EXPECT_EQ(look.groups[1].texture->data, GroupTexels(1));
}

// Two packages hold a seat material under the same key, and the test runs with them in both
// orders. Running one order alone would also pass if, say, the red material won for some reason
// other than its place.
TEST(LookFinder, TheFirstPackageInOrderWins) {
    const auto parts = Split(ObjectPackage({}));
    const ResourceKey seat = KeyOf(kTypeTxmt, 0x1C050000u, "chair_seat_txmt");
    // Builds a one-resource package content that reuses the seat material's key with another
    // diffuse colour, so the colour tells which package was used.
    auto Override = [&](const std::string& colour) {
        return std::vector<std::pair<ResourceKey, Bytes>>{
            {seat, MaterialResource("chair_seat_txmt", "StandardMaterial",
                                    {{"stdMatDiffCoef", colour}})}};
    };
    // With true the order is mesh, red, original and the seat must be "1,0,0"; with false it is
    // mesh, original, red and the seat must keep "1,1,1".
    for (bool downloadsFirst : {true, false}) {
        PackageSet set;
        set.AddPackage(Package(parts.first, "mesh.package"));
        set.AddPackage(Package(downloadsFirst ? Override("1,0,0") : parts.second, "first.package"));
        set.AddPackage(
            Package(downloadsFirst ? parts.second : Override("1,0,0"), "second.package"));
        LookFinder finder(set);
        const MeshLook look = finder.Look(Location{0, 0});
        ASSERT_TRUE(look.groups[0].material.has_value());
        // Property gives a pointer, so it is checked for null before the value is compared.
        const std::string* diffuse = look.groups[0].material->Property("stdMatDiffCoef");
        ASSERT_NE(diffuse, nullptr);
        EXPECT_EQ(*diffuse, downloadsFirst ? "1,0,0" : "1,1,1");
    }
}

// Works on Resolve and FollowLink directly, without a finder, so each step of the group order can
// be tested with just the groups that matter in the package.
TEST(PackageSet, PrefixThenReferrerThenGlobalAndTheLocalGroupStaysHome) {
    // The same material bytes serve for all groups. What differs is the group in the key, and that
    // is what the checks read back.
    const Bytes txmt = MaterialResource("wood_txmt", "StandardMaterial", {});
    const ResourceKey referrer{kTypeShpe, 0x7F001234u, 0xFF000001u, 1};
    auto At = [&](uint32_t group) { return KeyOf(kTypeTxmt, group, "wood_txmt"); };
    // One row a lookup. In the first row all three candidate groups hold the material and the
    // prefix wins; the next rows take the winner away one at a time until just the global group is
    // left. The last row holds it solely in a group that is neither the prefix, the referrer's nor
    // global, and must find nothing.
    struct Case {
        const char* name;
        std::vector<uint32_t> groupsHeld; // groups holding wood_txmt in the referrer's package
        std::optional<uint32_t> found;    // the group found, none when nothing is
    } cases[] = {
        {"##0x1c050000!wood", {0x1C050000u, 0x7F001234u, kGroupGlobal}, 0x1C050000u},
        {"#0x1c050000!wood", {0x7F001234u, kGroupGlobal}, 0x7F001234u}, // a stale prefix
        {"wood", {0x7F001234u, kGroupGlobal}, 0x7F001234u},
        {"wood", {kGroupGlobal}, kGroupGlobal},
        {"WOOD_txmt", {kGroupGlobal}, kGroupGlobal},
        {"wood", {0x1C050000u}, std::nullopt}, // never any group
    };
    for (const Case& c : cases) {
        // The referrer goes in first so that Location{0, 0} points at it. Its content is a single
        // byte, as it serves here just as the place a search starts from.
        std::vector<std::pair<ResourceKey, Bytes>> resources = {{referrer, Bytes{1}}};
        for (uint32_t g : c.groupsHeld) {
            resources.emplace_back(At(g), txmt);
        }
        PackageSet set;
        set.AddPackage(Package(resources, "p.package"));
        // The suffix is completed when the name lacks it: "wood" finds wood_txmt, and "WOOD_txmt"
        // finds the same resource, without a second suffix and whatever the letter case.
        const Lookup lookup = set.Resolve(c.name, kTypeTxmt, "_txmt", Location{0, 0});
        // Stops the test on a mismatch, as the check below dereferences the result when a group is
        // expected.
        ASSERT_EQ(lookup.found.has_value(), c.found.has_value()) << c.name;
        if (c.found) {
            EXPECT_EQ(set.entry(*lookup.found).key.group, *c.found) << c.name;
        }
    }

    // the local group: the referrer's own package only
    const ResourceKey localReferrer{kTypeShpe, kGroupLocal, 0xFF000001u, 1};
    // Both packages hold a referrer with the same key, but the material is in the second one
    // alone. The same name is then looked up from each, so the referrer's package is all that
    // differs.
    PackageSet lots;
    lots.AddPackage(Package({{localReferrer, Bytes{1}}}, "lot1.package"));
    lots.AddPackage(Package({{localReferrer, Bytes{2}}, {At(kGroupLocal), txmt}}, "lot2.package"));
    // From the first package nothing is found, although the second holds a matching name in the
    // same group number: that number means a different thing in each package.
    EXPECT_FALSE(lots.Resolve("wood", kTypeTxmt, "_txmt", Location{0, 0}).found);
    const Lookup home = lots.Resolve("wood", kTypeTxmt, "_txmt", Location{1, 0});
    ASSERT_TRUE(home.found);
    EXPECT_EQ(home.found->package, 1u);
    // a file link in the local group also stays home
    EXPECT_FALSE(lots.FollowLink(At(kGroupLocal), Location{0, 0}));
    // FollowLink takes a complete key instead of a name, so this shows the rule about the local
    // group holds for links as well as for names.
    EXPECT_TRUE(lots.FollowLink(At(kGroupLocal), Location{1, 0}));
}

// The mesh package has the wide index and the look package the narrow one, so the finder asks with
// full keys for entries whose resource word was stored as zero.
TEST(PackageSet, TwentyByteEntriesMatchWithoutTheResourceWord) {
    const auto parts = Split(ObjectPackage({}));
    PackageSet set;
    set.AddPackage(Package(parts.first, "mesh.package"));
    set.AddPackage(Package(parts.second, "old.package", /*wide=*/false));
    // Makes sure the fixture really came out narrow; with a wide index the rest of the test would
    // prove nothing.
    ASSERT_FALSE(set.package(1).wideIndex());
    LookFinder finder(set);
    const MeshLook look = finder.Look(Location{0, 0});
    EXPECT_EQ(AllMissing(look), "");
    // The second group's largest level is a separate LIFO resource, which also lies in the narrow
    // package, so this covers following a link there and not just finding names.
    ASSERT_TRUE(look.groups[1].texture.has_value());
}

// A folder of its own for a test that needs real files. It is created on construction and removed
// with all its content on destruction, so the object must outlive the use of the paths it hands
// out.
class TempFolder {
  public:
    // The process id keeps test processes running side by side apart, and the counter keeps apart
    // the folders made within one process.
    TempFolder() {
        path_ = fs::temp_directory_path() /
                ("scenegraph-test-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        // The overload with an error code doesn't throw when the removal fails; an exception
        // leaving a destructor would end the test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // Takes a path relative to the folder, creates the subfolders it needs and returns the full
    // path, ready to be passed to AddPackage.
    std::string Write(const std::string& relative, const Bytes& bytes) const {
        const fs::path p = path_ / relative;
        fs::create_directories(p.parent_path());
        EXPECT_TRUE(WriteBytes(p.string(), bytes));
        return p.string();
    }
    std::string path() const { return path_.string(); }

  private:
    static inline int counter_ = 0;
    fs::path path_;
};

// The same building step as Package, but it stops at the bytes, for tests that write packages to
// disk and let the set read them.
Bytes PackageBytes(const std::vector<std::pair<ResourceKey, Bytes>>& resources) {
    PackageBuilder builder;
    for (const auto& r : resources) {
        builder.Add(r.first, r.second);
    }
    return builder.Build();
}

// The files are written in the order b, a, c, so a search that followed the order of creation
// would fail.
TEST(PackageSet, FoldersAreSearchedRecursivelyInNameOrderOnce) {
    TempFolder folder;
    const ResourceKey key = KeyOf(kTypeTxmt, kGroupGlobal, "wood_txmt");
    // Each package holds the same key with one byte that names the package, so the order of the
    // hits can be read back as a string.
    folder.Write("b.package", PackageBytes({{key, Bytes{'b'}}}));
    // In a subfolder and with the extension in capitals: the search must descend and must ignore
    // letter case in extensions.
    folder.Write("a/z.PACKAGE", PackageBytes({{key, Bytes{'a'}}}));
    folder.Write("c.Package", PackageBytes({{key, Bytes{'c'}}}));
    // Neither read nor warned about: the two warnings expected below belong to other paths.
    folder.Write("notes.txt", Bytes{'x'});
    // Has the extension but just four bytes of content. It must give a warning and be left out,
    // without stopping the search of the files after it.
    folder.Write("broken.package", Bytes{'D', 'B', 'P', 'F'});
    PackageSet set;
    set.AddSearchPath(folder.path());
    set.AddSearchPath(folder.path() + "/b.package"); // already read
    set.AddSearchPath(folder.path() + "/absent");
    // a/z.PACKAGE, b.package and c.Package. Naming b.package a second time adds nothing and gives
    // no warning.
    ASSERT_EQ(set.size(), 3u);
    const std::vector<Location> all = set.FindAll(key);
    ASSERT_EQ(all.size(), 3u);
    std::string order;
    for (const Location& at : all) {
        order += static_cast<char>(set.Resource(at).value().at(0));
    }
    EXPECT_EQ(order, "abc"); // a/ sorts before b.package, then c.Package
    // Warnings come in the order of the search: the broken file while the folder is walked, the
    // absent path afterwards.
    ASSERT_EQ(set.warnings().size(), 2u);
    EXPECT_NE(set.warnings()[0].find("broken.package"), std::string::npos) << set.warnings()[0];
    EXPECT_NE(set.warnings()[1].find("absent"), std::string::npos) << set.warnings()[1];
}

// A folder of many object packages, each with a large texture no group of
// the converted mesh uses: searching it holds only their indexes, and finding
// the mesh's look reads its own resources and the scenegraph resources, never
// the textures it does not use.
TEST(PackageSet, ASearchHoldsOnlyIndexesAndReadsOnlyWhatIsUsed) {
    TempFolder folder;
    const size_t kPackages = 30;
    // 256 KiB for each unused texture, well above the limits checked below, so reading or keeping
    // even one of them breaks the test.
    const Bytes large(256 * 1024, 0x5A);
    uint64_t folderBytes = 0;
    for (size_t i = 0; i < kPackages; ++i) {
        ObjectSpec recipe;
        recipe.name = "object" + std::to_string(i);
        // A group of its own for each package, 0x1C000000 to 0x1C00001D, none of them the chair's
        // 0x1C050000, so these objects can't stand in for the chair's materials.
        recipe.group = 0x1C000000u + static_cast<uint32_t>(i);
        PackageBuilder builder;
        for (const auto& r : ObjectPackage(recipe).resources) {
            builder.Add(r.first, r.second);
        }
        builder.Add(KeyOf(kTypeTxtr, recipe.group, recipe.name + "_poster_txtr"), large);
        const Bytes bytes = builder.Build();
        folderBytes += bytes.size();
        // Counting from 100 keeps the names at three digits, so name order is also number order.
        // look.package sorts after them all, and the chair's look is therefore found behind the
        // thirty others.
        folder.Write("objects/" + std::to_string(100 + i) + ".package", bytes);
    }
    const ObjectResources chair = ObjectPackage({});
    const auto parts = Split(chair);
    // The mesh lies outside objects/, so the search below doesn't come across it and it has to be
    // added by its path.
    const std::string mesh = folder.Write("chair.package", PackageBytes(parts.first));
    folder.Write("objects/look.package", PackageBytes(parts.second));

    PackageSet set;
    ASSERT_TRUE(set.AddPackage(mesh).ok());
    set.AddSearchPath(folder.path() + "/objects");
    // The thirty objects, the mesh package and look.package.
    ASSERT_EQ(set.size(), kPackages + 2);
    EXPECT_TRUE(set.warnings().empty());
    EXPECT_EQ(set.bytesRead(), 0u); // indexing reads no resource
    // an index of about a dozen entries per package, nowhere near its bytes
    EXPECT_LT(set.heldBytes(), 64 * 1024u) << "of " << folderBytes << " bytes searched";
    // Guards the fixture: the files must really be large, more than 30 * 262144 = 7864320 bytes,
    // or 120 times the 64 KiB limit on what is held.
    EXPECT_GT(folderBytes, kPackages * large.size());

    LookFinder finder(set);
    const MeshLook look = finder.Look(MeshAt(set, chair.gmdc));
    ASSERT_EQ(look.groups.size(), 2u);
    EXPECT_EQ(AllMissing(look), "");
    ASSERT_TRUE(look.groups[1].texture.has_value());
    EXPECT_EQ(look.groups[1].texture->data, GroupTexels(1));
    // Shows that the counter moves at all; otherwise the upper limit on the next line could be met
    // by a count that stays at zero.
    EXPECT_GT(set.resourcesRead(), 0u);
    // The limit is the size of one unused texture, so a single one read by mistake would exceed
    // it.
    EXPECT_LT(set.bytesRead(), large.size()) << set.resourcesRead() << " resources read";
    // The same limit as before the look was found: what was read for it must not pile up in the
    // set.
    EXPECT_LT(set.heldBytes(), 64 * 1024u);
}

// Three ways to end without a texture, which must be told apart: switched off by the material,
// present but unreadable, and not there at all.
TEST(LookFinder, DisabledMissingAndDamagedTextures) {
    ObjectResources object = ObjectPackage({});
    std::vector<std::pair<ResourceKey, Bytes>> resources;
    PackageBuilder builder;
    // Copies the chair's resources and swaps the seat's material and the level resource for
    // altered ones under the same keys, so everything that refers to them still leads there.
    for (auto& r : object.resources) {
        if (r.first.type == kTypeTxmt &&
            r.first == KeyOf(kTypeTxmt, 0x1C050000u, "chair_seat_txmt")) {
            // the seat names its texture and disables it
            builder.Add(r.first, MaterialResource("chair_seat_txmt", "StandardMaterial",
                                                  {{"stdMatBaseTextureName", "chair_seat"},
                                                   {"stdMatBaseTextureEnabled", "0"}}));
        } else if (r.first.type == kTypeLifo) {
            // the legs' largest level: a compressed resource that does not decompress
            builder.AddStored(r.first, {0x20, 0, 0, 0, 0x10, 0xFB, 0, 0, 64, 0xE7, 1}, true, 64);
        } else {
            builder.Add(r.first, r.second);
        }
    }
    auto read = PackageFile::Read(builder.Build(), "chair.package");
    ASSERT_TRUE(read.ok()) << read.message();
    PackageSet set;
    set.AddPackage(std::move(read.value()));
    LookFinder finder(set);
    const MeshLook look = finder.Look(MeshAt(set, object.gmdc));
    ASSERT_EQ(look.groups.size(), 2u);
    // The disabled texture: the material is found, no texture is given and nothing counts as
    // missing, because the material itself asks for none.
    EXPECT_TRUE(look.groups[0].material.has_value());
    EXPECT_FALSE(look.groups[0].texture.has_value());
    EXPECT_TRUE(look.groups[0].missing.empty()) << AllMissing(look);
    // The damaged level: the material still comes through, and the texture is absent with exactly
    // one reason given.
    EXPECT_TRUE(look.groups[1].material.has_value());
    EXPECT_FALSE(look.groups[1].texture.has_value());
    ASSERT_EQ(look.groups[1].missing.size(), 1u);
    EXPECT_NE(look.groups[1].missing[0].find("texture level"), std::string::npos)
        << look.groups[1].missing[0];
    // The package is named as well, so that the user knows which file holds the damaged resource.
    EXPECT_NE(look.groups[1].missing[0].find("chair.package"), std::string::npos)
        << look.groups[1].missing[0];

    // without textures at all: each group says which texture it looked for
    ObjectSpec bare;
    bare.textures = false;
    PackageSet noTextures;
    noTextures.AddPackage(Package(ObjectPackage(bare).resources, "bare.package"));
    LookFinder second(noTextures);
    // The key of the first chair serves here too, since the two objects differ just in having
    // textures and their mesh keys are the same.
    const MeshLook untextured = second.Look(MeshAt(noTextures, object.gmdc));
    ASSERT_EQ(untextured.groups[1].missing.size(), 1u);
    EXPECT_EQ(untextured.groups[1].missing[0],
              "texture: no TXTR chair_legs_txtr in groups 0x1C050000, 0x1C0532FA of 1 package");
}

// Three recolour entries lie in a package beside the mesh, and one must remain: the second names a
// subset the mesh doesn't have, the third belongs to another model.
TEST(LookFinder, RecoloursBesideTheMeshBecomeItsRecolours) {
    const ObjectResources object = ObjectPackage({});
    // The material that the recolour entries name, stored in the recolour package and not in the
    // chair's.
    const ResourceKey red = KeyOf(kTypeTxmt, 0x1C050000u, "chair_seat_red_txmt");
    const std::vector<std::pair<ResourceKey, Bytes>> recolour = {
        {ResourceKey{kTypeMmat, 0x1C050000u, 0xFF000010u, 0}, MmatXml({{"name", "chair_seat_red"},
                                                                       {"modelName", "Chair_cres"},
                                                                       {"subsetName", "seat"},
                                                                       {"family", "red"}})},
        {ResourceKey{kTypeMmat, 0x1C050000u, 0xFF000011u, 0},
         MmatBinary({{"name", "chair_seat_red"},
                     {"modelName", "chair"},
                     {"subsetName", "back"},
                     {"family", "red"}})}, // a subset the mesh lacks
        {ResourceKey{kTypeMmat, 0x1C050000u, 0xFF000012u, 0},
         MmatBinary({{"name", "other"}, {"modelName", "table_cres"}, {"subsetName", "seat"}})},
        {red, MaterialResource("chair_seat_red_txmt", "StandardMaterial",
                               {{"stdMatDiffCoef", "1,0,0"}})},
    };
    PackageSet set;
    set.AddPackage(Package(object.resources, "chair.package"));
    set.AddPackage(Package(recolour, "chair_red.package"));
    LookFinder finder(set);
    // Scene and Look are called one after the other here, so the choice of recolours can be
    // checked before their materials are looked up.
    const MeshScene scene = finder.Scene(MeshAt(set, object.gmdc));
    // The entries that don't fit are already gone at this stage.
    EXPECT_EQ(scene.recolours.size(), 1u);
    const MeshLook look = finder.Look(scene);
    ASSERT_EQ(look.recolours.size(), 1u) << AllMissing(look);
    EXPECT_EQ(look.recolours[0].subset, "seat");
    EXPECT_EQ(look.recolours[0].family, "red");
    EXPECT_EQ(look.recolours[0].name, "chair_seat_red");
    // The recolour's name led to the red material in the second package; the colour below confirms
    // it isn't the chair's own.
    ASSERT_TRUE(look.recolours[0].material.has_value());
    EXPECT_EQ(*look.recolours[0].material->Property("stdMatDiffCoef"), "1,0,0");
}

// The first half checks what marks a body mesh, the second a mesh that nothing refers to.
TEST(LookFinder, BodyMeshesAndMeshesWithoutAShape) {
    ObjectSpec body;
    // With 65 joints the mesh counts as a body mesh; the default chair, with far fewer, doesn't.
    body.joints = 65;
    const ObjectResources skin = ObjectPackage(body);
    PackageSet set;
    set.AddPackage(Package(skin.resources, "skin.package"));
    LookFinder finder(set);
    EXPECT_TRUE(finder.Look(MeshAt(set, skin.gmdc)).bodyMesh);

    const ObjectResources object = ObjectPackage({});
    PackageSet meshOnly;
    // The mesh resource alone, without the node, shape and joint tree that would lead from it to
    // its materials.
    meshOnly.AddPackage(Package({object.resources[0]}, "meshes.package"));
    LookFinder second(meshOnly);
    const MeshLook look = second.Look(Location{0, 0});
    // The groups are still listed, as their names come from the mesh itself.
    ASSERT_EQ(look.groups.size(), 2u);
    EXPECT_FALSE(look.bodyMesh);
    EXPECT_TRUE(look.joints.empty());
    // Reports the first broken step alone. Shape, material and texture can't be looked for without
    // the geometry node and aren't listed as missing too.
    ASSERT_EQ(look.groups[0].missing.size(), 1u);
    EXPECT_EQ(look.groups[0].missing[0], "geometry node: none links this mesh in 1 package");
}

// The joint tree is damaged while the rest of the chain is whole, so a fault in one branch must
// not cost the mesh its textures.
TEST(LookFinder, DamagedSceneResourcesAreNamedAndTheRestStillFound) {
    ObjectResources object = ObjectPackage({});
    for (auto& r : object.resources) {
        if (r.first.type == kTypeCres) {
            // Half the resource keeps its key and its place in the index but can't be read to the
            // end.
            r.second.resize(r.second.size() / 2);
        }
    }
    PackageSet set;
    set.AddPackage(Package(object.resources, "chair.package"));
    LookFinder finder(set);
    const MeshLook look = finder.Look(MeshAt(set, object.gmdc));
    // No partial tree: a damaged resource gives no joints at all.
    EXPECT_TRUE(look.joints.empty());
    EXPECT_TRUE(look.groups[0].texture.has_value());
    // Damage is collected in the finder rather than in the look, and the one bad resource is
    // listed once.
    ASSERT_EQ(finder.damaged().size(), 1u);
    EXPECT_NE(finder.damaged()[0].find("CRES"), std::string::npos) << finder.damaged()[0];
    EXPECT_NE(finder.damaged()[0].find("chair.package"), std::string::npos);
}

} // namespace
