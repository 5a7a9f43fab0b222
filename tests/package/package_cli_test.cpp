// gmdc-host's package commands: the arguments of all five, and extract and
// replace run as a user runs them, on fixture packages, through the real
// plug-ins.
#include "mesh_lookup.h"
#include "package_builder.h"
#include "package_cli.h"
#include "package_file.h"
#include "program_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace gmdc_package;
using gmdc_fixtures::Bytes;
using gmdc_fixtures::MeshResource;
using gmdc_fixtures::PackageBuilder;
using gmdc_host::PackageCommand;
using gmdc_host::ReplaceForm;

using Args = std::vector<std::string>;

// A convert counts as a package command only when the file it converts is a package, with the
// ending matched in either case. In the --mesh x.package row that name is an option's value and
// the file is a.5gd, so the answer is false. Adding --help also makes it false.
TEST(PackageArguments, WhichCommandsArePackageCommands) {
    const struct {
        Args args;
        bool package;
    } cases[] = {
        {{"list", "a.package"}, true},
        {{"extract", "a.package", "o.5gd"}, true},
        {{"replace", "a.package", "in.glb", "--in-place"}, true},
        {{"check", "a.package"}, true},
        {{"convert", "a.PACKAGE", "out.glb"}, true},
        {{"convert", "--blend", "no", "a.package", "out/"}, true},
        {{"convert", "--mesh", "x.package", "a.5gd", "out.glb"}, false},
        {{"convert", "a.5gd", "out.glb"}, false},
        {{"import", "a.package"}, false},
        {{"list", "a.package", "--help"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        EXPECT_EQ(gmdc_host::IsPackageCommand(c.args), c.package) << joined;
    }
}

// Options may stand before, between or after the file names. Repeated --search values and packages
// both keep their command-line order, which later decides which package wins.
TEST(PackageArguments, ParsesEveryCommandAndItsOptions) {
    {
        const auto o =
            gmdc_host::ParsePackageArguments({"list", "a.package", "--search", "dl", "b.package",
                                              "--search", "game", "--json", "l.json"});
        ASSERT_TRUE(o.ok()) << o.message();
        EXPECT_EQ(o.value().command, PackageCommand::List);
        EXPECT_EQ(o.value().packages, (Args{"a.package", "b.package"}));
        EXPECT_EQ(o.value().search, (Args{"dl", "game"}));
        EXPECT_EQ(o.value().json, "l.json");
    }
    {
        const auto o =
            gmdc_host::ParsePackageArguments({"convert", "a.package", "out/", "--mesh", "chair",
                                              "--blend", "no", "--plugin-dir", "p"});
        ASSERT_TRUE(o.ok()) << o.message();
        EXPECT_EQ(o.value().command, PackageCommand::Convert);
        EXPECT_EQ(o.value().output, "out/");
        EXPECT_EQ(o.value().mesh, "chair");
        EXPECT_FALSE(o.value().base.blend);
        EXPECT_EQ(o.value().base.pluginDir, "p");
    }
    {
        const auto o = gmdc_host::ParsePackageArguments({"extract", "a.package", "o.5gd"});
        ASSERT_TRUE(o.ok()) << o.message();
        EXPECT_EQ(o.value().command, PackageCommand::Extract);
        // Leaving out --mesh is no usage error: whether the package holds one mesh or several is
        // known only once it has been read.
        EXPECT_EQ(o.value().mesh, "");
    }
    const struct {
        Args args;
        ReplaceForm form;
        std::string output;
    } forms[] = {
        {{"replace", "a.package", "--mesh", "m", "in.5gd", "--out", "n.package"},
         ReplaceForm::Copy,
         "n.package"},
        {{"replace", "a.package", "in.glb", "--override", "o.package", "--force", "--compress"},
         ReplaceForm::Override,
         "o.package"},
        {{"replace", "a.package", "in.glb", "--in-place", "--blend", "yes", "--search", "dl"},
         ReplaceForm::InPlace,
         ""},
    };
    for (const auto& f : forms) {
        const auto o = gmdc_host::ParsePackageArguments(f.args);
        ASSERT_TRUE(o.ok()) << o.message();
        EXPECT_EQ(o.value().command, PackageCommand::Replace);
        EXPECT_EQ(o.value().form, f.form);
        EXPECT_EQ(o.value().output, f.output);
        EXPECT_EQ(o.value().packages, (Args{"a.package"}));
        // The input is the second file name, wherever the options put it. In the first row args[2]
        // is --mesh and its value m is at 3, so in.5gd is at 4; in the other rows the input is at
        // 2.
        EXPECT_EQ(o.value().input, f.args[f.args[2] == "--mesh" ? 4 : 2]);
        EXPECT_EQ(o.value().base.input, o.value().input);
    }
    // The loop has already asserted that this same command line parses, and a failed ASSERT leaves
    // the test, so value() can be read here without another check.
    const auto flags = gmdc_host::ParsePackageArguments(
        {"replace", "a.package", "in.glb", "--override", "o.package", "--force", "--compress"});
    EXPECT_TRUE(flags.value().force);
    EXPECT_TRUE(flags.value().compress);
}

// The rows cover a wrong number of files, options of another command, a missing or empty value, an
// option given twice, a bad value and an empty file name. Each message is matched as a part of the
// whole text.
TEST(PackageArguments, UsageErrorsSayWhatIsWrong) {
    const struct {
        Args args;
        const char* message;
    } cases[] = {
        {{"list"}, "list takes one or more packages, not none"},
        {{"check", "--search", "x"}, "check takes one or more packages"},
        {{"extract", "a.package"}, "extract takes a package and an output, not 1 files"},
        {{"convert", "a.package", "b", "c"}, "convert takes a package and an output, not 3"},
        {{"replace", "a.package", "in.5gd"}, "replace takes one of --out"},
        {{"replace", "a.package", "in.5gd", "--out", "x", "--in-place"}, "not several"},
        {{"replace", "a.package", "--out", "x"}, "replace takes a package and a container"},
        {{"list", "a.package", "--mesh", "m"}, "--mesh is not an option of list"},
        {{"extract", "a.package", "o", "--search", "s"}, "--search is not an option of extract"},
        {{"check", "a.package", "--json", "j"}, "--json is not an option of check"},
        {{"replace", "a.package", "i", "--in-place", "--json", "j"},
         "--json is not an option of replace"},
        {{"list", "a.package", "--json"}, "--json needs a value"},
        {{"list", "a.package", "--json", ""}, "--json needs a value"},
        {{"extract", "a.package", "o", "--mesh", "a", "--mesh", "b"}, "--mesh given twice"},
        {{"convert", "a.package", "o", "--blend", "maybe"}, "--blend takes yes or no"},
        {{"list", "a.package", "--bogus"}, "unknown option --bogus"},
        {{"list", ""}, "an empty file name"},
    };
    for (const auto& c : cases) {
        const auto o = gmdc_host::ParsePackageArguments(c.args);
        ASSERT_FALSE(o.ok()) << c.message;
        EXPECT_NE(o.message().find(c.message), std::string::npos) << o.message();
    }
}

// --- gmdc-host run on fixture packages ----------------------------------

using Outcome = test_support::ProgramOutcome;
using test_support::ShellQuote;

// False for a missing path and also for one that stat cannot reach, so a test that expects a file
// to be absent must look in a folder it may search.
bool Exists(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

const ResourceKey kChair{kTypeGmdc, 0x1C050000u, 0xFF00C4A1u, 0x1234};
const ResourceKey kLamp{kTypeGmdc, kGroupGlobal, 0xFF001A3Bu, 0x5678};
const ResourceKey kMaterial{kTypeTxmt, kGroupGlobal, 0xFF0000A2u, 0xA2};
// An array and not a pointer, because ExpectReplaced takes its length with sizeof. The program's
// messages show the name without the part up to the exclamation mark, but the stored container
// must keep it.
const char kChairName[] = "##0x1c050000!chair_tslocator_gmdc";

// Gives each test its own folder with a package and an edited mesh, and runs the real program on
// them. Tests judge a run by its exit status, its messages and the files it leaves, with original_
// as the reference for what must not change.
class PackageCommands : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array.
        char pattern[] = "/tmp/gmdc-package-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        Bytes material;
        for (int i = 0; i < 40; ++i)
            material.insert(material.end(), {'m', 'a', 't', ' '});
        // The chair is stored compressed and the lamp plain, so extract meets both. The material
        // is stored twice under one key, once each way, so that a copy which drops or merges
        // duplicates is caught. With two meshes, a command needs --mesh to choose.
        original_ = PackageBuilder()
                        .AddCompressed(kChair, MeshResource(kChairName))
                        .Hole(16)
                        .AddCompressed(kMaterial, material)
                        .Add(kMaterial, {'p', 'l', 'a', 'i', 'n'})
                        .Add(kLamp, MeshResource("lamp_body_gmdc", {"shade"}))
                        .Build();
        package_ = Path("objects.package");
        ASSERT_TRUE(gmdc_fixtures::WriteBytes(package_, original_));
        // The edit: a mesh of three groups under another name.
        input_ = Path("edited.5gd");
        ASSERT_TRUE(
            gmdc_fixtures::WriteBytes(input_, MeshResource("x_tslocator_gmdc", {"a", "b", "c"})));
    }
    // The folder must be writable before the removal, since rm can delete entries only from a
    // folder it may write to. Folders that a test locks further down are not reopened here.
    void TearDown() override {
        chmod(dir_.c_str(), 0755);
        std::system(("rm -rf " + ShellQuote(dir_)).c_str());
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    Outcome Run(const Args& args) const { return test_support::RunProgram(GMDC_HOST, args); }

    // The container the plug-ins write for the edit, as convert writes it.
    Bytes Converted(const std::string& name) const {
        const std::string out = Path(name);
        const Outcome o = Run({"convert", input_, out});
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to
        // return Bytes.
        EXPECT_EQ(o.status, 0) << o.err;
        return gmdc_fixtures::ReadBytes(out);
    }

    std::string dir_, package_, input_;
    Bytes original_;
};

// Resource gives the content after decompression, so a match for the chair shows that extract did
// not just copy the stored, compressed form.
TEST_F(PackageCommands, ExtractWritesTheStoredMeshDecompressed) {
    const PackageFile package = PackageFile::Read(original_, "p").value();
    const struct {
        const char* mesh;
        ResourceKey key;
    } cases[] = {
        {"chair_tslocator", kChair}, {"1C0532FA:FF001A3B", kLamp}, {"lamp_body_gmdc", kLamp}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mesh);
        // All three cases write to the same file without --force: extract replaces an earlier
        // result, while replace refuses an existing file unless it is forced.
        const std::string out = Path("out.5gd");
        const Outcome o = Run({"extract", package_, out, "--mesh", c.mesh});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(gmdc_fixtures::ReadBytes(out), package.Resource(package.Find(c.key)[0]).value());
        EXPECT_NE(o.out.find("extracted "), std::string::npos) << o.out;
    }
    const Outcome unknown = Run({"extract", package_, Path("none.5gd"), "--mesh", "sofa"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("its meshes: chair_tslocator_gmdc (1C050000:FF00C4A1), "
                               "lamp_body_gmdc (1C0532FA:FF001A3B)"),
              std::string::npos)
        << unknown.err;
    EXPECT_FALSE(Exists(Path("none.5gd")));
    const Outcome two = Run({"extract", package_, Path("none.5gd")});
    EXPECT_EQ(two.status, 2);
    EXPECT_NE(two.err.find("holds 2 meshes"), std::string::npos) << two.err;
}

// The replaced mesh: the exporter's container under the old key and name.
void ExpectReplaced(const PackageFile& after, const Bytes& converted) {
    // Exactly one hit means the new mesh took the old one's place and was not added beside it.
    const std::vector<size_t> found = after.Find(kChair);
    ASSERT_EQ(found.size(), 1u);
    const Bytes mesh = after.Resource(found[0]).value();
    EXPECT_EQ(ContainerResourceName(mesh).value(), kChairName);
    // Past the name, the bytes are the ones the exporter wrote.
    const size_t convertedTail = 67 + 1 + converted[67];
    // The byte at 67 is used as the length of the name, and the name follows it. kChairName has 33
    // characters (sizeof gives 34 with the closing zero), so the rest of this mesh starts at 67 +
    // 1 + 33 = 101. The converted container has another name, so its own length byte gives its
    // start.
    const size_t meshTail = 67 + 1 + sizeof kChairName - 1;
    ASSERT_GT(mesh.size(), meshTail);
    EXPECT_EQ(Bytes(mesh.begin() + static_cast<long>(meshTail), mesh.end()),
              Bytes(converted.begin() + static_cast<long>(convertedTail), converted.end()));
}

TEST_F(PackageCommands, ReplaceOutWritesACopyWithTheMeshReplaced) {
    const Bytes converted = Converted("plain.5gd");
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        const std::string out = Path(compress ? "c.package" : "p.package");
        Args args = {"replace", package_, "--mesh", "chair_tslocator_gmdc", input_, "--out", out};
        if (compress)
            args.push_back("--compress");
        const Outcome o = Run(args);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find("replaced chair_tslocator_gmdc (1C050000:FF00C4A1) in " + out),
                  std::string::npos)
            << o.out;
        const PackageFile before = PackageFile::Read(original_, "before").value();
        const PackageFile after = PackageFile::Read(gmdc_fixtures::ReadBytes(out), "after").value();
        ExpectReplaced(after, converted);
        // The chair was stored compressed in the source package, so the plain run shows that
        // --compress decides this and not how the old mesh was stored.
        EXPECT_EQ(after.entries()[after.Find(kChair)[0]].compressed, compress);
        // Every other resource as it was stored.
        for (const ResourceKey& key : {kMaterial, kLamp}) {
            // Stored gives the bytes as they lie in the package, so a resource that was unpacked
            // and packed again differently would fail. The material has two entries under its key,
            // and pairing them by k also requires their order to be kept.
            const std::vector<size_t> b = before.Find(key), a = after.Find(key);
            ASSERT_EQ(a.size(), b.size());
            for (size_t k = 0; k < a.size(); ++k)
                EXPECT_EQ(after.Stored(a[k]).value(), before.Stored(b[k]).value());
        }
        EXPECT_EQ(gmdc_fixtures::ReadBytes(package_), original_);
        // The result reads back: extract gives the new mesh.
        const Outcome x = Run({"extract", out, Path("x.5gd"), "--mesh", "chair_tslocator"});
        ASSERT_EQ(x.status, 0) << x.err;
        EXPECT_EQ(gmdc_fixtures::ReadBytes(Path("x.5gd")),
                  after.Resource(after.Find(kChair)[0]).value());
    }
}

// Here the input is a glTF made from the same edit, and the mesh is chosen by its key. An override
// package holds the replaced mesh alone, and it must carry the chair's own key and full name to
// stand in for it.
TEST_F(PackageCommands, ReplaceFromGltfAndAsAnOverride) {
    const std::string gltf = Path("edited.glb");
    ASSERT_EQ(Run({"convert", input_, gltf}).status, 0);
    const std::string out = Path("override.package");
    const Outcome o =
        Run({"replace", package_, "--mesh", "1C050000:FF00C4A1", gltf, "--override", out});
    ASSERT_EQ(o.status, 0) << o.err;
    const PackageFile after = PackageFile::Read(gmdc_fixtures::ReadBytes(out), "after").value();
    ASSERT_EQ(after.entries().size(), 1u);
    EXPECT_EQ(after.entries()[0].key, kChair);
    EXPECT_EQ(ContainerResourceName(after.Resource(0).value()).value(), kChairName);
}

// Each run keeps the package as it was under the next free number and overwrites no earlier
// backup: bak1 is the original and bak2 the state between the two runs, which is why that state is
// read before the second one.
TEST_F(PackageCommands, ReplaceInPlaceKeepsEveryEarlierPackageAsABackup) {
    const Outcome first =
        Run({"replace", package_, "--mesh", "chair_tslocator", input_, "--in-place"});
    ASSERT_EQ(first.status, 0) << first.err;
    const Bytes afterFirst = gmdc_fixtures::ReadBytes(package_);
    const Outcome second = Run({"replace", package_, "--mesh", "lamp_body", input_, "--in-place"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(gmdc_fixtures::ReadBytes(package_ + ".bak1"), original_);
    EXPECT_EQ(gmdc_fixtures::ReadBytes(package_ + ".bak2"), afterFirst);
    EXPECT_FALSE(Exists(package_ + ".bak3"));
    const PackageFile now = PackageFile::Read(gmdc_fixtures::ReadBytes(package_), "now").value();
    EXPECT_EQ(ContainerResourceName(now.Resource(now.Find(kLamp)[0]).value()).value(),
              "lamp_body_gmdc");
    EXPECT_NE(second.out.find("kept " + package_ + " as " + package_ + ".bak2"), std::string::npos);
}

// Runs one failing command after another on the same files, so each must leave them fit for the
// next. Status 1 marks the refused export, and 2 the other failures in the table.
TEST_F(PackageCommands, ReplaceThatCannotFinishWritesNothing) {
    // A plug-in folder whose exporter refuses a mesh named "fail".
    const std::string plugins = Path("plugins");
    ASSERT_EQ(mkdir(plugins.c_str(), 0755), 0);
    // Only the exporter is swapped for the fake one, under the name vorsave.so, so the input still
    // loads and the run fails at the export. The && makes a failed first copy fail the whole
    // command.
    ASSERT_EQ(std::system(("cp " + ShellQuote(VORLOAD) + " " + ShellQuote(plugins + "/vorload.so") +
                           " && cp " + ShellQuote(FAKE_EXPORTER) + " " +
                           ShellQuote(plugins + "/vorsave.so"))
                              .c_str()),
              0);
    const std::string failing = Path("fail.5gd");
    ASSERT_TRUE(gmdc_fixtures::WriteBytes(failing, MeshResource("f_tslocator_gmdc", {"fail"})));
    const std::string existing = Path("existing.package");
    ASSERT_TRUE(gmdc_fixtures::WriteBytes(existing, {'o', 'l', 'd'}));
    const std::string locked = Path("locked");
    // Mode 0555 lets the test look into the folder but create nothing in it. The folder stays
    // empty, so clean-up can remove it without changing the mode back.
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    const struct {
        const char* what;
        Args args;
        int status;
        const char* message;
        // A file that must not exist after the run, or empty where there is none to look for. For
        // the in-place row and the row with the package as --out it is the first backup, which
        // would show that the replacement had begun.
        std::string output;
    } cases[] = {
        {"a refused export",
         {"replace", package_, "--mesh", "chair_tslocator", failing, "--out", Path("n1.package"),
          "--plugin-dir", plugins},
         1,
         "the export was refused: nothing was written",
         Path("n1.package")},
        {"an unknown mesh",
         {"replace", package_, "--mesh", "sofa", input_, "--out", Path("n2.package")},
         2,
         "its meshes: chair_tslocator_gmdc",
         Path("n2.package")},
        {"two meshes and no --mesh",
         {"replace", package_, input_, "--in-place"},
         2,
         "holds 2 meshes",
         package_ + ".bak1"},
        {"an existing output",
         {"replace", package_, "--mesh", "chair_tslocator", input_, "--out", existing},
         2,
         "exists: give --force to replace it",
         ""},
        {"a missing folder",
         {"replace", package_, "--mesh", "chair_tslocator", input_, "--out",
          Path("no/such.package")},
         2,
         "cannot open",
         Path("no/such.package")},
        {"the package itself as --out",
         {"replace", package_, "--mesh", "chair_tslocator", input_, "--out", package_, "--force"},
         2,
         "is the package itself: --in-place replaces it after a backup",
         package_ + ".bak1"},
        {"extract over the package",
         {"extract", package_, package_, "--mesh", "chair_tslocator"},
         2,
         "is the package itself",
         ""},
        {"an unreadable input",
         {"replace", package_, "--mesh", "chair_tslocator", Path("absent.5gd"), "--out",
          Path("n3.package")},
         2,
         "cannot open",
         Path("n3.package")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One row passes --force with the package itself as --out and still gets status 2: --force
        // covers other existing files, not the source.
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        if (!c.output.empty()) {
            EXPECT_FALSE(Exists(c.output));
        }
        EXPECT_EQ(gmdc_fixtures::ReadBytes(package_), original_);
        EXPECT_EQ(gmdc_fixtures::ReadBytes(existing), (Bytes{'o', 'l', 'd'}));
    }
    // Runs after the loop because it overwrites the bytes that the loop compares.
    const Outcome forced = Run(
        {"replace", package_, "--mesh", "chair_tslocator", input_, "--out", existing, "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(PackageFile::Read(gmdc_fixtures::ReadBytes(existing), "e").ok());
    // Root may write whatever the mode bits say, so these checks mean something only for another
    // user.
    if (geteuid() != 0) {
        const Outcome o = Run({"replace", package_, "--mesh", "chair_tslocator", input_, "--out",
                               locked + "/n.package"});
        EXPECT_EQ(o.status, 2);
        EXPECT_FALSE(Exists(locked + "/n.package"));
        // In place in a folder that cannot be written: no backup, no change.
        const std::string lockedPackage = Path("ro/objects.package");
        // The folder starts out writable, as the package has to be put into it before 0555 closes
        // it.
        ASSERT_EQ(mkdir(Path("ro").c_str(), 0755), 0);
        ASSERT_TRUE(gmdc_fixtures::WriteBytes(lockedPackage, original_));
        ASSERT_EQ(chmod(Path("ro").c_str(), 0555), 0);
        const Outcome inPlace =
            Run({"replace", lockedPackage, "--mesh", "chair_tslocator", input_, "--in-place"});
        EXPECT_EQ(inPlace.status, 2);
        EXPECT_FALSE(Exists(lockedPackage + ".bak1"));
        EXPECT_EQ(gmdc_fixtures::ReadBytes(lockedPackage), original_);
        // This folder holds a file, and TearDown reopens only the top folder, so without this line
        // rm could not delete the package inside.
        chmod(Path("ro").c_str(), 0755);
    }
}

} // namespace
