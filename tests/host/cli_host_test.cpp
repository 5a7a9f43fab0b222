// gmdc-host as a user runs it, with the fake plug-ins in a folder of their own
// under the names of the real ones.
#include "model_host.h"
#include "model_json.h"
#include "model_ptr.h"
#include "program_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::ModelPtr;

using Outcome = test_support::ProgramOutcome;
using test_support::ShellQuote;

// Reads the whole file byte for byte. A file that cannot be opened gives an empty string, since
// the iterator of a failed stream already equals the end, so a comparison with expected text fails
// and does not crash.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Any failure of stat counts as absent, including a path whose parent folder does not exist. The
// tests use it mostly to show that a refused or stopped run left no output file behind.
bool Exists(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

// Gives each test its own temporary folder, with the plug-ins in a subfolder. The helpers write
// inputs there, start gmdc-host as a separate process and hand back its exit status, stdout and
// stderr, so no state passes between runs except through files.
class HostCommandLine : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array, and dir_
        // can be copied from it only after the call.
        char pattern[] = "/tmp/gmdc-host-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        plugins_ = dir_ + "/plugins";
        ASSERT_EQ(mkdir(plugins_.c_str(), 0755), 0);
        // The two copies are joined with && so that a failure of either gives a non-zero status
        // and stops the test here, not later as a puzzling "cannot load" from the host.
        ASSERT_EQ(
            std::system(("cp " + ShellQuote(FAKE_IMPORTER) + " " +
                         ShellQuote(plugins_ + "/vorload.so") + " && cp " +
                         ShellQuote(FAKE_EXPORTER) + " " + ShellQuote(plugins_ + "/vorsave.so"))
                            .c_str()),
            0);
    }
    void TearDown() override { std::system(("rm -rf " + ShellQuote(dir_)).c_str()); }

    // Joins the names as they are and creates nothing. A trailing slash survives, which the cases
    // for "folder/" and "out.5gd/" depend on.
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // The stream is a temporary, so it is flushed and closed at the end of its statement, before
    // the path is returned. That lets a call stand directly in an argument list and the host still
    // finds the full text.
    std::string Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
        return Path(name);
    }
    // Runs gmdc-host with these arguments and the fake plug-ins' folder.
    Outcome Run(std::vector<std::string> args, bool pluginDir = true) const {
        // The folder goes after the caller's arguments, on a copy of the list. Passing false
        // leaves the arguments exactly as given, for tests of usage errors and for the case that
        // names a plug-in folder of its own.
        if (pluginDir) {
            args.push_back("--plugin-dir");
            args.push_back(plugins_);
        }
        return test_support::RunProgram(GMDC_HOST, args);
    }

    // A model JSON with one mesh of this name.
    std::string ModelFile(const std::string& name, const std::string& meshName) const {
        // The mesh gets 2 vertices and 1 triangle and the model no bones. Later expectations such
        // as "body 2 1" and "2 vertices, 1 triangle" come from these counts, so a change here must
        // be made there too.
        ModelPtr model(msHost_CreateModel());
        // Adding a mesh returns its index, which is then turned into the pointer the setters need.
        msMesh* mesh = msModel_GetMeshAt(model.get(), msModel_AddMesh(model.get()));
        msMesh_SetName(mesh, meshName.c_str());
        msMesh_AddVertex(mesh);
        msMesh_AddVertex(mesh);
        msMesh_AddTriangle(mesh);
        const gmdc_host::Status written = gmdc_host::WriteModelJson(model.get(), Path(name));
        // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot be used in a
        // function that returns a string.
        EXPECT_TRUE(written.ok()) << written.message();
        return Path(name);
    }

    // The temporary folder of the test, removed with its contents in TearDown.
    std::string dir_;
    // The subfolder that holds the two plug-in copies. dir_ itself holds none, which one of the
    // failure cases uses.
    std::string plugins_;
};

TEST_F(HostCommandLine, ImportPrintsMessagesResultAndSummaryAndWritesTheModel) {
    // Each line drives one action of the fake importer. "ask" raises the yes/no box and adds a
    // mesh named after the answer, so "blend-yes" comes at index 0 ahead of "body", and "mesh body
    // 3 1" means 3 vertices and 1 triangle.
    const std::string script =
        Write("in.txt", "message hello world\nask\nmesh body 3 1\nbone root\nbone spine\n");
    const Outcome o = Run({"import", script, "--json", Path("out.json")});
    EXPECT_EQ(o.status, 0) << o.err;
    // The whole of stdout is compared, which fixes the order: the messages as they came, then the
    // result, then the summary. Line breaks inside a message appear as the characters \r\n, so
    // each message stays on one line.
    EXPECT_EQ(o.out, "message: Fake Plug-in: hello world\\r\\nsecond line\n"
                     "message: Fake Plug-in: Create blend groups? [answered yes, the default]\n"
                     "result: 0\n"
                     "model: 2 meshes, 2 bones\n"
                     "mesh 0 \"blend-yes\": 0 vertices, 0 triangles\n"
                     "mesh 1 \"body\": 3 vertices, 1 triangle\n"
                     "bones: root, spine\n");
    EXPECT_EQ(o.err, "");

    // Reading the file back shows that --json stored the same model the summary describes, with
    // "body" and its 3 vertices at index 1.
    const gmdc_host::Result<gmdc_host::OwnedModel> read =
        gmdc_host::ReadModelJson(Path("out.json"));
    ASSERT_TRUE(read.ok()) << read.message();
    const gmdc_host::OwnedModel& model = read.value();
    EXPECT_EQ(msModel_GetMeshCount(model.get()), 2);
    EXPECT_EQ(msMesh_GetVertexCount(msModel_GetMeshAt(model.get(), 1)), 3);
    EXPECT_EQ(msModel_GetBoneCount(model.get()), 2);

    const Outcome no = Run({"import", script, "--blend", "no"});
    EXPECT_EQ(no.status, 0);
    // The mesh name shows that the answer reached the plug-in; the next check shows that an answer
    // given on the command line is printed without "the default".
    EXPECT_NE(no.out.find("mesh 0 \"blend-no\""), std::string::npos) << no.out;
    EXPECT_NE(no.out.find("Create blend groups? [answered no]\n"), std::string::npos) << no.out;
    const Outcome yes = Run({"import", script, "--blend", "yes"});
    EXPECT_NE(yes.out.find("Create blend groups? [answered yes]\n"), std::string::npos) << yes.out;
}

TEST_F(HostCommandLine, ExitStatusFollowsTheRunResult) {
    // The mesh is added before the script returns -1. The exit status becomes 1, yet the summary
    // still lists the mesh, and with no bones there is no "bones:" line.
    const Outcome failed = Run({"import", Write("in.txt", "mesh a 1 0\nresult -1\n")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out,
              "result: -1\nmodel: 1 mesh, 0 bones\nmesh 0 \"a\": 1 vertex, 0 triangles\n");
}

TEST_F(HostCommandLine, FilesNoDialogWouldHandOverExitTwoBeforeAnyRun) {
    const std::string script = Write("in.txt", "mesh a 1 1\n");
    const std::string model = ModelFile("m.json", "body");
    // A real folder, used both as an input and as an output below.
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    // The message is a std::string because it contains paths in this test's own folder, which are
    // known only at run time.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    // In the output cases the input is a file that does exist, so the refusal can come from the
    // output path alone. "script/out.5gd" treats a plain file as a folder, which gives "Not a
    // directory" and not "No such file or directory".
    const Case cases[] = {
        {"import of a missing file",
         {"import", Path("nothing.5gd")},
         "gmdc-host: cannot open " + Path("nothing.5gd") + ": No such file or directory\n"},
        {"import of a folder",
         {"import", Path("folder")},
         "gmdc-host: cannot open " + Path("folder") + ": Is a directory\n"},
        {"convert of a missing file",
         {"convert", Path("nothing.5gd"), Path("out.5gd")},
         "gmdc-host: cannot open " + Path("nothing.5gd") + ": No such file or directory\n"},
        {"convert into a missing folder",
         {"convert", script, Path("no/out.5gd")},
         "gmdc-host: cannot write " + Path("no/out.5gd") + ": No such file or directory\n"},
        {"convert into a folder that is a file",
         {"convert", script, script + "/out.5gd"},
         "gmdc-host: cannot write " + script + "/out.5gd: Not a directory\n"},
        {"export into a missing folder",
         {"export", model, Path("no/out.5gd")},
         "gmdc-host: cannot write " + Path("no/out.5gd") + ": No such file or directory\n"},
        // A folder as the output, however it is named, is refused as a glTF
        // output is: before the plug-in runs, with exit status 2.
        {"convert into a folder",
         {"convert", script, Path("folder")},
         "gmdc-host: cannot write " + Path("folder") + ": Is a directory\n"},
        {"convert into a name ending in a slash",
         {"convert", script, Path("out.5gd/")},
         "gmdc-host: cannot write " + Path("out.5gd/") + ": Is a directory\n"},
        {"export into a folder",
         {"export", model, Path("folder/")},
         "gmdc-host: cannot write " + Path("folder/") + ": Is a directory\n"},
        {"--json into a folder",
         {"import", script, "--json", Path("folder")},
         "gmdc-host: cannot write " + Path("folder") + ": Is a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.status, 2);
        // A run prints at least its "result:" line, so empty output shows that no plug-in was run.
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.message);
        EXPECT_FALSE(Exists(Path("out.5gd")));
    }
    if (getuid() != 0) { // root reads every file
        const std::string locked = Write("locked.5gd", "x");
        // Mode 0 keeps the file in place but unreadable to its owner, which gives "Permission
        // denied". TearDown can still delete it, because removal depends on the rights of the
        // folder and not on those of the file.
        ASSERT_EQ(chmod(locked.c_str(), 0), 0);
        const Outcome o = Run({"import", locked});
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err, "gmdc-host: cannot open " + locked + ": Permission denied\n");
    }
}

TEST_F(HostCommandLine, OutputThatCannotBeWrittenExitsTwo) {
    // /dev/full is a Linux device that refuses each write with "No space left on device". Systems
    // without it skip the test.
    if (!Exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    const std::string script = Write("in.txt", "mesh a 1 1\n");
    // The command is built for the shell here because stdout itself has to go to the device, while
    // stderr goes to a file that can be read afterwards.
    const std::string command = ShellQuote(GMDC_HOST) + " import " + ShellQuote(script) +
                                " --plugin-dir " + ShellQuote(plugins_) + " >/dev/full 2>" +
                                ShellQuote(Path("stderr.txt"));
    const int status = std::system(command.c_str());
    // system returns a wait status, not an exit code. WEXITSTATUS has a meaning only once
    // WIFEXITED has confirmed a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(ReadFile(Path("stderr.txt")),
              "gmdc-host: cannot write the output: No space left on device\n");
}

TEST_F(HostCommandLine, ImportIntoAModelAsksFirst) {
    // The model already holds a mesh, which is what makes the fake importer ask before it adds to
    // it.
    const std::string into = ModelFile("into.json", "old");
    const std::string script = Write("in.txt", "mesh new 1 0\n");

    const Outcome cancelled =
        Run({"import", script, "--into", into, "--confirm", "cancel", "--json", Path("o1.json")});
    EXPECT_EQ(cancelled.status, 1);
    // The text is cut before "model:", so this compares the message and result lines exactly and
    // leaves the summary to the next check. Cancel gives result -1 and so exit status 1, with the
    // one old mesh still there.
    EXPECT_EQ(cancelled.out.substr(0, cancelled.out.find("model:")),
              "message: Fake Plug-in: Import over it?\\r\\nSure? [answered cancel]\nresult: -1\n");
    EXPECT_NE(cancelled.out.find("model: 1 mesh"), std::string::npos);

    const Outcome ok = Run({"import", script, "--into", into, "--json", Path("o2.json")});
    EXPECT_EQ(ok.status, 0) << ok.err;
    // Searching backwards from position 0 can match only at position 0, so a result of 0 means
    // "starts with this text". The same form is used in other tests here.
    EXPECT_EQ(ok.out.rfind("message: Fake Plug-in: Import over it?\\r\\nSure? "
                           "[answered ok, the default]\n",
                           0),
              0u)
        << ok.out;
    // The import adds to the model and does not replace it: "old" keeps index 0 with its 2
    // vertices and 1 triangle, and "new" follows at index 1.
    EXPECT_NE(ok.out.find("mesh 0 \"old\": 2 vertices, 1 triangle\nmesh 1 \"new\""),
              std::string::npos)
        << ok.out;
    const gmdc_host::Result<gmdc_host::OwnedModel> read = gmdc_host::ReadModelJson(Path("o2.json"));
    ASSERT_TRUE(read.ok()) << read.message();
    const gmdc_host::OwnedModel& model = read.value();
    EXPECT_EQ(msModel_GetMeshCount(model.get()), 2);
}

TEST_F(HostCommandLine, ExportRunsOnTheModelAndConvertChainsBothRuns) {
    const Outcome exported = Run({"export", ModelFile("m.json", "body"), Path("out.5gd")});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, "result: 0\nmodel: 1 mesh, 0 bones\n"
                            "mesh 0 \"body\": 2 vertices, 1 triangle\n");
    // The fake exporter writes a line for each mesh with its name, vertex count and triangle
    // count, so the mesh from ModelFile gives "body 2 1".
    EXPECT_EQ(ReadFile(Path("out.5gd")), "body 2 1\n");

    // The mesh name "fail" makes the fake exporter show an error box and return -1.
    const Outcome failed = Run({"export", ModelFile("f.json", "fail"), Path("f.5gd")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out.rfind("message: Fake Plug-in: Export failed:\\r\\nmesh \"fail\"\n"
                               "result: -1\n",
                               0),
              0u)
        << failed.out;

    const std::string script = Write("in.txt", "message one\nmesh fail 4 2\n");
    const Outcome converted = Run({"convert", script, Path("c.5gd")});
    EXPECT_EQ(converted.status, 1);
    // Both runs print their messages and result in turn, and a single summary follows at the end.
    // The import's 0 does not hide the export's -1: the exit status is 1.
    EXPECT_EQ(converted.out, "message: Fake Plug-in: one\\r\\nsecond line\n"
                             "result: 0\n"
                             "message: Fake Plug-in: Export failed:\\r\\nmesh \"fail\"\n"
                             "result: -1\n"
                             "model: 1 mesh, 0 bones\n"
                             "mesh 0 \"fail\": 4 vertices, 2 triangles\n");
    // The exporter had written its file before it returned -1, and the host leaves that file in
    // place.
    EXPECT_EQ(ReadFile(Path("c.5gd")), "fail 4 2\n");

    // An import that fails stops the conversion before the export.
    const Outcome stopped =
        Run({"convert", Write("bad.txt", "mesh a 1 1\nresult -1\n"), Path("none.5gd")});
    EXPECT_EQ(stopped.status, 1);
    // "model:" directly after the first result shows that there was no second run; a conversion
    // that reaches the export prints two result lines, as the next case does.
    EXPECT_EQ(stopped.out.rfind("result: -1\nmodel:", 0), 0u) << stopped.out;
    EXPECT_FALSE(Exists(Path("none.5gd")));

    const Outcome good = Run({"convert", Write("good.txt", "mesh a 1 1\n"), Path("g.5gd")});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.out.rfind("result: 0\nresult: 0\nmodel: 1 mesh", 0), 0u) << good.out;
}

// A model with no mesh makes no output file: the exit status says so, as
// --help promises, whether the exporter ran or not.
TEST_F(HostCommandLine, AModelWithNoMeshWritesNothingAndExitsOne) {
    // The model is built directly because ModelFile adds a mesh to whatever it writes.
    ModelPtr model(msHost_CreateModel());
    const gmdc_host::Status written = gmdc_host::WriteModelJson(model.get(), Path("empty.json"));
    ASSERT_TRUE(written.ok()) << written.message();
    const Outcome exported = Run({"export", Path("empty.json"), Path("out.5gd")});
    // The plug-in itself returned 0, so the status of 1 comes from the host finding no mesh, not
    // from the result.
    EXPECT_EQ(exported.status, 1);
    EXPECT_EQ(exported.out, "message: Fake Plug-in: The model is empty!\n"
                            "result: 0\nmodel: 0 meshes, 0 bones\n");
    EXPECT_EQ(exported.err,
              "gmdc-host: " + Path("empty.json") + " holds no mesh: no output file was written\n");
    EXPECT_FALSE(Exists(Path("out.5gd")));

    // The script shows a message and adds nothing, so the import succeeds with an empty model. The
    // line on stderr then names the conversion's input file, as it names the JSON for an export.
    const Outcome converted =
        Run({"convert", Write("none.txt", "message nothing here\n"), Path("out.5gd")});
    EXPECT_EQ(converted.status, 1);
    EXPECT_EQ(converted.err,
              "gmdc-host: " + Path("none.txt") + " holds no mesh: no output file was written\n");
}

TEST_F(HostCommandLine, UnreadableModelsAndMissingPlugInsExitTwoWritingNothing) {
    // The outer brace is never closed, so the text fails as JSON before the number used as a name
    // can matter.
    const std::string broken = Write("broken.json", "{\"meshes\":[{\"name\":1}]");
    const std::string script = Write("in.txt", "mesh a 1 1\n");
    // The message is a fragment to look for in stderr. pluginDir is false for the case that passes
    // --plugin-dir itself, so that Run does not add a second one.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* message;
        bool pluginDir;
    };
    // Most cases name w.json as their output, so the single check in the loop covers them. The
    // case without a plug-in points at dir_, whose plug-ins lie one level down in plugins_.
    const Case cases[] = {
        {"import into broken JSON",
         {"import", script, "--into", broken, "--json", Path("w.json")},
         "not valid JSON",
         true},
        {"import into a missing file",
         {"import", script, "--into", Path("nope.json"), "--json", Path("w.json")},
         "cannot be opened",
         true},
        {"export broken JSON", {"export", broken, Path("w.json")}, "not valid JSON", true},
        {"export a JSON that is not a model",
         {"export", Write("wrong.json", "{\"meshes\":[],\"bones\":{}}"), Path("w.json")},
         "bones: expected an array",
         true},
        {"no plug-in in the folder",
         {"import", script, "--plugin-dir", dir_, "--json", Path("w.json")},
         "cannot load",
         false},
        {"--json into a missing folder",
         {"import", script, "--json", Path("no/such/dir/w.json")},
         "cannot write",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Run(c.args, c.pluginDir);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(Exists(Path("w.json")));
    }
}

TEST_F(HostCommandLine, UsageErrorsExitTwoAndHelpPrintsUsage) {
    // The file names in these cases need not exist: the errors are found in the arguments alone,
    // before a file is opened.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } const bad[] = {
        {{}, "no command given"},
        {{"import"}, "import takes one file, not 0"},
        {{"frobnicate", "x"}, "unknown command \"frobnicate\""},
        {{"import", "a", "--blend", "perhaps"}, "--blend takes yes or no, not \"perhaps\""},
        {{"export", "m.json"}, "export takes two files, not 1"},
        {{"export", "m.json", "o", "--json", "x.json"}, "--json is not an option of export"},
        {{"convert", "a", "b", "--confirm", "ok"}, "--confirm is not an option of convert"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.message);
        // Without the added plug-in folder the first case is truly an empty command line, and the
        // counts in the messages are those of the words shown.
        const Outcome o = Run(c.args, false);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        // One line, not the whole help.
        EXPECT_EQ(o.err, std::string("gmdc-host: ") + c.message + " (see gmdc-host --help)\n");
    }
    const Outcome help = Run({"--help"}, false);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage:\n  gmdc-host import FILE", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("  --plugin-dir DIR  (import, export, convert)\n"), std::string::npos)
        << help.out;
    EXPECT_EQ(help.err, "");

    const Outcome version = Run({"--version"}, false);
    EXPECT_EQ(version.status, 0);
    // GMDC_VERSION has to be a string literal, since it is joined to its neighbours at compile
    // time.
    EXPECT_EQ(version.out, "gmdc-host " GMDC_VERSION "\n");
    EXPECT_EQ(version.err, "");
    // --version stands alone: a further word makes it a usage error.
    EXPECT_EQ(Run({"--version", "import"}, false).status, 2);
}

} // namespace
