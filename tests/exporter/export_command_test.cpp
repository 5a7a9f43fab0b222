// The export command through the dialog and message-box stand-ins: the empty
// model, the save dialog's fields, cancel, the result box, the release of the
// model handle, and the temporary file that replaces the chosen one only when
// the export succeeded.
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dialog_expectations.h"
#include "dialog_script.h"
#include "export_driver.h"
#include "export_test_support.h"
#include "model_host.h"

using namespace export_test;

namespace {

class ExportCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        hostui::Reset();
        char pattern[] = "/tmp/gmdc-export-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    // rmdir removes only an empty folder, so the files go first. Files() has finished its listing
    // before the first removal, so the folder does not change while it is being read.
    void TearDown() override {
        for (const std::string& name : Files()) {
            std::remove((folder_ + "/" + name).c_str());
        }
        rmdir(folder_.c_str());
        hostui::Reset();
    }
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    // Skips only the two directory entries, so a temporary file with a leading dot or a subfolder
    // would be listed as well. The order is whatever readdir gives, so a comparison with more than
    // one name would have to sort first.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        if (DIR* dir = opendir(folder_.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") {
                    names.push_back(name);
                }
            }
            closedir(dir);
        }
        return names;
    }
    static Bytes Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Write(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }

    std::string folder_;
};

ModelPtr SmallModel() {
    return BuildModel({{SimpleMesh("m", "", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})}, {}});
}

// Asks for four skin weights where the exporter allows three, so the export is refused before a
// byte is written.
ModelPtr FailingModel() {
    return BuildModel({{SimpleMesh("m", "NumSkinWgts: 4\r\n", {{0, 0, 0}}, {})}, {}});
}

TEST_F(ExportCommand, NullModel) {
    const int destroys = msHost_DestroyCallCount();
    EXPECT_EQ(RunExportCommand(nullptr), -1);
    EXPECT_TRUE(hostui::DialogCalls().empty());
    EXPECT_TRUE(hostui::MessageCalls().empty());
    EXPECT_EQ(msHost_DestroyCallCount(), destroys);
}

// An empty model returns 0, like a cancelled dialog, but the command asks for no file name and
// leaves the handle to the caller: the destroy count does not move and the model is still live.
TEST_F(ExportCommand, EmptyModel) {
    ModelPtr model = BuildModel({});
    const int destroys = msHost_DestroyCallCount();
    EXPECT_EQ(RunExportCommand(model.get()), 0);
    EXPECT_TRUE(hostui::DialogCalls().empty());
    ASSERT_EQ(hostui::MessageCalls().size(), 1u);
    const hostui::MessageCall& box = hostui::MessageCalls()[0];
    EXPECT_TRUE(box.ownerNull);
    EXPECT_EQ(box.text, "The model is empty!  Nothing exported!");
    EXPECT_EQ(box.caption, "The Sims 2 Vorlane Exporter");
    EXPECT_EQ(box.type, 0x30u);
    EXPECT_EQ(msHost_DestroyCallCount(), destroys);
    EXPECT_TRUE(msHost_IsLive(model.get()));
}

TEST_F(ExportCommand, CancelReleasesTheModelOnce) {
    ModelPtr model = SmallModel();
    const int destroys = msHost_DestroyCallCount();
    // An answer without a value stands for a cancelled dialog. The command still takes over the
    // handle and destroys it, so the count grows by one.
    hostui::QueueDialogAnswer(std::nullopt);
    EXPECT_EQ(RunExportCommand(model.get()), 0);
    EXPECT_TRUE(hostui::MessageCalls().empty());
    EXPECT_EQ(msHost_DestroyCallCount(), destroys + 1);
    EXPECT_FALSE(msHost_IsLive(model.get()));
}

TEST_F(ExportCommand, SaveDialogFields) {
    ModelPtr model = SmallModel();
    hostui::QueueDialogAnswer(std::nullopt);
    RunExportCommand(model.get());
    ASSERT_EQ(hostui::DialogCalls().size(), 1u);
    hostui::DialogCall expected = testing_support::PlugInDialog();
    expected.save = true;
    const char filter[] = "SimPE Files (*.simpe;*.5gd)\0*.simpe;*.5gd\0All Files (*.*)\0*.*\0\0";
    // The filter has NUL characters between its labels and patterns, so the length is passed
    // explicitly. Subtracting one drops only the terminator that the language adds to a literal;
    // the two written at its end stay in the expected value.
    expected.filter = std::string(filter, sizeof filter - 1);
    expected.title = "Sims2 Vorlane Exporter - V4.00 - created by Pellworth";
    expected.flags = 0x806u;
    testing_support::ExpectSameDialog(hostui::DialogCalls()[0], expected);
}

TEST_F(ExportCommand, SuccessWritesTheChosenFile) {
    ModelPtr model = SmallModel();
    const std::string path = Path("hair.simpe");
    Write(path, "an older file");
    // Computed first, because the command destroys the model. The same path is passed, since the
    // resource name inside the file is derived from it.
    const Bytes expected = ExportToMemory(model.get(), path.c_str()).bytes;
    const int destroys = msHost_DestroyCallCount();
    hostui::QueueDialogAnswer(path);
    EXPECT_EQ(RunExportCommand(model.get()), 0);
    EXPECT_TRUE(hostui::MessageCalls().empty());
    EXPECT_EQ(Read(path), expected);
    EXPECT_EQ(Files(), std::vector<std::string>{"hair.simpe"});
    EXPECT_EQ(msHost_DestroyCallCount(), destroys + 1);
    EXPECT_FALSE(msHost_IsLive(model.get()));
}

TEST_F(ExportCommand, FailedExportLeavesTheChosenFileAsItWas) {
    for (bool existing : {true, false}) {
        SCOPED_TRACE(existing);
        hostui::Reset();
        ModelPtr model = FailingModel();
        const std::string path = Path("body.5gd");
        if (existing) {
            // The length of 7 keeps the NUL and the two letters after it; without it the string
            // would end after "keep".
            Write(path, std::string("keep\0me", 7));
        }
        const int destroys = msHost_DestroyCallCount();
        hostui::QueueDialogAnswer(path);
        EXPECT_EQ(RunExportCommand(model.get()), -1);
        ASSERT_EQ(hostui::MessageCalls().size(), 1u);
        const hostui::MessageCall& box = hostui::MessageCalls()[0];
        EXPECT_TRUE(box.ownerNull);
        EXPECT_EQ(box.text, "Maximum 3 skin weights allowed.");
        EXPECT_EQ(box.caption, "Sims2 Vorlane Exporter V4.00");
        EXPECT_EQ(box.type, 0x30u);
        if (existing) {
            EXPECT_EQ(Read(path), Bytes({'k', 'e', 'e', 'p', 0, 'm', 'e'}));
            EXPECT_EQ(Files(), std::vector<std::string>{"body.5gd"});
            std::remove(path.c_str());
        } else {
            EXPECT_TRUE(Files().empty()); // no temporary file behind
        }
        EXPECT_EQ(msHost_DestroyCallCount(), destroys + 1);
    }
}

// The replaced file keeps its permission bits; a new file gets what the
// user's umask gives, as any file they create.
TEST_F(ExportCommand, TheReplacedFileKeepsItsMode) {
    struct Case {
        const char* name;
        int existing; // -1: no file yet
        mode_t umask;
        mode_t expected;
    };
    // Where a file exists, the expected mode differs from what a fresh file would get: under 022
    // that would be 0644, not 0600, and under 077 it would be 0600, not 0664. New files get 0666
    // without the umask bits, which gives 0644 for 022 and 0600 for 077.
    const Case cases[] = {{"private.5gd", 0600, 022, 0600},
                          {"shared.5gd", 0664, 077, 0664},
                          {"readable.5gd", 0444, 022, 0444},
                          {"new.5gd", -1, 022, 0644},
                          {"new-private.5gd", -1, 077, 0600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hostui::Reset();
        const std::string path = Path(c.name);
        if (c.existing >= 0) {
            Write(path, "old");
            ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.existing)), 0);
        }
        ModelPtr model = SmallModel();
        const mode_t saved = umask(c.umask);
        hostui::QueueDialogAnswer(path);
        const int result = RunExportCommand(model.get());
        // The umask belongs to the whole process. It is put back before the checks, since a
        // failing ASSERT returns from the test at once.
        umask(saved);
        EXPECT_EQ(result, 0);
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.expected);
        EXPECT_NE(Read(path), Bytes({'o', 'l', 'd'}));
    }
}

// A host call that throws in the middle of the export (the model library
// stands in for a host that does) still closes and removes the temporary
// file; the chosen file stays as it was and the handle is released once.
TEST_F(ExportCommand, AThrowingHostCallLeavesNothingBehind) {
    for (int n : {1, 4, 10, 20}) {
        SCOPED_TRACE("lookup " + std::to_string(n));
        hostui::Reset();
        const std::string path = Path("body.5gd");
        Write(path, "keep");
        ModelPtr model =
            BuildModel({{SimpleMesh("m", "", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                                    {{0, 1, 2}, {1, 3, 2}}),
                         SimpleMesh("n", "", {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {{0, 1, 2}})},
                        {}});
        const int destroys = msHost_DestroyCallCount();
        hostui::QueueDialogAnswer(path);
        // Armed after the model is built and switched off with 0 right after the command, so that
        // only calls made by the command can throw. The -1 below also shows that the exception
        // does not leave RunExportCommand.
        msHost_ThrowFromNthLookup(n);
        const int result = RunExportCommand(model.get());
        msHost_ThrowFromNthLookup(0);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(Read(path), Bytes({'k', 'e', 'e', 'p'}));
        EXPECT_EQ(Files(), std::vector<std::string>{"body.5gd"});
        EXPECT_EQ(msHost_DestroyCallCount(), destroys + 1);
    }
}

TEST_F(ExportCommand, FileThatCannotBeCreated) {
    ModelPtr model = SmallModel();
    const int destroys = msHost_DestroyCallCount();
    // A path in a missing folder gives -1 without a message box, unlike a failed write, and the
    // model is released all the same.
    hostui::QueueDialogAnswer(Path("no/such/folder/x.simpe"));
    EXPECT_EQ(RunExportCommand(model.get()), -1);
    EXPECT_TRUE(hostui::MessageCalls().empty());
    EXPECT_EQ(msHost_DestroyCallCount(), destroys + 1);
    EXPECT_TRUE(Files().empty());
}

TEST_F(ExportCommand, WriteFailureIsReportedAndTheChosenFileKept) {
    // A file size limit makes every write past 100 bytes fail, as a full disk
    // would.
    ModelPtr model = SmallModel();
    const std::string path = Path("hair.simpe");
    Write(path, "old");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default; when it is
    // ignored, the write fails with an error instead.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so the old value can be set again without privileges. The
    // export passes it early: 67 bytes of head, 20 of resource name and 4 of section count make
    // 91, and the seven words of the first section reach at least 119.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    hostui::QueueDialogAnswer(path);
    const int result = RunExportCommand(model.get());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(result, -1);
    ASSERT_EQ(hostui::MessageCalls().size(), 1u);
    EXPECT_EQ(hostui::MessageCalls()[0].text, "File Write Error");
    EXPECT_EQ(hostui::MessageCalls()[0].caption, "Sims2 Vorlane Exporter V4.00");
    EXPECT_EQ(Read(path), Bytes({'o', 'l', 'd'}));
    EXPECT_EQ(Files(), std::vector<std::string>{"hair.simpe"});
}

TEST_F(ExportCommand, AFolderInPlaceOfTheFile) {
    // The export succeeds but cannot take the chosen name: nothing is left
    // behind and the failure is shown.
    ModelPtr model = SmallModel();
    const std::string path = Path("taken");
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    hostui::QueueDialogAnswer(path);
    EXPECT_EQ(RunExportCommand(model.get()), -1);
    ASSERT_EQ(hostui::MessageCalls().size(), 1u);
    EXPECT_EQ(hostui::MessageCalls()[0].text, "File Write Error");
    // Files() lists folders too, so the one entry is the folder itself and no temporary file is
    // left.
    EXPECT_EQ(Files(), std::vector<std::string>{"taken"});
    rmdir(path.c_str());
}

} // namespace
