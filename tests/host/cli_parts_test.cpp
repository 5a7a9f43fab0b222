// The pieces of gmdc-host: argument parsing, the output lines, and a plug-in
// run as the host makes it (here in-process, with the fake plug-ins).
#include "cli_args.h"
#include "cli_output.h"
#include "dialog_script.h"
#include "file_checks.h"
#include "model_host.h"
#include "model_ptr.h"
#include "plugin_runs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace gmdc_host;

namespace {

using testing_support::ModelPtr;

// Splits at single spaces and knows no quoting. An empty line gives no words, which is how the "no
// command" case is made; a trailing space adds no word, but two spaces in a row would give an
// empty one.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start < line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos)
            end = line.size();
        words.push_back(line.substr(start, end - start));
        // Steps over the space. After the last word this is one past the end of the line, which
        // ends the loop.
        start = end + 1;
    }
    return words;
}

// The options parsed from a command line that must be valid.
CliOptions Parsed(const std::string& line) {
    const Result<CliOptions> parsed = ParseArguments(Split(line));
    EXPECT_TRUE(parsed.ok()) << line << ": " << parsed.message();
    // The fallback matters: value() of a failed Result stops the whole program, so a line that
    // does not parse is reported above and the test goes on with default options.
    return parsed.ok() ? parsed.value() : CliOptions();
}

TEST(CliArguments, ValidCommandLines) {
    // With no options the answers are yes and ok, and the paths are empty strings, which stand for
    // "not given".
    CliOptions o = Parsed("import a.5gd");
    EXPECT_EQ(o.command, Command::Import);
    EXPECT_EQ(o.input, "a.5gd");
    EXPECT_TRUE(o.blend);
    EXPECT_TRUE(o.confirm);
    EXPECT_EQ(o.into, "");
    EXPECT_EQ(o.json, "");
    EXPECT_EQ(o.pluginDir, "");

    // Options may come before or after the file name, so "a.5gd" is still the input here although
    // "--blend no" precedes it.
    o = Parsed("import --blend no a.5gd --confirm cancel --into m.json --json o.json "
               "--plugin-dir /p");
    EXPECT_EQ(o.input, "a.5gd");
    EXPECT_FALSE(o.blend);
    EXPECT_FALSE(o.confirm);
    EXPECT_EQ(o.into, "m.json");
    EXPECT_EQ(o.json, "o.json");
    EXPECT_EQ(o.pluginDir, "/p");

    o = Parsed("export m.json out.5gd --plugin-dir d");
    EXPECT_EQ(o.command, Command::Export);
    EXPECT_EQ(o.input, "m.json");
    EXPECT_EQ(o.output, "out.5gd");
    EXPECT_EQ(o.pluginDir, "d");

    o = Parsed("convert in.5gd out.5gd --blend yes");
    EXPECT_EQ(o.command, Command::Convert);
    EXPECT_EQ(o.output, "out.5gd");
    EXPECT_TRUE(o.blend);

    // --help wins wherever it stands, even where the rest would be an error: "import --help" has
    // no file, and "export a --help b c" has three words where two are allowed.
    for (const char* help : {"--help", "import --help", "export a --help b c"}) {
        EXPECT_EQ(Parsed(help).command, Command::Help);
    }

    // Whether an answer was chosen or is the default, for the message lines.
    EXPECT_FALSE(Parsed("import a.5gd").blendGiven);
    EXPECT_FALSE(Parsed("import a.5gd").confirmGiven);
    // blend is true both by default and after "--blend yes". The separate flag is what lets the
    // output say "yes, the default" in one case and plain "yes" in the other.
    EXPECT_TRUE(Parsed("import a.5gd --blend yes").blendGiven);
    EXPECT_TRUE(Parsed("import a.5gd --confirm ok").confirmGiven);
}

// --help names every command and every option, with the commands that take
// it; a usage error is one line that points there.
TEST(CliArguments, HelpListsEveryOptionAndUsageErrorsPointToIt) {
    const std::string& help = UsageText();
    // Each fragment has to appear in the help word for word, so a change to a command, an option
    // or the meaning of an exit status must be made here as well.
    for (const char* line :
         {"  gmdc-host import FILE [--blend yes|no] [--confirm ok|cancel] [--into MODEL.json] "
          "[--json OUT.json]\n",
          "  gmdc-host export MODEL.json OUTFILE\n",
          "  gmdc-host convert INFILE OUTFILE [--blend yes|no]\n",
          "  gmdc-host --help | --version\n", "  --blend yes|no  (import, convert)\n",
          "  --confirm ok|cancel  (import)\n", "  --into MODEL.json  (import)\n",
          "  --json OUT.json  (import)\n", "  --plugin-dir DIR  (import, export, convert)\n",
          "  0  every run returned 0", "  1  a run returned -1, or the model holds no mesh",
          "  2  a usage error"}) {
        EXPECT_NE(help.find(line), std::string::npos) << line;
    }
    // Every option the parser takes is in the help.
    for (const char* option : {"--blend", "--confirm", "--into", "--json", "--plugin-dir"}) {
        // The option is the last word and has no value. The complaint about the value, and not
        // "unknown option", shows that the parser knows the name.
        EXPECT_NE(ParseArguments({"import", "a", option}).message().find("needs a value"),
                  std::string::npos)
            << option;
        // The two spaces in front and the one behind match the option's own line in the list. In
        // the command lines above it an option follows a bracket, as in "[--blend", and would not
        // count.
        EXPECT_NE(help.find(std::string("  ") + option + " "), std::string::npos) << option;
    }
    EXPECT_EQ(UsageErrorLine("unknown option --x"),
              "gmdc-host: unknown option --x (see gmdc-host --help)");
}

// args is one command line for Split, and message is a part of the expected error, not its whole
// text.
struct UsageCase {
    const char* args;
    const char* message;
};

TEST(CliArguments, UsageErrorsSayWhatIsWrong) {
    // The cases cover the command, the number of files, the value of an option, and options that
    // are unknown, repeated or belong to another command. The count in a message is that of the
    // files given, so "import a b" says "not 2".
    const UsageCase cases[] = {
        {"", "no command"},
        {"unpack a", "unknown command \"unpack\""},
        {"import", "import takes one file, not 0"},
        {"import a b", "import takes one file, not 2"},
        {"export m.json", "export takes two files, not 1"},
        {"convert a b c", "convert takes two files, not 3"},
        {"import a --blend", "--blend needs a value"},
        {"import a --blend maybe", "--blend takes yes or no, not \"maybe\""},
        {"import a --confirm yes", "--confirm takes ok or cancel"},
        {"import a --verbose", "unknown option --verbose"},
        {"export m o --json x", "--json is not an option of export"},
        {"export m o --blend no", "--blend is not an option of export"},
        {"convert a b --into m", "--into is not an option of convert"},
        {"import a --json x --json y", "--json given twice"},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.args);
        const Result<CliOptions> parsed = ParseArguments(Split(c.args));
        EXPECT_FALSE(parsed.ok());
        EXPECT_NE(parsed.message().find(c.message), std::string::npos) << parsed.message();
    }
    // The empty words are passed as a list because Split adds none for a trailing space. An empty
    // value and an empty file name are errors, not the same as leaving them out.
    EXPECT_FALSE(ParseArguments({"import", "a", "--json", ""}).ok());
    EXPECT_FALSE(ParseArguments({"import", ""}).ok());
}

TEST(CliOutput, LineBreaksAreEscapedAndNothingElse) {
    // Carriage return and line feed each become two visible characters. A backslash already in the
    // text and a tab pass unchanged, so a literal \n in a message prints the same as an escaped
    // line feed.
    EXPECT_EQ(EscapeLineBreaks("a\r\nb\nc\rd\\n\t"), "a\\r\\nb\\nc\\rd\\n\t");
    EXPECT_EQ(MessageLine("Sims2 Vorlane Import V4.00", "WARN: x\r\nWARN: y\r\n"),
              "message: Sims2 Vorlane Import V4.00: WARN: x\\r\\nWARN: y\\r\\n");
    // Empty caption and text still leave both separators, so the line keeps its shape.
    EXPECT_EQ(MessageLine("", ""), "message: : ");
    // The third argument adds the bracketed answer; without it, as above, the line ends with the
    // text.
    EXPECT_EQ(MessageLine("c", "Create blend groups?", "no"),
              "message: c: Create blend groups? [answered no]");
    EXPECT_EQ(MessageLine("c", "Sure?", "ok, the default"),
              "message: c: Sure? [answered ok, the default]");
    EXPECT_EQ(ResultLine(-1), "result: -1");
    EXPECT_EQ(ResultLine(0), "result: 0");
}

TEST(CliOutput, SummaryListsMeshesAndTheFirstBones) {
    ModelPtr model(msHost_CreateModel());
    // An empty model gives the first line alone: no mesh lines and no "bones:" line.
    EXPECT_EQ(ModelSummary(model.get()), "model: 0 meshes, 0 bones\n");
    msMesh* mesh = msModel_GetMeshAt(model.get(), msModel_AddMesh(model.get()));
    msMesh_SetName(mesh, "body");
    msMesh_AddVertex(mesh);
    msMesh* second = msModel_GetMeshAt(model.get(), msModel_AddMesh(model.get()));
    msMesh_SetName(second, "~00_01");
    for (int i = 0; i < 3; ++i)
        msMesh_AddVertex(second);
    msMesh_AddTriangle(second);
    msBone_SetName(msModel_GetBoneAt(model.get(), msModel_AddBone(model.get())), "root");
    // A count of exactly 1 takes the singular, and 0 takes the plural: "1 vertex, 0 triangles", "3
    // vertices, 1 triangle".
    EXPECT_EQ(ModelSummary(model.get()), "model: 2 meshes, 1 bone\n"
                                         "mesh 0 \"body\": 1 vertex, 0 triangles\n"
                                         "mesh 1 \"~00_01\": 3 vertices, 1 triangle\n"
                                         "bones: root\n");
    // Adds b1 to b9 after "root", which makes 10 bones.
    for (int i = 1; i < 10; ++i)
        msBone_SetName(msModel_GetBoneAt(model.get(), msModel_AddBone(model.get())),
                       ("b" + std::to_string(i)).c_str());
    const std::string summary = ModelSummary(model.get());
    EXPECT_NE(summary.find("model: 2 meshes, 10 bones\n"), std::string::npos);
    // The list stops after eight names, "root" and b1 to b7; the remaining b8 and b9 are counted
    // as "2 more".
    EXPECT_NE(summary.find("bones: root, b1, b2, b3, b4, b5, b6, b7 and 2 more\n"),
              std::string::npos)
        << summary;
}

// A question's line ends in the button pressed, and says when that was the
// default rather than the user's choice; a box with OK alone has no answer.
TEST(CliOutput, AnswersNameTheButtonAndTheDefault) {
    // Keeps both default flags false, so its answers count as the user's own choice. The other
    // object sets both, and each case points at one of the two.
    RunAnswers chosen;
    RunAnswers defaults;
    defaults.yesIsDefault = defaults.okIsDefault = true;
    struct Case {
        unsigned type;
        int pressed;
        const RunAnswers* answers;
        const char* expected;
    } const cases[] = {
        {MB_YESNO, IDYES, &chosen, "yes"},
        {MB_YESNO | MB_ICONEXCLAMATION, IDNO, &chosen, "no"},
        {MB_YESNO, IDYES, &defaults, "yes, the default"},
        {MB_OKCANCEL, IDOK, &defaults, "ok, the default"},
        {MB_OKCANCEL, IDCANCEL, &chosen, "cancel"},
        {MB_OK, IDOK, &chosen, ""},
        {MB_OK | MB_ICONWARNING, IDOK, &defaults, ""},
    };
    // The type also carries icon bits, as in MB_YESNO with MB_ICONEXCLAMATION, so the answer has
    // to follow from the button bits and the button pressed, whatever the icon.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(AnswerGiven(c.type, c.pressed, *c.answers), c.expected);
    }
}

// What gmdc-host says of a file the importer refused, from its first bytes.
TEST(ContainerHead, SaysWhatTheFileHoldsWhereTheHeadShouldBe) {
    // A long-form head (67 bytes) of version 4 with a 5-byte resource name.
    std::string head(67, '\0');
    head[0] = 1;
    head[2] = head[3] = '\xFF';
    // The file type in little-endian order: these four bytes at offset 12 read as 0xAC4F8687, the
    // number named in the expected messages.
    const char type[] = {'\x87', '\x86', '\x4F', '\xAC'};
    head.replace(12, 4, type, 4);
    // The version byte of the long form; the copy made below changes it to 3, which is refused.
    head[43] = 4;
    head += '\x85'; // the length byte's high bit does not count
    head += "model";
    // The short form lacks the first 4 bytes, so its head is 63 bytes, the file type moves from
    // byte 12 to byte 8, and head and name together take 69.
    std::string shortHead = head.substr(4);
    shortHead[0] = 0;
    std::string v3 = head;
    v3[43] = 3;
    // bytes is the start of the file and size the length of the whole, so the two can differ: 73
    // bytes of head may belong to a file of 5000. readError tells whether the importer's refusal
    // was a failure to read.
    struct Case {
        const char* name;
        std::string bytes;
        uint64_t size;
        bool readError;
        std::string expected;
    } const cases[] = {
        {"empty", "", 0, true, "is empty: no container head"},
        {"text", "hello world\n", 12, true,
         "has no container head (12 bytes, starting \"hello world.\"; a container holds the "
         "file type 0xAC4F8687 at byte 12, or 8 in its short form)"},
        {"zeros", std::string(100, '\0'), 100, false,
         "has no container head (100 bytes, starting \"............\"; a container holds the "
         "file type 0xAC4F8687 at byte 12, or 8 in its short form)"},
        {"cut before the type", head.substr(0, 6), 6, true,
         "ends at byte 6 of its 67-byte container head"},
        {"cut in the head", head.substr(0, 40), 40, true,
         "ends at byte 40 of its 67-byte container head"},
        {"short form cut", shortHead.substr(0, 50), 50, true,
         "ends at byte 50 of its 63-byte container head"},
        {"no name length", head.substr(0, 67), 67, true,
         "ends at byte 67, right after its container head: the resource name's length byte is "
         "missing"},
        {"cut in the name", head.substr(0, 70), 70, true,
         "ends at byte 70 of its 73-byte container head and resource name"},
        {"version 3", v3, 73, false, "has a container head of version 3, which is not 1, 2 or 4"},
        {"whole head, read error", head, 5000, true,
         "holds a whole version 4 container head (73 bytes with the resource name) and ends at "
         "byte 5000: the sections after the head are cut short or damaged"},
        {"whole short head, read error", shortHead, 69, true,
         "holds a whole version 4 container head (69 bytes with the resource name) and ends at "
         "byte 69: the sections after the head are cut short or damaged"},
        {"whole head, another refusal", head, 5000, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With a whole head the read error decides: if set, the text blames the sections after the
        // head; if not, the result is empty, since the head explains nothing. A bad head is
        // described either way. In the quoted start, bytes that cannot be printed appear as dots,
        // such as the line feed after "hello world".
        EXPECT_EQ(DescribeContainerHead(c.bytes, c.size, c.readError), c.expected);
    }
}

// Outputs that name a folder, or nothing, are refused before a plug-in runs.
TEST(FileChecks, AnOutputThatIsAFolderCannotBeWritten) {
    char pattern[] = "/tmp/gmdc-host-checks-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // A folder whose name looks like an output file, so the check has to ask the file system and
    // cannot go by the ending.
    ASSERT_EQ(mkdir((dir + "/sub.5gd").c_str(), 0755), 0);
    std::ofstream(dir + "/file") << "x";
    // Three kinds of path are told apart: a new name or an existing plain file in an existing
    // folder can be written, a folder cannot, and a name whose parent is absent or is a file
    // cannot. A trailing slash means a folder even where nothing exists, as in "/missing/".
    struct Case {
        std::string path;
        const char* expected; // "" for writable
    } const cases[] = {
        {dir + "/new.5gd", ""},
        {dir + "/file", ""},
        {dir, "Is a directory"},
        {dir + "/", "Is a directory"},
        {dir + "/sub.5gd", "Is a directory"},
        {dir + "/missing/", "Is a directory"},
        {dir + "/missing/out.5gd", "No such file or directory"},
        {dir + "/file/out.5gd", "Not a directory"},
        {"relative-name.5gd", ""},
        {"", "No such file or directory"}, // no name is no file, never a read before it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Status status = CheckWritable(c.path);
        // A success is turned into an empty string, so one comparison covers the writable and the
        // refused paths.
        EXPECT_EQ(status.ok() ? "" : status.message(), c.expected);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

// Supplies a temporary folder for scripts and exported files. The plug-ins are loaded into the
// test program itself from their build paths, so the hostui records and the model counters can be
// read directly after a run.
class PlugInRuns : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/gmdc-host-runs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    // Each call overwrites the same script.txt, so an earlier script's path then leads to the new
    // text. The stream is closed before the path is returned.
    std::string Script(const std::string& text) {
        const std::string path = dir_ + "/script.txt";
        std::ofstream(path) << text;
        return path;
    }
    std::string dir_;
};

TEST_F(PlugInRuns, AnImportRunAnswersTheBoxesAndReportsTheLines) {
    ModelPtr model(msHost_CreateModel());
    const std::string script = Script("message hello\nask\nmesh body 3 1\nresult -1\n");
    // The answers are, in order, the file the dialog hands over, yes or no to the question, and OK
    // or Cancel to the confirmation. The default flags stay unset, so the expected line says
    // "[answered no]" alone.
    Result<RunReport> report =
        RunPlugIn(FAKE_IMPORTER, model.get(), RunAnswers{script, false, true});
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_EQ(report.value().result, -1);
    const std::vector<std::string> expected = {
        "message: Fake Plug-in: hello\\r\\nsecond line",
        "message: Fake Plug-in: Create blend groups? [answered no]",
        "result: -1",
    };
    EXPECT_EQ(report.value().lines, expected);
    // The meshes "blend-no" and "body" stay in the model although the run returned -1: the host
    // does not undo what the plug-in added.
    EXPECT_EQ(msModel_GetMeshCount(model.get()), 2);
    EXPECT_EQ(msModel_FindMeshByName(model.get(), "blend-no"), 0);
    // The run leaves no script behind for the next one.
    EXPECT_TRUE(hostui::MessageCalls().empty());

    // Over a model with meshes the confirmation comes first; Cancel stops.
    report = RunPlugIn(FAKE_IMPORTER, model.get(), RunAnswers{script, true, false});
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(
        report.value().lines,
        (std::vector<std::string>{
            "message: Fake Plug-in: Import over it?\\r\\nSure? [answered cancel]", "result: -1"}));
    EXPECT_EQ(msModel_GetMeshCount(model.get()), 2);

    // A cancelled dialog (no file) gives what the plug-in makes of it.
    ModelPtr fresh(msHost_CreateModel());
    // An empty optional stands for a file dialog that was cancelled. The fake importer treats that
    // as nothing to do and returns 0 without a message.
    report = RunPlugIn(FAKE_IMPORTER, fresh.get(), RunAnswers{std::nullopt});
    EXPECT_EQ(report.value().lines, std::vector<std::string>{"result: 0"});
}

TEST_F(PlugInRuns, TheExporterGetsACopyThatIsFreedWhateverThePlugInDoes) {
    ModelPtr model(msHost_CreateModel());
    msMesh_SetName(msModel_GetMeshAt(model.get(), msModel_AddMesh(model.get())), "body");
    // Both counters cover the whole process, so the checks below compare with the values taken
    // here and not with fixed numbers.
    const int live = msHost_LiveModelCount();
    const int destroys = msHost_DestroyCallCount();

    Result<RunReport> report =
        RunExporterOnCopy(FAKE_EXPORTER, model.get(), RunAnswers{dir_ + "/a.out"});
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_EQ(report.value().result, 0);
    EXPECT_EQ(msHost_DestroyCallCount(), destroys + 1); // the plug-in released its copy
    // The count of live models is back where it was, so the copy is gone while the original,
    // checked next, is still alive.
    EXPECT_EQ(msHost_LiveModelCount(), live);
    EXPECT_EQ(msHost_IsLive(model.get()), 1); // the host's own model is untouched

    // A plug-in that keeps its handle: the host frees the copy itself.
    msMesh_SetName(msModel_GetMeshAt(model.get(), msModel_AddMesh(model.get())), "keep");
    report = RunExporterOnCopy(FAKE_EXPORTER, model.get(), RunAnswers{dir_ + "/b.out"});
    ASSERT_TRUE(report.ok());
    // Unchanged since the first run, which shows that the plug-in made no destroy call this time.
    // As the live count still returns to its old value, the host's own clean-up removed the copy,
    // and that is not counted as such a call.
    EXPECT_EQ(msHost_DestroyCallCount(), destroys + 1);
    EXPECT_EQ(msHost_LiveModelCount(), live);
    std::ifstream written(dir_ + "/b.out");
    std::string first, second;
    std::getline(written, first);
    std::getline(written, second);
    // Both meshes arrive in their order, with no vertices or triangles, so the copy held the whole
    // model and the export was complete before the host freed it.
    EXPECT_EQ(first, "body 0 0");
    EXPECT_EQ(second, "keep 0 0");
}

TEST_F(PlugInRuns, LibrariesThatCannotBeLoadedAreReported) {
    ModelPtr model(msHost_CreateModel());
    // The path lies in the new, empty folder, and the error has to name it so that the user can
    // see where the host looked.
    const std::string missing = dir_ + "/vorload.so";
    Result<RunReport> report = RunPlugIn(missing, model.get(), RunAnswers{});
    EXPECT_FALSE(report.ok());
    EXPECT_NE(report.message().find(missing), std::string::npos) << report.message();

    // The file exists but holds plain text, so the loader itself refuses it.
    const std::string notALibrary = Script("mesh a 1 1\n");
    report = RunPlugIn(notALibrary, model.get(), RunAnswers{});
    EXPECT_FALSE(report.ok());
    EXPECT_NE(report.message().find("cannot load"), std::string::npos) << report.message();

    // A shared library without CreatePlugIn.
    report = RunPlugIn(HOSTUI_LIBRARY, model.get(), RunAnswers{});
    EXPECT_FALSE(report.ok());
    EXPECT_NE(report.message().find("has no CreatePlugIn"), std::string::npos) << report.message();
    // None of the three failures reached the model, which is as empty as when it was created.
    EXPECT_EQ(msModel_GetMeshCount(model.get()), 0);
}

} // namespace

namespace {

// A failure's value is never read: asking for it stops the program, in every
// build, and says which failure it was.
TEST(HostResult, AFailureHasNoValue) {
    const Result<std::string> failed = Failure("cannot read x.gltf");
    // A death test runs the statement in a child process and matches its stderr against a regular
    // expression, hence the escaped parentheses. The cause in the text shows that the original
    // failure message is kept.
    EXPECT_DEATH((void)failed.value(), "value\\(\\) of a failed Result: cannot read x.gltf");
    // A Result is made directly from a plain value, just as the one above is made from a Failure.
    // Test ok() before value(), as the tests here do where a failure is possible.
    Result<std::string> made = std::string("made");
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made.value(), "made");
    EXPECT_TRUE(made.status().ok());
}

} // namespace
