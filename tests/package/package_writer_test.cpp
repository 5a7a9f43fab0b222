// The package writer: a copy with one resource replaced keeps every other
// resource's stored bytes, the header's unknown words and the directory in
// step with what is stored compressed; an override package holds the new
// resource alone under the old key.
#include "package_builder.h"
#include "package_file.h"
#include "package_writer.h"
#include "qfs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace gmdc_package;
using gmdc_fixtures::Bytes;
using gmdc_fixtures::MeshResource;
using gmdc_fixtures::PackageBuilder;

Bytes Repeated(const std::string& s, int times) {
    Bytes b;
    for (int i = 0; i < times; ++i)
        b.insert(b.end(), s.begin(), s.end());
    return b;
}

// Reads a word with its lowest byte first. The casts come before the shifts because a byte of 0x80
// or more, promoted to int, would be shifted into the sign bit by 24. at + 3 must lie inside b.
uint32_t Word(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Each resource word differs from zero, so tests on a 20-byte index must clear it before comparing
// keys.
const ResourceKey kMesh{kTypeGmdc, kGroupGlobal, 0xFF0000A1u, 0xA1};
const ResourceKey kMaterial{kTypeTxmt, kGroupGlobal, 0xFF0000A2u, 0xA2};
const ResourceKey kTexture{kTypeTxtr, kGroupGlobal, 0xFF0000A3u, 0xA3};

// Fixture packages of every kind the writer must keep: header words set
// everywhere the game leaves free.
PackageBuilder Base(bool wide) {
    // The builder is returned by value, so each package in Kinds starts from a fresh one with
    // these words set. The copy test later finds them unchanged, and the override test looks for
    // the one at offset 24.
    PackageBuilder b(wide);
    b.HeaderWord(24, 0x11111111u).HeaderWord(28, 0x22222222u).HeaderWord(64, 0x00010000u);
    b.HeaderWord(92, 0x5A5A5A5Au);
    return b;
}

struct Kind {
    const char* what;
    Bytes bytes;
};

// The order matters to callers: the QFS size test takes the first kind and replaces entry 0, which
// is its mesh. In the other kinds the mesh stands after another resource, so data on both sides of
// it or before it has to be kept.
std::vector<Kind> Kinds() {
    const Bytes mesh = MeshResource("chair_tslocator_gmdc");
    const Bytes material = Repeated("stdMatDiffCoef ", 30), texture = Repeated("texel", 60);
    return {
        {"plain",
         Base(true).Add(kMesh, mesh).Add(kMaterial, material).Add(kTexture, texture).Build()},
        {"compressed", Base(true)
                           .AddCompressed(kMaterial, material)
                           .AddCompressed(kMesh, mesh)
                           .AddCompressed(kTexture, texture)
                           .Build()},
        {"holes and duplicate keys", Base(true)
                                         .Hole(12)
                                         .AddCompressed(kMaterial, material)
                                         .Add(kMaterial, Repeated("plain copy", 3))
                                         .Hole(30)
                                         .AddCompressed(kMesh, mesh)
                                         .AddCompressed(kMaterial, Repeated("third", 20))
                                         .Hole(5)
                                         .Build()},
        {"20-byte index", Base(false)
                              .Add(kTexture, texture)
                              .AddCompressed(kMesh, mesh)
                              .AddCompressed(kMaterial, material)
                              .ReverseIndex()
                              .Build()},
    };
}

// The directory records of a package, counted.
size_t DirRecords(const PackageFile& file) {
    size_t records = 0;
    for (const IndexEntry& e : file.entries())
        if (e.key.type == kTypeDir)
            records += e.size / (file.wideIndex() ? 20 : 16);
    return records;
}

TEST(PackageWriter, ACopyKeepsEveryOtherResourceAndTheHeader) {
    // Three parts instead of the fixture's own make a resource of another length, so the offsets
    // of whatever follows it have to be worked out anew.
    const Bytes newMesh = MeshResource("chair_tslocator_gmdc", {"body", "legs", "arms"});
    for (const Kind& kind : Kinds()) {
        for (bool compress : {false, true}) {
            SCOPED_TRACE(std::string(kind.what) + (compress ? ", new mesh compressed" : ""));
            const PackageFile before = PackageFile::Read(kind.bytes, "in").value();
            // A package with a 20-byte index reads its keys with a resource word of zero, so the
            // key is brought to that form before it is used.
            ResourceKey meshKey = kMesh;
            if (!before.wideIndex())
                meshKey.resource = 0;
            const size_t entry = before.Find(meshKey).at(0);
            const auto written = ReplacedCopy(before, entry, newMesh, compress);
            ASSERT_TRUE(written.ok()) << written.message();
            const auto reread = PackageFile::Read(written.value(), "out");
            ASSERT_TRUE(reread.ok()) << reread.message();
            const PackageFile& after = reread.value();
            EXPECT_TRUE(after.warnings().empty());
            EXPECT_EQ(after.wideIndex(), before.wideIndex());
            // Header: the same but for the index and hole words.
            const Bytes& out = written.value();
            for (size_t at = 0; at < 96; at += 4) {
                // Skips the six words from 36 to 56, for the index and the holes, which are
                // checked on their own below. The word at 60, which tells the entry form, is not
                // skipped and must stay the same.
                if (at >= 36 && at <= 56)
                    continue;
                EXPECT_EQ(Word(out, at), Word(kind.bytes, at)) << "header word " << at;
            }
            // The copy is written without gaps, so the three hole words are zero even for the kind
            // that had holes.
            EXPECT_EQ(Word(out, 48), 0u);
            EXPECT_EQ(Word(out, 52), 0u);
            EXPECT_EQ(Word(out, 56), 0u);
            // The count includes the directory. For the plain kind with a compressed new mesh that
            // is three resources and one directory, 4 entries, so 96 bytes of index.
            EXPECT_EQ(Word(out, 44), Word(out, 36) * (after.wideIndex() ? 24u : 20u));
            // Every entry but the directory, in the same order, with its bytes.
            std::vector<size_t> beforeEntries, afterEntries;
            size_t compressed = 0;
            for (size_t i = 0; i < before.entries().size(); ++i)
                if (before.entries()[i].key.type != kTypeDir)
                    beforeEntries.push_back(i);
            for (size_t i = 0; i < after.entries().size(); ++i)
                if (after.entries()[i].key.type != kTypeDir) {
                    afterEntries.push_back(i);
                    compressed += after.entries()[i].compressed ? 1u : 0u;
                }
            ASSERT_EQ(afterEntries.size(), beforeEntries.size());
            for (size_t k = 0; k < beforeEntries.size(); ++k) {
                const IndexEntry& b = before.entries()[beforeEntries[k]];
                const IndexEntry& a = after.entries()[afterEntries[k]];
                EXPECT_EQ(a.key, b.key);
                // Compares positions and not keys, since a key may occur more than once and just
                // the chosen entry may change.
                if (beforeEntries[k] == entry) {
                    EXPECT_EQ(a.compressed, compress);
                    EXPECT_EQ(after.Resource(afterEntries[k]).value(), newMesh);
                } else {
                    EXPECT_EQ(a.compressed, b.compressed);
                    // The stored bytes must be equal, which rules out unpacking and packing again
                    // even where the contents would be the same.
                    EXPECT_EQ(after.Stored(afterEntries[k]).value(),
                              before.Stored(beforeEntries[k]).value());
                }
            }
            // The directory lists exactly what is stored compressed, and is
            // there only when something is.
            EXPECT_EQ(DirRecords(after), compressed);
            EXPECT_EQ(after.Find({kTypeDir, kTypeDir, 0x286B1F03u, 0}).size(),
                      compressed == 0 ? 0u : 1u);
        }
    }
}

TEST(PackageWriter, AnOverrideHoldsTheNewResourceAloneUnderTheOldKey) {
    const Bytes newMesh = MeshResource("chair_tslocator_gmdc", {"seat"});
    for (const Kind& kind : Kinds()) {
        for (bool compress : {false, true}) {
            SCOPED_TRACE(std::string(kind.what) + (compress ? ", compressed" : ""));
            const PackageFile before = PackageFile::Read(kind.bytes, "in").value();
            ResourceKey meshKey = kMesh;
            if (!before.wideIndex())
                meshKey.resource = 0;
            const auto written =
                OverridePackage(before, before.Find(meshKey).at(0), newMesh, compress);
            ASSERT_TRUE(written.ok()) << written.message();
            const PackageFile after = PackageFile::Read(written.value(), "out").value();
            EXPECT_TRUE(after.warnings().empty());
            // The resource comes first and, if it is compressed, the directory follows as the
            // second entry. The checks on entry 0 below rely on that order.
            ASSERT_EQ(after.entries().size(), compress ? 2u : 1u);
            EXPECT_EQ(after.entries()[0].key, meshKey);
            EXPECT_EQ(after.entries()[0].compressed, compress);
            EXPECT_EQ(after.Resource(0).value(), newMesh);
            // The override takes over header words of the package it was made from; this one was
            // set in Base.
            EXPECT_EQ(Word(written.value(), 24), 0x11111111u);
            EXPECT_EQ(after.wideIndex(), before.wideIndex());
        }
    }
}

TEST(PackageWriter, RefusesToCompressMoreThanAQfsHeadStates) {
    const PackageFile before = PackageFile::Read(Kinds()[0].bytes, "in").value();
    // One byte more than a QFS head can state. All zeros would pack into very little, so the
    // refusal must come from the unpacked size and not from the result.
    const Bytes huge(kQfsMaxSize + 1, 0);
    const auto refused = ReplacedCopy(before, 0, huge, true);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("16 MiB"), std::string::npos);
    // The limit belongs to the QFS head, so the same resource is accepted when stored plain.
    EXPECT_TRUE(ReplacedCopy(before, 0, huge, false).ok());
}

// The directory lists keys: a plain copy whose bytes begin like a QFS record
// would read as compressed once a copy of its key is stored compressed.
TEST(PackageWriter, RefusesACopyWhoseDirectoryWouldMisreadAPlainDuplicate) {
    // "abc" 20 times is 60 bytes, the length passed on. The result begins with a real QFS head,
    // which is what makes it open to misreading.
    const Bytes record = QfsEncode(Repeated("abc", 20).data(), 60).value();
    const ResourceKey key{kTypeTxtr, 1, 2, 3};
    const PackageFile before = PackageFile::Read(PackageBuilder()
                                                     .AddStored(key, record) // plain, not listed
                                                     .Add(key, Repeated("x", 10))
                                                     .Build(),
                                                 "in")
                                   .value();
    // The premise of the test: with no listing, the head alone does not make entry 0 compressed.
    ASSERT_FALSE(before.entries()[0].compressed);
    // Compressing entry 1 would put the shared key in the directory. Entry 0 would then have both
    // a listing and a head and would be unpacked on reading, although its bytes were never
    // touched.
    const auto refused = ReplacedCopy(before, 1, Repeated("new", 10), true);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("store the new resource plain"), std::string::npos)
        << refused.message();
    // Stored plain, the copy reads back as it was written.
    const auto plain = ReplacedCopy(before, 1, Repeated("new", 10), false);
    ASSERT_TRUE(plain.ok()) << plain.message();
    const PackageFile after = PackageFile::Read(plain.value(), "out").value();
    EXPECT_FALSE(after.entries()[0].compressed);
    // Entry 0 was not the one replaced, so its record has to come back byte for byte and still
    // plain.
    EXPECT_EQ(after.Stored(0).value(), record);
}

TEST(PackageWriter, WritesWholeOrLeavesTheOldFile) {
    char pattern[] = "/tmp/gmdc-package-writer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string path = dir + "/out.package";
    ASSERT_TRUE(WritePackageFile(path, Bytes{1, 2, 3}).ok());
    EXPECT_EQ(gmdc_fixtures::ReadBytes(path), (Bytes{1, 2, 3}));
    // The folders on the way are not created; a missing one is an error result.
    const auto missing = WritePackageFile(dir + "/no/such/folder/x.package", Bytes{4});
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.message().find("cannot write"), std::string::npos);
    // Permission bits do not stop root from writing, so the check would fail there for no fault of
    // the writer.
    if (geteuid() != 0) {
        // Mode 0555 forbids creating files in the folder, while out.package itself keeps its own
        // permissions. The write must fail and leave the three old bytes, so the writer may not
        // fall back on overwriting the file in place.
        ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
        EXPECT_FALSE(WritePackageFile(path, Bytes{9, 9}).ok());
        EXPECT_EQ(gmdc_fixtures::ReadBytes(path), (Bytes{1, 2, 3}));
        // The folder must be writable again, or rm could not remove the file in it.
        chmod(dir.c_str(), 0755);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

} // namespace
