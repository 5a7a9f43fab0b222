// The package reader on fixture packages: both index forms, holes, duplicate
// keys, compression decided per entry, entries outside the file, a damaged
// compressed resource, and damaged headers and indexes.
#include "package_builder.h"
#include "package_file.h"
#include "package_writer.h"
#include "qfs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace gmdc_package;
using gmdc_fixtures::Bytes;
using gmdc_fixtures::PackageBuilder;

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The result is s.size() * times bytes long, and empty for zero times. Tests that state a size by
// hand depend on this: "good " 40 times is 200 bytes.
Bytes Repeated(const std::string& s, int times) {
    Bytes b;
    for (int i = 0; i < times; ++i)
        b.insert(b.end(), s.begin(), s.end());
    return b;
}

// A refused read is recorded as a non-fatal failure and an empty PackageFile is returned, so
// value() is not called on a failed result and the calling test runs on. The name given here turns
// up in the reader's messages, and the damaged resource test looks for it.
PackageFile ReadOk(const Bytes& bytes) {
    auto read = PackageFile::Read(bytes, "fixture.package");
    EXPECT_TRUE(read.ok()) << read.message();
    return read.ok() ? std::move(read.value()) : PackageFile();
}

// Used to print a package's warnings when an expectation about them fails. Each line ends in a
// newline, and no lines give an empty string.
std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

TEST(PackageKeys, NamesHashAsTheGameHashesThem) {
    EXPECT_EQ(gmdc_fixtures::NameInstance("123456789"), 0xFF21CF02u);
    EXPECT_EQ(gmdc_fixtures::NameResource("123456789"), 0x0376E6E7u);
    EXPECT_EQ(gmdc_fixtures::NameInstance("example_txmt"), 0xFF7537B4u);
    EXPECT_EQ(gmdc_fixtures::NameResource("example_txmt"), 0xE4B60728u);
    // The prefix, blanks and letter case do not enter the hash.
    EXPECT_EQ(gmdc_fixtures::NameInstance("##0x1c050000! Example_TXMT "), 0xFF7537B4u);
    // The text is type, then group and instance, then the resource word. With a resource word of
    // zero that last part is left out, as the two expectations show side by side.
    EXPECT_EQ(KeyText({kTypeTxmt, kGroupGlobal, 0xFF7537B4u, 0}), "49596978 1C0532FA:FF7537B4");
    EXPECT_EQ(KeyText({kTypeTxmt, 1, 2, 3}), "49596978 00000001:00000002:00000003");
}

// Both index forms and the 1.0 header, plain and compressed resources, holes,
// an index before the resources and in another order than the file's.
TEST(PackageFileRead, EveryLayoutGivesTheSameResources) {
    const Bytes mesh = gmdc_fixtures::MeshResource("chair_tslocator_gmdc");
    // 21 characters 40 times make 840 bytes. The repetition matters, because the test later
    // requires each compressed entry to be stored in fewer bytes than it unpacks to.
    const Bytes material = Repeated("stdMatDiffCoef 1,1,1 ", 40);
    const Bytes plain = Text("a plain resource");
    // The three keys have resource words other than zero, so a 24-byte index has to bring them
    // back while a 20-byte one loses them.
    const ResourceKey meshKey{kTypeGmdc, kGroupGlobal, 0xFF000001u, 0x11u};
    const ResourceKey materialKey{kTypeTxmt, kGroupGlobal, 0xFF000002u, 0x22u};
    const ResourceKey plainKey{kTypeTxtr, 0x1C050000u, 0xFF000003u, 0x33u};
    const struct {
        const char* what;
        bool wide;
        uint32_t minor;
        bool holes, indexFirst, reverse;
    } layouts[] = {
        {"24-byte index", true, 1, false, false, false},
        {"20-byte index", false, 1, false, false, false},
        {"20-byte index of a 1.0 file", false, 0, false, false, false},
        {"holes", true, 1, true, false, false},
        {"index first, reversed", true, 2, false, true, true},
        {"20-byte, holes, reversed", false, 1, true, false, true},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.what);
        // Each layout gets a builder of its own. The calls to Hole are placed between the calls
        // that add resources, so that gaps fall before, between and after them.
        PackageBuilder builder(layout.wide);
        builder.Minor(layout.minor);
        if (layout.indexFirst)
            builder.IndexFirst();
        if (layout.reverse)
            builder.ReverseIndex();
        if (layout.holes)
            builder.Hole(17);
        builder.AddCompressed(meshKey, mesh);
        if (layout.holes)
            builder.Hole(40);
        builder.AddCompressed(materialKey, material).Add(plainKey, plain);
        if (layout.holes)
            builder.Hole(8);
        const PackageFile file = ReadOk(builder.Build());
        EXPECT_EQ(file.wideIndex(), layout.wide);
        // Holes, a reversed index and an index ahead of the resources are all regular layouts, so
        // none of them may raise a warning.
        EXPECT_TRUE(file.warnings().empty()) << Joined(file.warnings());
        ASSERT_EQ(file.entries().size(), 4u); // with the directory
        const struct {
            ResourceKey key;
            const Bytes* bytes;
            bool compressed;
        } expected[] = {
            {meshKey, &mesh, true}, {materialKey, &material, true}, {plainKey, &plain, false}};
        for (const auto& e : expected) {
            // The key is copied so that it can be changed. A 20-byte entry has no resource word
            // and reads back with zero there, so the comparison with entry.key below would fail
            // for 0x11 unless the word is cleared first.
            ResourceKey key = e.key;
            if (!layout.wide)
                key.resource = 0;
            // Find gives positions in entries(), so the loop does not depend on the order of the
            // index, which some layouts reverse.
            const std::vector<size_t> found = file.Find(key);
            ASSERT_EQ(found.size(), 1u) << KeyText(key);
            const IndexEntry& entry = file.entries()[found[0]];
            EXPECT_EQ(entry.key, key);
            EXPECT_EQ(entry.compressed, e.compressed);
            // The uncompressed size is filled in for plain entries too, where it equals the stored
            // size. Code using it need not ask first whether the entry is compressed.
            EXPECT_EQ(entry.uncompressedSize, e.bytes->size());
            EXPECT_EQ(file.Stored(found[0]).value().size(), entry.size);
            if (e.compressed) {
                // Without this, a fixture that was merely marked as compressed but saved no space
                // could go unnoticed.
                EXPECT_LT(entry.size, e.bytes->size());
            }
            const auto resource = file.Resource(found[0]);
            ASSERT_TRUE(resource.ok()) << resource.message();
            EXPECT_EQ(resource.value(), *e.bytes);
        }
    }
}

TEST(PackageFileRead, FindInA20ByteIndexIgnoresTheResourceWord) {
    const PackageFile file =
        ReadOk(PackageBuilder(false).Add({kTypeTxmt, 1, 2, 0}, Text("m")).Build());
    // The index has no resource word to compare, so a query with 0x1234 still matches. The next
    // line shows that the instance does count.
    EXPECT_EQ(file.Find({kTypeTxmt, 1, 2, 0x1234}).size(), 1u);
    EXPECT_TRUE(file.Find({kTypeTxmt, 1, 3, 0}).empty());
    const PackageFile wide =
        ReadOk(PackageBuilder(true).Add({kTypeTxmt, 1, 2, 7}, Text("m")).Build());
    // In a 24-byte index zero is a value like others and no wildcard: a query with 0 does not find
    // the entry stored with 7.
    EXPECT_TRUE(wide.Find({kTypeTxmt, 1, 2, 0}).empty());
    EXPECT_EQ(wide.Find({kTypeTxmt, 1, 2, 7}).size(), 1u);
}

// Duplicate keys are all kept; compression is decided per copy: a plain copy
// shares the listed key of a compressed one.
TEST(PackageFileRead, DuplicateKeysKeptAndCompressionDecidedPerCopy) {
    // The resource word is zero so that one key serves for both index forms.
    const ResourceKey key{kTypeGmdc, kGroupGlobal, 0xFF00AAAAu, 0};
    // The copies differ in length, 330 and 550 bytes for the two compressed ones. The directory
    // thus lists one key with two sizes, and the reader has to accept that without a warning.
    const Bytes first = Repeated("first copy ", 30), second = Text("second copy, plain"),
                third = Repeated("third copy ", 50);
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "24-byte" : "20-byte");
        const PackageFile file = ReadOk(PackageBuilder(wide)
                                            .AddCompressed(key, first)
                                            .Add(key, second)
                                            .AddCompressed(key, third)
                                            .Build());
        EXPECT_TRUE(file.warnings().empty()) << Joined(file.warnings());
        const std::vector<size_t> found = file.Find(key);
        ASSERT_EQ(found.size(), 3u);
        const Bytes* expected[] = {&first, &second, &third};
        // Find returns the copies in the order they were added, which is what lets position 1
        // stand for the plain one.
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(file.entries()[found[i]].compressed, i != 1);
            const auto resource = file.Resource(found[i]);
            ASSERT_TRUE(resource.ok()) << resource.message();
            EXPECT_EQ(resource.value(), *expected[i]);
        }
    }
}

// An entry counts as compressed when two things agree: the directory lists its key and its bytes
// begin with a QFS head. Each of the two entries here meets one of these conditions and must be
// handed out unchanged.
TEST(PackageFileRead, AQfsHeadAloneOrAListingAloneIsNotCompressed) {
    // The temporary from Text lives until the end of this statement, so its data() pointer is
    // valid for the whole call. The 12 is the length of the text.
    const Bytes record = gmdc_package::QfsEncode(Text("abcdabcdabcd").data(), 12).value();
    const ResourceKey unlisted{kTypeTxtr, 1, 1, 0}, listedPlain{kTypeTxtr, 1, 2, 0};
    // AddStored puts the bytes in as they are. The further arguments list the key in the directory
    // with a size, here 5 for the five letters of "plain", so the listing itself is consistent and
    // just the head is lacking.
    const PackageFile file = ReadOk(PackageBuilder()
                                        .AddStored(unlisted, record) // head, not listed
                                        .AddStored(listedPlain, Text("plain"), true, 5)
                                        .Build());
    for (const ResourceKey& key : {unlisted, listedPlain}) {
        const size_t i = file.Find(key).at(0);
        EXPECT_FALSE(file.entries()[i].compressed);
        // Resource must equal Stored for both. For the unlisted entry this means that the valid
        // QFS record comes back still encoded.
        EXPECT_EQ(file.Resource(i).value(), file.Stored(i).value());
    }
}

// Files in a folder of their own, removed at the end.
class PackageFolder {
  public:
    PackageFolder() {
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/gmdc-package-file-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            path_ = pattern;
    }
    ~PackageFolder() {
        // An empty path means that no folder was made, and then there is nothing to remove. The
        // single quotes in the command hold because the path comes from the pattern above, which
        // has no quote in it.
        if (!path_.empty())
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    // The path is returned even when writing fails; the failure is recorded and the test goes on.
    // Writing to a name again replaces the earlier contents, which the test of changed files uses
    // to start each case afresh.
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string path = path_ + "/" + name;
        EXPECT_TRUE(gmdc_fixtures::WriteBytes(path, bytes)) << path;
        return path;
    }
    const std::string& path() const { return path_; }

  private:
    // Stays empty when the folder could not be made, which the destructor tests for.
    std::string path_;
};

// A package with a large compressed resource, a plain one, duplicates, a
// hole and both index forms: opened from its file it reads as from its bytes,
// and holds only its index.
TEST(PackageFileOpen, ReadsAsFromItsBytesAndHoldsOnlyTheIndex) {
    Bytes large(1 << 20);
    // The first term repeats every 256 bytes and the second changes every 512, so neighbouring
    // blocks differ: byte 0 is 0 and byte 512 is 1. A read from a slightly wrong offset therefore
    // shows up in the comparison.
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<unsigned char>((i * 7) ^ (i >> 9));
    PackageFolder folder;
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "24-byte" : "20-byte");
        // Two entries share this key, one compressed and one plain. The resource word is zero for
        // the 20-byte form, which has no place for it.
        const ResourceKey twin{kTypeTxmt, 1, 2, wide ? 3u : 0u};
        const Bytes bytes = PackageBuilder(wide)
                                .Add({kTypeTxtr, 1, 1, 0}, large)
                                .Hole(33)
                                .AddCompressed(twin, Repeated("material ", 200))
                                .Add(twin, Text("a plain twin"))
                                .EntryOutside({kTypeLifo, 1, 9, 0})
                                .Build();
        const PackageFile fromBytes = ReadOk(bytes);
        const std::string path = folder.Write(wide ? "wide.package" : "narrow.package", bytes);
        const auto opened = PackageFile::Open(path);
        ASSERT_TRUE(opened.ok()) << opened.message();
        // This is a reference into opened, which must therefore outlive all uses of file below.
        const PackageFile& file = opened.value();
        EXPECT_EQ(file.wideIndex(), fromBytes.wideIndex());
        EXPECT_EQ(file.fileSize(), bytes.size());
        EXPECT_EQ(file.header(), Bytes(bytes.begin(), bytes.begin() + kPackageHeaderSize));
        // The single warning is for the entry that EntryOutside adds. That entry is left out of
        // entries(), in this reading as in the one from bytes.
        ASSERT_EQ(file.warnings().size(), 1u) << Joined(file.warnings());
        ASSERT_EQ(file.entries().size(), fromBytes.entries().size());
        for (size_t i = 0; i < file.entries().size(); ++i) {
            const IndexEntry &a = file.entries()[i], &b = fromBytes.entries()[i];
            EXPECT_EQ(a.key, b.key);
            EXPECT_EQ(a.offset, b.offset);
            EXPECT_EQ(a.size, b.size);
            EXPECT_EQ(a.compressed, b.compressed);
            EXPECT_EQ(a.uncompressedSize, b.uncompressedSize);
            const auto stored = file.Stored(i);
            ASSERT_TRUE(stored.ok()) << stored.message();
            EXPECT_EQ(stored.value(), fromBytes.Stored(i).value());
            const auto resource = file.Resource(i);
            ASSERT_TRUE(resource.ok()) << resource.message();
            EXPECT_EQ(resource.value(), fromBytes.Resource(i).value());
        }
        // The compressed twin was added second, and a hole makes no entry, so it is entry 1.
        // Checking it here makes sure that the comparisons above included a compressed entry;
        // equal flags alone would also hold if both readings had missed it.
        EXPECT_TRUE(file.entries()[1].compressed);
        // The first resource alone is 1 MiB, so a limit of 4096 bytes leaves no room for having
        // kept resource data. The package read from bytes holds all of them plus its index, hence
        // more than bytes.size().
        EXPECT_LT(file.heldBytes(), 4096u);
        EXPECT_GT(fromBytes.heldBytes(), bytes.size());
        EXPECT_EQ(file.Bytes(0, bytes.size()).value(), bytes);
        // Two bytes starting at the last one would reach one byte past the end. The request is
        // refused as a whole and not shortened to the byte that exists.
        EXPECT_FALSE(file.Bytes(bytes.size() - 1, 2).ok());
        // The entry count is the first position that is not valid, and it gives a failed result.
        EXPECT_FALSE(file.Stored(file.entries().size()).ok());

        // A whole-file copy (the backup an in-place replace keeps) is the file.
        const std::string copy = folder.path() + "/copy.package";
        ASSERT_TRUE(CopyPackageFile(file, copy).ok());
        EXPECT_EQ(gmdc_fixtures::ReadBytes(copy), bytes);
    }
    // What is no regular file is refused or read whole, never indexed lazily.
    const auto dir = PackageFile::Open(folder.path());
    ASSERT_FALSE(dir.ok());
    EXPECT_NE(dir.message().find("it is a folder"), std::string::npos) << dir.message();
}

// A file cut short, rewritten, replaced or removed after its index was read:
// every resource then asked for fails with a message naming it and what
// happened, and a copy of the package writes nothing.
TEST(PackageFileOpen, AFileChangedAfterOpeningFailsEachResourceClearly) {
    // Three resources, one of them compressed, give four entries with the directory. The first is
    // 300 bytes long, so behind a 96-byte header it ends at 396, just before the cut at 400 used
    // below.
    const Bytes bytes = PackageBuilder()
                            .Add({kTypeTxmt, 1, 1, 1}, Repeated("first ", 50))
                            .AddCompressed({kTypeGmdc, 1, 2, 2}, Repeated("mesh ", 400))
                            .Add({kTypeTxtr, 1, 3, 3}, Repeated("last ", 500))
                            .Build();
    const struct {
        const char* what;
        // A plain function pointer is enough since the lambdas capture nothing. They return void
        // because a failing ASSERT leaves its function with a bare return; it ends the lambda
        // alone, not the test.
        void (*change)(const std::string& path, const Bytes& bytes);
        const char* message;
    } cases[] = {
        {"cut short after its first resource",
         [](const std::string& path, const Bytes&) { ASSERT_EQ(truncate(path.c_str(), 400), 0); },
         "the file was cut short since it was opened (400 bytes"},
        {"cut to nothing",
         [](const std::string& path, const Bytes&) { ASSERT_EQ(truncate(path.c_str(), 0), 0); },
         "cut short"},
        {"rewritten in place at the same size",
         [](const std::string& path, const Bytes& b) {
             Bytes other = b;
             // Position 200 lies in the first resource and not in the header or index, and the
             // file's size stays the same. Neither the size nor the index can thus show the
             // change.
             other[200] ^= 0xFF;
             ASSERT_TRUE(gmdc_fixtures::WriteBytes(path, other));
             // The access time is left alone and the modification time is set to a fixed moment
             // long past, 1,000,000,000 seconds after the epoch. It then differs from the time
             // seen at opening even if both writes fall within one tick of the file system's
             // clock.
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         },
         "the file changed since its index was read"},
        {"replaced by another package",
         [](const std::string& path, const Bytes& b) {
             // The new file has the same bytes and size as the old one and takes its name by a
             // rename. The reader must notice that another file now stands at the path, since the
             // contents would not tell.
             const std::string other = path + ".new";
             ASSERT_TRUE(gmdc_fixtures::WriteBytes(other, b));
             ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
         },
         "the file changed since its index was read"},
        {"removed",
         [](const std::string& path, const Bytes&) { ASSERT_EQ(unlink(path.c_str()), 0); },
         "cannot open the file again"},
    };
    PackageFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, because the one before has cut, replaced or removed it.
        const std::string path = folder.Write("p.package", bytes);
        const auto opened = PackageFile::Open(path);
        ASSERT_TRUE(opened.ok()) << opened.message();
        const PackageFile& file = opened.value();
        c.change(path, bytes);
        // The index was read at opening, so the entries are still there after the file has
        // changed. All four must then fail, even the first resource in the 400-byte case, whose
        // own bytes are still complete.
        ASSERT_EQ(file.entries().size(), 4u);
        for (size_t i = 0; i < file.entries().size(); ++i) {
            const std::string key = KeyText(file.entries()[i].key);
            // Both reads are done before the body runs, and both must fail in the same way: the
            // stored bytes are no more to be had than the unpacked ones.
            for (const auto& read : {file.Stored(i), file.Resource(i)}) {
                ASSERT_FALSE(read.ok()) << key;
                EXPECT_NE(read.message().find(path + ": resource " + key + " cannot be read: "),
                          std::string::npos)
                    << read.message();
                EXPECT_NE(read.message().find(c.message), std::string::npos) << read.message();
            }
        }
        // The target already holds three bytes, so a copy that emptied or partly wrote it before
        // noticing the change would be caught.
        const std::string copy = folder.Write("copy.package", Bytes{1, 2, 3});
        EXPECT_FALSE(CopyPackageFile(file, copy).ok());
        EXPECT_EQ(gmdc_fixtures::ReadBytes(copy), (Bytes{1, 2, 3}));
        // Read again, the file as it now is reads (or is refused) afresh.
        (void)PackageFile::Open(path);
    }
}

// A damaged compressed resource fails alone, naming its key; an entry outside
// the file is left out with a warning; the rest reads.
TEST(PackageFileRead, DamagedEntriesFailAloneAndTheRestReads) {
    const Bytes good = Repeated("good ", 40);
    Bytes damaged = gmdc_package::QfsEncode(good.data(), good.size()).value();
    // Only the end is cut. The QFS head still stands and still says 200 bytes, in agreement with
    // the directory, so the entry counts as compressed and the damage comes to light when it is
    // unpacked.
    damaged.resize(damaged.size() - 3); // the stream ends early
    const ResourceKey goodKey{kTypeTxmt, kGroupGlobal, 0xFF000010u, 0};
    const ResourceKey damagedKey{kTypeGmdc, kGroupGlobal, 0xFF000011u, 0};
    const ResourceKey outsideKey{kTypeTxtr, kGroupGlobal, 0xFF000012u, 0};
    const PackageFile file = ReadOk(PackageBuilder()
                                        .AddStored(damagedKey, damaged, true, 200)
                                        .AddCompressed(goodKey, good)
                                        .EntryOutside(outsideKey)
                                        .Build());
    // One warning, for the outside entry. The damaged resource raises none on reading the index;
    // its error comes from asking for it.
    ASSERT_EQ(file.warnings().size(), 1u) << Joined(file.warnings());
    EXPECT_NE(file.warnings()[0].find(KeyText(outsideKey) + " (offset"), std::string::npos)
        << file.warnings()[0];
    EXPECT_NE(file.warnings()[0].find("outside the file"), std::string::npos);
    EXPECT_TRUE(file.Find(outsideKey).empty());
    // at(0) throws if the key was not found, which fails the test instead of reading past an empty
    // vector.
    const auto bad = file.Resource(file.Find(damagedKey).at(0));
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(
        bad.message().find("fixture.package: resource " + KeyText(damagedKey) + " is damaged"),
        std::string::npos)
        << bad.message();
    const auto fine = file.Resource(file.Find(goodKey).at(0));
    ASSERT_TRUE(fine.ok()) << fine.message();
    EXPECT_EQ(fine.value(), good);
}

TEST(PackageFileRead, TheIndexSizeSettlesTheEntrySize) {
    // The header says 20-byte entries, the index size fits only 24-byte ones.
    Bytes bytes = PackageBuilder(true).Add({kTypeTxmt, 1, 2, 3}, Text("m")).Build();
    // Byte 60 is the low byte of the little-endian header word that tells the entry form. The
    // index itself is untouched: its size is still the entry count times 24, which cannot equal
    // the count times 20.
    bytes[60] = 1;
    const PackageFile file = ReadOk(bytes);
    EXPECT_TRUE(file.wideIndex());
    ASSERT_EQ(file.warnings().size(), 1u);
    EXPECT_EQ(file.Find({kTypeTxmt, 1, 2, 3}).size(), 1u);
}

TEST(PackageFileRead, DirectorySizeDisagreeingWithTheHeadIsReported) {
    // Three letters 30 times make 90 bytes, while the directory entry below claims 91. The size in
    // the record's own head wins, the difference becomes a warning, and the resource still
    // unpacks.
    const Bytes body = Repeated("xyz", 30);
    const Bytes record = gmdc_package::QfsEncode(body.data(), body.size()).value();
    const PackageFile file =
        ReadOk(PackageBuilder().AddStored({kTypeGmdc, 1, 1, 0}, record, true, 91).Build());
    ASSERT_EQ(file.warnings().size(), 1u);
    EXPECT_NE(file.warnings()[0].find("the directory's size differs"), std::string::npos);
    EXPECT_EQ(file.entries()[0].uncompressedSize, 90u);
    EXPECT_EQ(file.Resource(0).value(), body);
}

// Writes v with its lowest byte first, as the header stores its words: 2 becomes 02 00 00 00.
// There is no bounds check, so at + 4 must not exceed the size of b.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

TEST(PackageFileRead, RefusesWhatIsNoPackageOfThisGame) {
    const Bytes good = PackageBuilder().Add({kTypeTxmt, 1, 2, 3}, Text("m")).Build();
    // One byte short of the 96-byte header.
    Bytes shortFile(good.begin(), good.begin() + 95);
    Bytes magic = good;
    magic[0] = 'X';
    Bytes version2 = good;
    // Only the major version at offset 4 is changed. The minor version stays as the builder set
    // it, which is why the expected message says 2.1.
    Put32(version2, 4, 2);
    Bytes indexOutside = good;
    // The index would begin inside the file, ten bytes before its end, but even one entry of 20
    // bytes runs past it. Checking the start alone would not be enough.
    Put32(indexOutside, 40, static_cast<uint32_t>(good.size() - 10));
    Bytes hugeCount = good;
    // 0x10000000 entries of 24 bytes make 0x180000000, which does not fit in 32 bits; the size
    // word therefore gets 0x80000000. A reader that multiplied in 32 bits would find count and
    // size in agreement, so the index must also be held against the file's real size.
    Put32(hugeCount, 36, 0x10000000u);
    Put32(hugeCount, 44, 0x10000000u * 24u);
    const struct {
        const char* what;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"shorter than a header", shortFile, "fewer than a package header"},
        {"no magic", magic, "no DBPF magic"},
        {"another game's version", version2, "version 2.1 package"},
        {"index outside the file", indexOutside, "lies outside the file"},
        {"an index count beyond the file", hugeCount, "lies outside the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = PackageFile::Read(c.bytes, "bad.package");
        ASSERT_FALSE(read.ok());
        EXPECT_NE(read.message().find(c.message), std::string::npos) << read.message();
        // rfind with position 0 tries the match at the start alone, so this asks whether the
        // message begins with the file's name.
        EXPECT_EQ(read.message().rfind("bad.package: ", 0), 0u) << read.message();
    }
    EXPECT_FALSE(PackageFile::Open("/nonexistent/folder/x.package").ok());
}

// An index count of zero is a valid package and not damage: the read succeeds and raises no
// warning.
TEST(PackageFileRead, AnEmptyPackageHasNoEntries) {
    const PackageFile file = ReadOk(PackageBuilder().Build());
    EXPECT_TRUE(file.entries().empty());
    EXPECT_TRUE(file.warnings().empty());
}

// Every truncation and byte change of a small package with a directory and a
// compressed entry: read or refused, every entry's bytes read or refused,
// never outside the buffer (the sanitizers watch).
TEST(PackageFileRead, EveryTruncationAndByteChangeIsSafe) {
    const Bytes good = PackageBuilder()
                           .AddCompressed({kTypeGmdc, 1, 1, 1}, Repeated("mesh ", 20))
                           .Add({kTypeTxmt, 1, 2, 2}, Text("material"))
                           .Hole(4)
                           .Build();
    // There are no expectations on the results, since a changed byte may leave the package
    // readable or not. What counts is that each call returns, so both ways of getting at an
    // entry's bytes are tried.
    auto exercise = [](const Bytes& bytes) {
        const auto read = PackageFile::Read(bytes, "x");
        if (!read.ok())
            return;
        for (size_t i = 0; i < read.value().entries().size(); ++i) {
            (void)read.value().Stored(i);
            (void)read.value().Resource(i);
        }
    };
    // The end is included, so the undamaged package runs through as well. Each prefix is copied
    // into a vector of exactly its own length, so reading past the cut leaves the vector and does
    // not quietly hit the rest of the good bytes.
    for (size_t cut = 0; cut <= good.size(); ++cut)
        exercise(Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
    for (size_t at = 0; at < good.size(); ++at)
        for (int value : {0x00, 0x01, 0x7F, 0xFF}) {
            // A fresh copy each time keeps the changes apart, so just one byte differs from the
            // good package. Where the byte already had the value, the run is merely one more on
            // the good package.
            Bytes changed = good;
            changed[at] = static_cast<unsigned char>(value);
            exercise(changed);
        }
}

} // namespace
