// The meshes of a package: their stored names (prefix and all) and the MESH
// argument that picks one.
#include "container_builder.h"
#include "mesh_lookup.h"
#include "package_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace gmdc_package;
using gmdc_fixtures::Bytes;
using gmdc_fixtures::MeshResource;
using gmdc_fixtures::PackageBuilder;

// Well-formed wrappers are written word by word to cover forms MeshResource doesn't produce; then
// a good one is cut at each length up to the end of its name.
TEST(ContainerResourceName, ReadsBothWrapperFormsAndRefusesCutOnes) {
    EXPECT_EQ(ContainerResourceName(MeshResource("chair_tslocator_gmdc")).value(),
              "chair_tslocator_gmdc");
    // The old wrapper: no form marker, the first word is the link count; 12-byte links.
    gmdc_test::ByteWriter old;
    // One link of three words (1, 2 and a type), then a list with one type in it. Read as the
    // newer form, the words would be shifted and the name missed.
    old.U32(1).U32(1).U32(2).U32(kTypeGmdc).U32(1).U32(kTypeGmdc);
    old.CountedString("cGeometryDataContainer").U32(kTypeGmdc).U32(4);
    old.CountedString("cSGResource").U32(0).U32(2).CountedString("old_gmdc");
    EXPECT_EQ(ContainerResourceName(old.bytes()).value(), "old_gmdc");
    // A name of 163 bytes has a two-byte length.
    const std::string longName(163, 'n');
    gmdc_test::ByteWriter wide;
    // The newer form: the marker, no links, then the same list of one type.
    wide.U32(0xFFFF0001u).U32(0).U32(1).U32(kTypeGmdc);
    wide.CountedString("cGeometryDataContainer").U32(kTypeGmdc).U32(4);
    // The length is written by hand, seven bits a byte with the lowest first and the top bit set
    // when more follow: 0xA3 gives 35, 0x01 gives 1 * 128, together 163.
    wide.CountedString("cSGResource").U32(0).U32(2).U8(0xA3).U8(0x01).Raw(longName.data(), 163);
    EXPECT_EQ(ContainerResourceName(wide.bytes()).value(), longName);

    const Bytes good = MeshResource("chair_tslocator_gmdc");
    // 67 bytes come before the name, then one for its length and 20 for the name itself. The
    // longest cut tried is 87 bytes, which lacks just the last letter, and even that must be
    // refused rather than give a shortened name.
    for (size_t cut = 0; cut < 67 + 1 + 20; ++cut)
        EXPECT_FALSE(
            ContainerResourceName(Bytes(good.begin(), good.begin() + static_cast<long>(cut))).ok())
            << cut;
    // The link count is the second word, and byte 4 is its lowest byte. Links that run past the
    // end must be refused before anything is read there.
    Bytes manyLinks = good;
    manyLinks[4] = 0xFF; // link count 255, past the end
    EXPECT_FALSE(ContainerResourceName(manyLinks).ok());
}

// One package shared by the tests below, which name its meshes by index, so the order of the Add
// calls in SetUp matters.
class MeshLookup : public testing::Test {
  protected:
    void SetUp() override {
        // Five meshes: a prefixed name, a compressed resource, two with the same name in different
        // groups, and one of three bytes that can't be read. The sixth resource has a mesh's
        // content under a material type and must not be listed, because the type in the key
        // decides.
        const Bytes bytes =
            PackageBuilder()
                .Add({kTypeGmdc, 0x1C050000u, 0xFF000001u, 1},
                     MeshResource("##0x1c050000!Chair_tslocator_gmdc"))
                .AddCompressed({kTypeGmdc, kGroupGlobal, 0xFF000002u, 2},
                               MeshResource("lamp_tslocator_gmdc"))
                .Add({kTypeGmdc, kGroupGlobal, 0xFF000003u, 3}, MeshResource("twin_gmdc"))
                .Add({kTypeGmdc, 0x7F000001u, 0xFF000004u, 4}, MeshResource("twin_gmdc"))
                .Add({kTypeGmdc, kGroupGlobal, 0xFF000005u, 5}, Bytes{1, 2, 3})
                .Add({kTypeTxmt, kGroupGlobal, 0xFF000006u, 6}, MeshResource("not_a_mesh"))
                .Build();
        auto read = PackageFile::Read(bytes, "objects.package");
        ASSERT_TRUE(read.ok()) << read.message();
        package_ = std::move(read.value());
        // Listed from the member, after the move, so the meshes describe the package the tests
        // hold.
        meshes_ = ListMeshes(package_);
    }
    PackageFile package_;
    std::vector<MeshEntry> meshes_;
};

TEST_F(MeshLookup, ListsEveryMeshWithItsStoredName) {
    ASSERT_EQ(meshes_.size(), 5u);
    // Both forms are kept: storedName exactly as in the resource, name without the group prefix
    // but with its letter case unchanged.
    EXPECT_EQ(meshes_[0].storedName, "##0x1c050000!Chair_tslocator_gmdc");
    EXPECT_EQ(meshes_[0].name, "Chair_tslocator_gmdc");
    EXPECT_EQ(meshes_[1].name, "lamp_tslocator_gmdc"); // compressed
    // The entry is the mesh's place in the package's index, through which its resource can be read
    // again.
    EXPECT_EQ(meshes_[1].entry, 1u);
    // Sharing a name isn't a problem of the mesh; it matters when that name is asked for.
    EXPECT_TRUE(meshes_[3].problem.empty());
    // A mesh that can't be read stays in the list, with the reason, so it can still be reported.
    EXPECT_NE(meshes_[4].problem.find("objects.package: resource " +
                                      KeyText(package_.entries()[4].key) + " is damaged"),
              std::string::npos)
        << meshes_[4].problem;
    // Group and instance in hexadecimal; the resource word is left out. This is the form the MESH
    // argument accepts.
    EXPECT_EQ(MeshKeyText(meshes_[2].key), "1C0532FA:FF000003");
}

// All these ways to name a mesh must lead to the same index. A key picks one of the twins, which
// their name can't do.
TEST_F(MeshLookup, ResolvesNamesAndKeys) {
    const struct {
        const char* mesh;
        size_t index;
    } cases[] = {
        {"Chair_tslocator_gmdc", 0},
        {"chair_tslocator", 0}, // without _gmdc, any letter case
        {"##0x1c050000!chair_tslocator_gmdc", 0},
        {"LAMP_TSLOCATOR", 1},
        {"1C0532FA:FF000003", 2},
        {"7f000001:ff000004", 3},
        {"0x7F000001:0xFF000004", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mesh);
        const auto found = ResolveMesh(meshes_, c.mesh, "objects.package");
        ASSERT_TRUE(found.ok()) << found.message();
        EXPECT_EQ(found.value(), c.index);
    }
}

// A failed lookup has to tell the user what could have been typed instead, so the messages are
// part of what is tested.
TEST_F(MeshLookup, UnknownDoubledAndMissingNamesListTheMeshes) {
    const struct {
        const char* mesh;
        const char* message;
    } cases[] = {
        {"sofa", "no mesh \"sofa\" in objects.package; its meshes: Chair_tslocator_gmdc "
                 "(1C050000:FF000001), lamp_tslocator_gmdc (1C0532FA:FF000002), twin_gmdc "
                 "(1C0532FA:FF000003), twin_gmdc (7F000001:FF000004), (unnamed) "
                 "(1C0532FA:FF000005)"},
        {"twin", "2 meshes of objects.package are named \"twin\": name one by its key "
                 "(1C0532FA:FF000003, 7F000001:FF000004)"},
        {"", "objects.package holds 5 meshes: name one with --mesh; its meshes: Chair"},
        {"1C0532FA:FF00FFFF", "no mesh \"1C0532FA:FF00FFFF\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mesh);
        const auto found = ResolveMesh(meshes_, c.mesh, "objects.package");
        ASSERT_FALSE(found.ok());
        // rfind from position 0 checks that the message starts with the expected text, so the rows
        // may leave out the rest of a long list.
        EXPECT_EQ(found.message().rfind(c.message, 0), 0u) << found.message();
    }
}

// Leaving the name out is accepted just when there is no choice to make: one mesh gives index 0,
// while none is an error, as several were above.
TEST(MeshLookupOne, AnEmptyMeshNamesTheOnlyMesh) {
    const auto read = PackageFile::Read(
        PackageBuilder().Add({kTypeGmdc, 1, 2, 3}, MeshResource("only_gmdc")).Build(), "one");
    ASSERT_TRUE(read.ok());
    const std::vector<MeshEntry> meshes = ListMeshes(read.value());
    EXPECT_EQ(ResolveMesh(meshes, "", "one").value(), 0u);
    EXPECT_FALSE(ResolveMesh({}, "", "none").ok());
}

} // namespace
