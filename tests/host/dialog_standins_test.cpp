// The dialog and message-box stand-ins: every field recorded, dialogs answered
// from the queue, and bad calls failing safely.
#include "dialog_expectations.h"
#include "dialog_script.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const char kFilter[] = "GMDC (*.5gd)\0*.5gd\0All Files (*.*)\0*.*\0\0";

// A dialog record set up as the plug-ins set theirs.
struct Dialog {
    char file[256] = "";
    char fileTitle[256] = "";
    char filter[128] = {};
    char defExt[32] = "simpe";
    // Holds pointers into the arrays of this same object. A copied Dialog would still point at the
    // original's buffers, so build one in place and use it there.
    OPENFILENAMEA ofn = {};

    // maxFile is only the size the dialog is told; the storage behind it stays 256 bytes. Keep it
    // at 256 or less.
    explicit Dialog(DWORD maxFile = 256) {
        // Copies by size because the list has NULs inside; a string copy would stop after the
        // first entry.
        std::memcpy(filter, kFilter, sizeof kFilter);
        ofn.lStructSize = GMDC_OPENFILENAME_SIZE;
        ofn.lpstrFilter = filter;
        ofn.lpstrFile = file;
        ofn.nMaxFile = maxFile;
        ofn.lpstrFileTitle = fileTitle;
        ofn.nMaxFileTitle = sizeof fileTitle;
        ofn.lpstrTitle = "Pick a file";
        ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
        ofn.lpstrDefExt = defExt;
    }
};

class DialogStandIns : public testing::Test {
  protected:
    void SetUp() override { hostui::Reset(); }
    void TearDown() override { hostui::Reset(); }
};

TEST_F(DialogStandIns, RecordsEveryFieldOfADialog) {
    Dialog d;
    d.ofn.nFilterIndex = 2;
    // Set while the custom filter pointer stays null, which shows that the count is recorded on
    // its own.
    d.ofn.nMaxCustFilter = 9;
    // Whether the title buffer began empty must be noted before the answer overwrites this text.
    std::strcpy(d.fileTitle, "not empty");
    hostui::QueueDialogAnswer(std::string("/tmp/a.5gd"));
    EXPECT_EQ(GetSaveFileNameA(&d.ofn), 1);

    ASSERT_EQ(hostui::DialogCalls().size(), 1u);
    hostui::DialogCall expected = testing_support::PlugInDialog();
    expected.save = true;
    expected.filter = std::string(kFilter, sizeof kFilter - 1); // both closing NULs
    expected.maxCustFilter = 9;
    expected.filterIndex = 2;
    expected.fileTitleStartedEmpty = false;
    expected.title = "Pick a file";
    // 0x1000 for the file, 0x800 for the path and 0x4 for the hidden read-only box.
    expected.flags = 0x1804u;
    expected.result = 1;
    testing_support::ExpectSameDialog(hostui::DialogCalls()[0], expected);

    // The other pointers, set, are seen as set.
    Dialog e;
    int owner = 0;
    char custom[8] = "";
    // Any address that is not null will do as a handle here, as only its being null or not is
    // checked.
    e.ofn.hwndOwner = &owner;
    e.ofn.hInstance = &owner;
    e.ofn.lpstrCustomFilter = custom;
    e.ofn.lpstrInitialDir = "/tmp";
    e.ofn.lpstrTitle = nullptr;
    e.ofn.lpstrDefExt = nullptr;
    e.ofn.lpstrFileTitle = nullptr;
    e.ofn.lpTemplateName = "t";
    std::strcpy(e.file, "x");
    EXPECT_EQ(GetOpenFileNameA(&e.ofn), 0); // queue empty: cancelled
    const hostui::DialogCall& second = hostui::DialogCalls().at(1);
    EXPECT_FALSE(second.save);
    EXPECT_FALSE(second.ownerNull);
    EXPECT_FALSE(second.instanceNull);
    EXPECT_FALSE(second.customFilterNull);
    EXPECT_FALSE(second.initialDirNull);
    // A null title is recorded as empty text, so this flag is what tells it from a title that
    // really was empty.
    EXPECT_TRUE(second.titleNull);
    EXPECT_EQ(second.title, "");
    EXPECT_TRUE(second.defExtNull);
    EXPECT_TRUE(second.fileTitleNull);
    EXPECT_FALSE(second.templateNull);
    EXPECT_FALSE(second.fileStartedEmpty);
    EXPECT_EQ(second.result, 0);
}

// Both offsets count characters from the start of the whole path, not from the title.
struct PathCase {
    const char* path;
    const char* title;
    WORD offset;
    WORD extension;
};

// In "/tmp/dir/model.simpe" the last separator is at 8, so the name starts at 9; the dot at 14
// puts the extension at 15. Backslashes separate too, and the dot in the folder "dir.d" does not
// count.
TEST_F(DialogStandIns, AnswersFillThePathTheTitleAndTheOffsets) {
    const PathCase cases[] = {
        {"/tmp/dir/model.simpe", "model.simpe", 9, 15},
        {"model.5gd", "model.5gd", 0, 6},
        {"C:\\models\\a.b.5gd", "a.b.5gd", 10, 14},
        {"/tmp/dir.d/noext", "noext", 11, 16}, // no extension: the terminator
        {"/tmp/trail.", "trail.", 5, 0},       // a closing dot: 0
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        Dialog d;
        hostui::QueueDialogAnswer(std::string(c.path));
        ASSERT_EQ(GetOpenFileNameA(&d.ofn), 1);
        EXPECT_STREQ(d.file, c.path);
        EXPECT_STREQ(d.fileTitle, c.title);
        EXPECT_EQ(d.ofn.nFileOffset, c.offset);
        EXPECT_EQ(d.ofn.nFileExtension, c.extension);
    }
}

// Each dialog takes the answer at the front, even one it cannot use: the ten y's are gone after
// the failed call, so the next dialog gets "last".
TEST_F(DialogStandIns, QueueOrderCancelAndPathsThatDoNotFit) {
    hostui::QueueDialogAnswer(std::string("first"));
    hostui::QueueDialogAnswer(std::nullopt);
    hostui::QueueDialogAnswer(std::string(10, 'x')); // fits a buffer of 11 only
    hostui::QueueDialogAnswer(std::string(10, 'y'));
    hostui::QueueDialogAnswer(std::string("last"));

    Dialog a;
    EXPECT_EQ(GetOpenFileNameA(&a.ofn), 1);
    EXPECT_STREQ(a.file, "first");
    Dialog b;
    EXPECT_EQ(GetOpenFileNameA(&b.ofn), 0);
    EXPECT_STREQ(b.file, "");

    Dialog fits(11);
    EXPECT_EQ(GetOpenFileNameA(&fits.ofn), 1);
    EXPECT_EQ(std::string(fits.file), std::string(10, 'x'));
    // Ten characters need a buffer of eleven: like the real dialog, a buffer
    // too small fails and the buffer is left as it was.
    Dialog tooSmall(10);
    EXPECT_EQ(GetOpenFileNameA(&tooSmall.ofn), 0);
    EXPECT_STREQ(tooSmall.file, "");
    EXPECT_STREQ(tooSmall.fileTitle, "");

    // A file title buffer too small gets the name cut.
    Dialog cut;
    // Three bytes hold two characters and the terminator. Unlike a path that does not fit, a cut
    // title still lets the call succeed.
    cut.ofn.nMaxFileTitle = 3;
    EXPECT_EQ(GetOpenFileNameA(&cut.ofn), 1);
    EXPECT_STREQ(cut.fileTitle, "la");

    // The queue is empty now: cancelled.
    Dialog empty;
    EXPECT_EQ(GetSaveFileNameA(&empty.ofn), 0);
    // Cancelled and failed calls are recorded too. Index 2 is the path that fitted, index 3 the
    // one that did not.
    ASSERT_EQ(hostui::DialogCalls().size(), 6u);
    EXPECT_EQ(hostui::DialogCalls()[2].result, 1);
    EXPECT_EQ(hostui::DialogCalls()[3].result, 0);
}

TEST_F(DialogStandIns, BadDialogCallsFailWithoutUsingAnAnswer) {
    hostui::QueueDialogAnswer(std::string("/tmp/kept.5gd"));
    EXPECT_EQ(GetOpenFileNameA(nullptr), 0);
    EXPECT_EQ(GetSaveFileNameA(nullptr), 0);
    Dialog noFile;
    noFile.ofn.lpstrFile = nullptr;
    EXPECT_EQ(GetOpenFileNameA(&noFile.ofn), 0);
    Dialog zeroSize(0);
    EXPECT_EQ(GetOpenFileNameA(&zeroSize.ofn), 0);
    Dialog noFilter;
    noFilter.ofn.lpstrFilter = nullptr;
    noFilter.ofn.lpstrFileTitle = nullptr;
    EXPECT_EQ(GetOpenFileNameA(&noFilter.ofn), 1); // the answer is still there
    EXPECT_STREQ(noFilter.file, "/tmp/kept.5gd");
    // The two null calls count as well, so the only successful call is the fifth record, whose
    // null filter reads as empty text.
    ASSERT_EQ(hostui::DialogCalls().size(), 5u);
    EXPECT_EQ(hostui::DialogCalls()[4].filter, "");
}

TEST_F(DialogStandIns, AFilterWithoutItsDoubleNulIsCopiedOnlySoFar) {
    // With no double NUL anywhere, only the limit of 4096 characters stops the copy before the
    // 5000 bytes run out.
    std::vector<char> endless(5000, 'a');
    endless[10] = '\0'; // a single NUL does not end the list
    Dialog d;
    d.ofn.lpstrFilter = endless.data();
    GetOpenFileNameA(&d.ofn);
    EXPECT_EQ(hostui::DialogCalls().at(0).filter.size(), 4096u);

    const char single[] = "\0\0"; // an empty list
    d.ofn.lpstrFilter = single;
    GetOpenFileNameA(&d.ofn);
    // The length is given because a string built from the bare literal would stop at the first NUL
    // and be empty.
    EXPECT_EQ(hostui::DialogCalls().at(1).filter, std::string("\0\0", 2));
}

struct BoxCase {
    unsigned type;
    int answer;
};

TEST_F(DialogStandIns, MessageBoxesAreRecordedAndAnswered) {
    const BoxCase defaults[] = {
        {MB_OK | MB_ICONWARNING, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_YESNO | MB_ICONEXCLAMATION, IDYES},
    };
    for (const BoxCase& c : defaults)
        EXPECT_EQ(MessageBoxA(nullptr, "text\r\nmore", "caption", c.type), c.answer);
    ASSERT_EQ(hostui::MessageCalls().size(), 3u);
    const hostui::MessageCall& first = hostui::MessageCalls()[0];
    EXPECT_TRUE(first.ownerNull);
    EXPECT_EQ(first.text, "text\r\nmore");
    EXPECT_EQ(first.caption, "caption");
    // MB_OK adds nothing to the icon's 0x30, while MB_YESNO adds 4 and gives 0x34 below.
    EXPECT_EQ(first.type, 0x30u);
    EXPECT_EQ(hostui::MessageCalls()[2].type, 0x34u);
    EXPECT_EQ(hostui::MessageCalls()[2].answer, IDYES);

    // The responder sees the recorded call, and what it returns is both handed to the caller and
    // stored as the answer.
    hostui::SetMessageResponder([](const hostui::MessageCall& call) {
        return call.text == "Create blend groups?" ? IDNO : IDCANCEL;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "Create blend groups?", "c", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "Continue?", "c", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(hostui::MessageCalls().back().answer, IDCANCEL);

    // A null text or caption is recorded as such; an owner is noted.
    int owner = 0;
    // The exception must not leave MessageBoxA, since its callers expect a plain C function.
    hostui::SetMessageResponder([](const hostui::MessageCall&) -> int { throw 1; });
    EXPECT_EQ(MessageBoxA(&owner, nullptr, nullptr, MB_OK), IDOK); // default after a throw
    const hostui::MessageCall& last = hostui::MessageCalls().back();
    EXPECT_FALSE(last.ownerNull);
    EXPECT_TRUE(last.textNull);
    EXPECT_TRUE(last.captionNull);
    EXPECT_EQ(last.text, "");

    // Reset forgets calls and the responder.
    hostui::Reset();
    EXPECT_TRUE(hostui::MessageCalls().empty());
    EXPECT_EQ(MessageBoxA(nullptr, "x", "y", MB_OKCANCEL), IDOK);
}

} // namespace
