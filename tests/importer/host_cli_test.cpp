// End to end through the command-line host: gmdc-host loads the vorload
// module, answers its dialogs and prints a line per message box and the result.
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "container_builder.h"
#include "scratch_path.h"

namespace gmdc_test {
namespace {

// What one run of gmdc-host left behind: RunHost fills it, HasLine looks for a line in it, and
// Dump turns it back into text for failure messages. exitCode keeps -1 when the program could not
// be started or did not exit by itself, which sets it apart from the 0 and 1 the tests expect.
struct HostRun {
    int exitCode = -1;
    std::vector<std::string> lines;
};

// The arguments go through the shell as they stand, so callers put double quotes around paths that
// may hold spaces. Standard error is joined to standard output, so lines holds both.
HostRun RunHost(const std::string& arguments) {
    HostRun run;
    const std::string command = std::string("\"") + GMDC_HOST_PATH + "\" " + arguments + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return run;
    }
    char buffer[4096];
    std::string out;
    size_t got;
    // Read to the end of the pipe before pclose, which waits for the program: closing early could
    // stop it in the middle of its output.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) != 0) {
        out.append(buffer, got);
    }
    const int status = pclose(pipe);
    // pclose returns a wait status, not the exit code; a program ended by a signal has no exit
    // code and is reported as -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    size_t start = 0;
    while (start < out.size()) {
        const size_t end = out.find('\n', start);
        // Without a last newline, end is npos and the large count runs to the end of out. "a\nb\n"
        // gives "a" and "b" with no empty line after them, because start then equals out.size().
        run.lines.push_back(out.substr(start, end - start));
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return run;
}

// The whole line has to match, prefix and caption included; where it stands in the output does not
// matter.
bool HasLine(const HostRun& run, const std::string& line) {
    for (const std::string& l : run.lines) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

std::string Dump(const HostRun& run) {
    std::string all;
    for (const std::string& l : run.lines) {
        all += l + "\n";
    }
    return all;
}

const std::string kSample = std::string(GMDC_SOURCE_DIR) + "/examples/sample.5gd";

TEST(HostCli, ImportTheExampleWithBlendGroups) {
    const std::string json = testing_support::ScratchPath("sample-blend.json");
    // A file left by an earlier run would let the non-empty check below pass without the host
    // having written anything.
    std::remove(json.c_str());
    const HostRun run = RunHost("import \"" + kSample + "\" --blend yes --json \"" + json + "\"");
    EXPECT_EQ(run.exitCode, 0) << Dump(run);
    EXPECT_TRUE(HasLine(run, "message: TS2 Vorlane GMDC Import: Create blend groups? "
                             "[answered yes]"))
        << Dump(run);
    EXPECT_TRUE(HasLine(run, "result: 0")) << Dump(run);
    // Four groups plus the two morph meshes that the yes answer adds; the same file answered no
    // gives 4.
    EXPECT_TRUE(HasLine(run, "model: 6 meshes, 65 bones")) << Dump(run);
    EXPECT_FALSE(ReadFileBytes(json).empty());
    std::remove(json.c_str());
}

TEST(HostCli, ImportTheExampleWithoutBlendGroups) {
    const HostRun run = RunHost("import \"" + kSample + "\" --blend no");
    EXPECT_EQ(run.exitCode, 0) << Dump(run);
    EXPECT_TRUE(HasLine(run, "message: TS2 Vorlane GMDC Import: Create blend groups? "
                             "[answered no]"))
        << Dump(run);
    EXPECT_TRUE(HasLine(run, "result: 0")) << Dump(run);
    EXPECT_TRUE(HasLine(run, "model: 4 meshes, 65 bones")) << Dump(run);

    const HostRun byDefault = RunHost("import \"" + kSample + "\"");
    EXPECT_TRUE(HasLine(byDefault, "message: TS2 Vorlane GMDC Import: Create blend groups? "
                                   "[answered yes, the default]"))
        << Dump(byDefault);
}

// The rigged bed the Windows cases convert through both DLLs does what they
// rely on: a vertex bound to four bones warns, the morphs ask the blend
// question and become morph meshes.
TEST(HostCli, TheRiggedBedFixtureWarnsOfFourBonesAndHasMorphs) {
    const std::string bed = std::string(GMDC_SOURCE_DIR) + "/tests/windows/fixtures/rigged_bed.5gd";
    const HostRun run = RunHost("import \"" + bed + "\" --blend yes");
    EXPECT_EQ(run.exitCode, 0) << Dump(run);
    EXPECT_TRUE(HasLine(run, "message: TS2 Vorlane GMDC Import: Create blend groups? "
                             "[answered yes]"))
        << Dump(run);
    // The host prints the line break of a message as the characters \r\n, which keeps a box on one
    // output line; hence the doubled backslashes.
    EXPECT_TRUE(HasLine(run, "message: Sims2 Vorlane Import V4.00: WARN: Vertices bound to four "
                             "bones in group(s) \"mattress\": the host keeps three bones a "
                             "vertex, so the fourth is dropped.\\r\\n"))
        << Dump(run);
    EXPECT_TRUE(HasLine(run, "model: 4 meshes, 4 bones")) << Dump(run);
    EXPECT_TRUE(HasLine(run, "mesh 3 \"~01MORPHMOD.1\": 4 vertices, 2 triangles")) << Dump(run);
}

// A file that is not a container, or is cut short, gets the importer's own
// message and one line from gmdc-host on what it found.
TEST(HostCli, AFileThatIsNoContainerGetsOneLineOnWhatItHolds) {
    const std::vector<uint8_t> sample = ReadFileBytes(kSample);
    // The last case copies the first 2000 bytes, so a shorter sample would make its end iterator
    // run past the vector.
    ASSERT_GT(sample.size(), 2000u);
    const std::string text = "hello, this is a text file\n";
    // The cases stop the reader at later and later points: no bytes, 27 bytes of text, 50 bytes of
    // a 67-byte head, then a whole head of 89 bytes with the sections cut at 2000. The importer's
    // message is the same for the four; the finding tells them apart.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message; // the importer's
        std::string finding; // gmdc-host's, after "gmdc-host: FILE "
    } const cases[] = {
        {"empty", {}, "ERR: File read error.", "is empty: no container head"},
        {"text", std::vector<uint8_t>(text.begin(), text.end()), "ERR: File read error.",
         "has no container head (27 bytes, starting \"hello, this \"; a container holds the "
         "file type 0xAC4F8687 at byte 12, or 8 in its short form)"},
        {"cut in the head", std::vector<uint8_t>(sample.begin(), sample.begin() + 50),
         "ERR: File read error.", "ends at byte 50 of its 67-byte container head"},
        {"cut in the sections", std::vector<uint8_t>(sample.begin(), sample.begin() + 2000),
         "ERR: File read error.",
         "holds a whole version 4 container head (89 bytes with the resource name) and ends "
         "at byte 2000: the sections after the head are cut short or damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = testing_support::ScratchPath("no-container.5gd");
        ASSERT_TRUE(WriteFileBytes(file, c.bytes));
        const HostRun run = RunHost("import \"" + file + "\"");
        EXPECT_EQ(run.exitCode, 1) << Dump(run);
        EXPECT_TRUE(HasLine(run, "message: Sims2 Vorlane Import V4.00: " + c.message)) << Dump(run);
        size_t findings = 0;
        // rfind from position 0 can match at the start of the line alone, so a mention of
        // gmdc-host further along a line is not counted.
        for (const std::string& line : run.lines)
            findings += line.rfind("gmdc-host: ", 0) == 0;
        EXPECT_EQ(findings, 1u) << Dump(run);
        EXPECT_TRUE(HasLine(run, "gmdc-host: " + file + " " + c.finding)) << Dump(run);
        std::remove(file.c_str());
    }

    // An import the user cancelled never read the file: nothing is said of it.
    const std::string model = testing_support::ScratchPath("into.json");
    // The first run writes a model with meshes in it; loading that with --into is what makes the
    // second run ask for the confirmation it then cancels.
    const std::string sampleJson = "import \"" + kSample + "\" --json \"" + model + "\"";
    ASSERT_EQ(RunHost(sampleJson).exitCode, 0);
    const std::string file = testing_support::ScratchPath("text.5gd");
    ASSERT_TRUE(WriteFileBytes(file, std::vector<uint8_t>(text.begin(), text.end())));
    const HostRun cancelled =
        RunHost("import \"" + file + "\" --into \"" + model + "\" --confirm cancel");
    EXPECT_EQ(cancelled.exitCode, 1) << Dump(cancelled);
    for (const std::string& line : cancelled.lines)
        EXPECT_NE(line.rfind("gmdc-host: ", 0), 0u) << Dump(cancelled);
    std::remove(file.c_str());
    std::remove(model.c_str());
}

TEST(HostCli, ErrorsAndWarnings) {
    const std::string bad = testing_support::ScratchPath("not-a-container.5gd");
    // 100 zero bytes are enough for a whole head, so the import gets as far as the file type and
    // refuses that; the 27-byte text above ends in a read error instead.
    ASSERT_TRUE(WriteFileBytes(bad, std::vector<uint8_t>(100, 0)));
    const HostRun failed = RunHost("import \"" + bad + "\"");
    EXPECT_EQ(failed.exitCode, 1) << Dump(failed);
    EXPECT_TRUE(HasLine(failed, "message: Sims2 Vorlane Import V4.00: ERR: Unknown file type "
                                "(not 0xAC4F8687)."))
        << Dump(failed);
    EXPECT_TRUE(HasLine(failed, "result: -1")) << Dump(failed);
    std::remove(bad.c_str());

    ContainerPlan plan;
    // A 40-character name is longer than the model keeps, which gives a warning and still a result
    // of 0.
    plan.groups = {QuadGroup(std::string(40, 'w'))};
    const std::string warned = testing_support::ScratchPath("long-name.5gd");
    ASSERT_TRUE(WriteFileBytes(warned, BuildContainer(plan)));
    const HostRun ok = RunHost("import \"" + warned + "\"");
    EXPECT_EQ(ok.exitCode, 0) << Dump(ok);
    EXPECT_TRUE(HasLine(ok, "message: Sims2 Vorlane Import V4.00: Model name(s) were "
                            "truncated.\\r\\n"))
        << Dump(ok);
    EXPECT_TRUE(HasLine(ok, "result: 0")) << Dump(ok);
    std::remove(warned.c_str());
}

} // namespace
} // namespace gmdc_test
