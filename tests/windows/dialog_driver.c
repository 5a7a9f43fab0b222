/*
 * A helper thread works through a copied list of expected windows while the caller's thread sits
 * inside the modal dialogs. For each step it polls the visible top-level windows of the process,
 * takes the one the step may refer to, checks its contents and posts the button press. Wrong
 * contents are counted and the run goes on, while a wrong, stuck or overdue window ends the
 * process. StartDialogDriver must come before the code that shows windows and FinishDialogDriver
 * after it. The two sides share file-level state, so one run must be finished before the next
 * starts.
 */
#include "dialog_driver.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

enum {
    kMaxSteps = 16,
    kStepTimeoutMs = 20000,   // a dialog shows within this time, or the case fails
    kReturnTimeoutMs = 60000, // Run returns this long after the last answer at most
    kPollMs = 10,
    // Controls of the file dialogs: the file name box (a ComboBoxEx32 holding
    // an Edit under wine; an Edit on older systems), the filter list, the
    // read-only check box.
    kFileNameBox = 0x47c,
    kFileNameEdit = 0x480,
    kFilterList = 0x470,
    kReadOnlyBox = 0x410,
    kMessageTextId = 0xffff,
};

// Filled before the thread is created and left alone while it runs, so the thread reads the steps
// and their count without a lock.
static DialogStep g_steps[kMaxSteps];
static int g_stepCount;
// Set by FinishDialogDriver and polled by the thread, whose waits for a new window all end once it
// is 1.
static volatile LONG g_runReturned;
// Steps finish in order, so this count is also the index of the first step not yet done.
static volatile LONG g_stepsDone;
static volatile LONG g_failures;
// The failure count runs on over the whole process; this snapshot lets one run's share be worked
// out by subtraction.
static int g_failuresAtStart;
static HANDLE g_thread;
static CRITICAL_SECTION g_printLock;
static volatile LONG g_printLockReady;

static void LockPrint(void) {
    if (InterlockedCompareExchange(&g_printLockReady, 1, 0) == 0)
        InitializeCriticalSection(&g_printLock);
    EnterCriticalSection(&g_printLock);
}

// The lock is held over prefix, text and newline, so lines from the driver thread and the main
// thread don't mix.
static void VReport(const char* prefix, const char* format, va_list args) {
    LockPrint();
    fputs(prefix, stdout);
    vprintf(format, args);
    fputc('\n', stdout);
    // TerminateProcess does not flush stdio buffers, so without this flush the reason printed by
    // AbortCase could be lost when stdout is a file or pipe.
    fflush(stdout);
    LeaveCriticalSection(&g_printLock);
}

void ReportFailure(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VReport("FAIL: ", format, args);
    va_end(args);
    // Execution goes on after a counted failure, so one window can report several mismatches.
    InterlockedIncrement(&g_failures);
}

int FailureCount(void) {
    return (int)g_failures;
}

void AbortCase(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VReport("ABORT: ", format, args);
    va_end(args);
    // The main thread may sit in a modal loop; end everything now, without
    // the library detach notifications an ordinary exit would run.
    TerminateProcess(GetCurrentProcess(), 3);
    // Callers rely on this function not returning and have no error path after it; the loop keeps
    // that promise to the compiler.
    for (;;)
        Sleep(1000);
}

// ---- Looking at windows -------------------------------------------------

static void ClassOf(HWND window, char* buffer, int size) {
    // Emptied first, so a window that has gone in the meantime gives an empty name instead of
    // uninitialised bytes.
    buffer[0] = '\0';
    GetClassNameA(window, buffer, size);
}

static void TextOf(HWND window, char* buffer, int size) {
    buffer[0] = '\0';
    GetWindowTextA(window, buffer, size);
}

// The visible top-level windows of this process, oldest first as far as the
// system's z-order allows.
typedef struct WindowList {
    HWND windows[32];
    int count;
} WindowList;

static BOOL CALLBACK CollectTopLevel(HWND window, LPARAM param) {
    WindowList* list = (WindowList*)param;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // Windows beyond the 32nd are dropped, and windows of other processes are not counted as
    // unexpected.
    if (process == GetCurrentProcessId() && IsWindowVisible(window) && list->count < 32)
        list->windows[list->count++] = window;
    return TRUE;
}

static void VisibleWindows(WindowList* list) {
    list->count = 0;
    EnumWindows(CollectTopLevel, (LPARAM)list);
}

typedef struct ChildSearch {
    const char* className; // null: any
    int id;                // -1: any
    int visibleOnly;
    HWND found;
    unsigned ids; // bit set of the visible buttons' ids (below 32)
} ChildSearch;

// Each filter that does not match returns TRUE to go on; the first window passing all of them is
// stored, and FALSE stops the enumeration.
static BOOL CALLBACK FindChild(HWND window, LPARAM param) {
    ChildSearch* search = (ChildSearch*)param;
    char name[64];
    ClassOf(window, name, sizeof name);
    if (search->className && _stricmp(name, search->className) != 0)
        return TRUE;
    if (search->id != -1 && GetDlgCtrlID(window) != search->id)
        return TRUE;
    if (search->visibleOnly && !IsWindowVisible(window))
        return TRUE;
    search->found = window;
    return FALSE;
}

// A descendant of parent by class and id (either may be left open).
static HWND Descendant(HWND parent, const char* className, int id, int visibleOnly) {
    ChildSearch search = {className, id, visibleOnly, NULL, 0};
    EnumChildWindows(parent, FindChild, (LPARAM)&search);
    return search.found;
}

// A direct child: several controls of a file dialog share id 1.
static HWND DirectButton(HWND dialog, int id) {
    HWND child = NULL;
    // Passing the previous child back in continues the search after it. Only direct children are
    // visited, unlike in Descendant, which also goes through nested ones.
    while ((child = FindWindowExA(dialog, child, "Button", NULL)) != NULL)
        if (GetDlgCtrlID(child) == id)
            return child;
    return NULL;
}

static unsigned VisibleButtons(HWND dialog) {
    unsigned ids = 0;
    HWND child = NULL;
    while ((child = FindWindowExA(dialog, child, "Button", NULL)) != NULL) {
        const int id = GetDlgCtrlID(child);
        // The range check keeps the shift within 32 bits. A box with OK (1) and Cancel (2) gives
        // 0x6, one with Yes (6) and No (7) gives 0xC0.
        if (IsWindowVisible(child) && id >= 0 && id < 32)
            ids |= 1u << id;
    }
    return ids;
}

static HICON ShownIcon(HWND dialog) {
    HWND child = NULL;
    while ((child = FindWindowExA(dialog, child, "Static", NULL)) != NULL) {
        if (!IsWindowVisible(child))
            continue;
        // A static control that holds text answers null here, so the loop moves on to the next one
        // until it finds an icon.
        HICON icon = (HICON)SendMessageA(child, STM_GETICON, 0, 0);
        if (icon)
            return icon;
    }
    return NULL;
}

// Gives the edit control itself in either layout, or null when there is none. The null result also
// serves to tell message boxes and file dialogs apart.
static HWND FileNameEdit(HWND dialog) {
    HWND box = GetDlgItem(dialog, kFileNameBox);
    if (box) {
        char name[64];
        ClassOf(box, name, sizeof name);
        if (_stricmp(name, "Edit") == 0)
            return box;
        return Descendant(box, "Edit", -1, 0);
    }
    return GetDlgItem(dialog, kFileNameEdit);
}

static int IsMessageBox(HWND window) {
    // The text id alone is not enough, because 0xffff is the usual id of any static label; a
    // window with a file name box is therefore ruled out.
    return GetDlgItem(window, kMessageTextId) != NULL && FileNameEdit(window) == NULL;
}

static void Describe(HWND window, char* out, size_t size) {
    char name[64], caption[160], text[256] = "";
    ClassOf(window, name, sizeof name);
    TextOf(window, caption, sizeof caption);
    HWND message = GetDlgItem(window, kMessageTextId);
    if (message)
        TextOf(message, text, sizeof text);
    snprintf(out, size, "class \"%s\", caption \"%s\", text \"%s\"", name, caption, text);
}

static int IsDialogClass(HWND window) {
    char name[64];
    ClassOf(window, name, sizeof name);
    return strcmp(name, "#32770") == 0;
}

// ---- Answering ------------------------------------------------------------

static void Press(HWND dialog, int id) {
    HWND button = DirectButton(dialog, id);
    // Posted, not sent: the press may open another modal box, and a sent message would then block
    // this thread, the very one that has to answer that box.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
}

static void CheckMessageBox(int index, const DialogStep* step, HWND window) {
    char text[1024];
    TextOf(GetDlgItem(window, kMessageTextId), text, sizeof text);
    if (step->text && strcmp(text, step->text) != 0)
        ReportFailure("window %d: message text \"%s\", expected \"%s\"", index, text, step->text);
    const unsigned buttons = VisibleButtons(window);
    if (step->buttons && buttons != step->buttons)
        ReportFailure("window %d: buttons 0x%x, expected 0x%x", index, buttons, step->buttons);
    if (step->icon != kIconNotChecked) {
        HICON shown = ShownIcon(window);
        // LoadIconA with a null instance returns the shared system icon, so comparing handles is
        // enough and nothing has to be destroyed.
        HICON warning = LoadIconA(NULL, (LPCSTR)IDI_EXCLAMATION);
        if (step->icon == kNoIcon && shown)
            ReportFailure("window %d: shows an icon, expected none", index);
        if (step->icon == kWarningIcon && shown != warning)
            ReportFailure("window %d: icon %p, expected the exclamation icon %p", index,
                          (void*)shown, (void*)warning);
    }
}

static void CheckFileDialog(int index, const DialogStep* step, HWND window) {
    HWND edit = FileNameEdit(window);
    if (!edit) {
        ReportFailure("window %d: no file name box", index);
        return;
    }
    // A dialog met for the second time may still hold the name typed earlier, so the checks of its
    // starting state apply to the first meeting only.
    if (step->again)
        return;
    char text[512];
    TextOf(edit, text, sizeof text);
    if (text[0] != '\0')
        ReportFailure("window %d: file name box starts with \"%s\", expected empty", index, text);
    HWND readOnly = GetDlgItem(window, kReadOnlyBox);
    if (readOnly && IsWindowVisible(readOnly))
        ReportFailure("window %d: the read-only check box is shown", index);
    if (step->filters) {
        HWND list = GetDlgItem(window, kFilterList);
        // Without a filter list the count is -1: it differs from any expected number, and the loop
        // below does not run.
        const int count = list ? (int)SendMessageA(list, CB_GETCOUNT, 0, 0) : -1;
        int expected = 0;
        while (step->filters[expected])
            ++expected;
        if (count != expected)
            ReportFailure("window %d: %d filters shown, expected %d", index, count, expected);
        for (int i = 0; i < count && i < expected; ++i) {
            char entry[256] = "";
            const LRESULT length = SendMessageA(list, CB_GETLBTEXTLEN, (WPARAM)i, 0);
            // The length excludes the closing NUL, so 255 is the longest entry that fits. An error
            // or a longer entry leaves the text empty, which then shows up as a mismatch.
            if (length >= 0 && length < (LRESULT)sizeof entry)
                SendMessageA(list, CB_GETLBTEXT, (WPARAM)i, (LPARAM)entry);
            if (strcmp(entry, step->filters[i]) != 0)
                ReportFailure("window %d: filter %d shows \"%s\", expected \"%s\"", index, i, entry,
                              step->filters[i]);
        }
        const int selected = list ? (int)SendMessageA(list, CB_GETCURSEL, 0, 0) : -1;
        if (selected != 0)
            ReportFailure("window %d: filter %d selected, expected the first", index, selected);
    }
}

// The next scan must not start before this returns, or it would find the answered window again and
// take it for the next one. A hidden window counts as closed.
static void WaitClosed(int index, HWND window) {
    const DWORD start = GetTickCount();
    while (IsWindow(window) && IsWindowVisible(window)) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it gives 32 ms.
        if (GetTickCount() - start > kStepTimeoutMs)
            AbortCase("window %d did not close after its answer", index);
        Sleep(kPollMs);
    }
}

static int Contains(const HWND* windows, int count, HWND window) {
    for (int i = 0; i < count; ++i)
        if (windows[i] == window)
            return 1;
    return 0;
}

// The kAnswerBoxesStep: every message box answered until Run returns.
static void AnswerBoxesUntilReturn(int index, int yesNoAnswer, HWND parked) {
    DWORD start = GetTickCount();
    while (!g_runReturned) {
        WindowList list;
        VisibleWindows(&list);
        HWND window = NULL;
        for (int i = 0; i < list.count && !window; ++i)
            if (list.windows[i] != parked)
                window = list.windows[i];
        if (!window) {
            if (GetTickCount() - start > kReturnTimeoutMs)
                AbortCase("Run did not return while boxes were answered");
            Sleep(kPollMs);
            continue;
        }
        Sleep(30);
        if (!IsDialogClass(window) || !IsMessageBox(window)) {
            char description[600];
            Describe(window, description, sizeof description);
            AbortCase("unexpected window %d: %s; expected message boxes only", index, description);
        }
        // The visible buttons decide the answer: with bit 6 (IDYES) set the step's choice is
        // pressed, otherwise OK, even if Cancel is there too.
        const int press = (VisibleButtons(window) & BUTTON_BIT(IDYES)) ? yesNoAnswer : IDOK;
        Press(window, press);
        WaitClosed(index, window);
        ++index;
        // The limit applies to the gap between boxes, not to their total, so a long row of boxes
        // does not run into it.
        start = GetTickCount();
    }
}

static DWORD WINAPI DriverThread(LPVOID unused) {
    (void)unused;
    HWND parked = NULL; // the window a staysOpen step left open
    for (int index = 0; index < g_stepCount; ++index) {
        const DialogStep* step = &g_steps[index];
        if (step->kind == kAnswerBoxesStep) {
            // Counted as done before any box shows, because a run without boxes is fine here and
            // must not be reported as a missing window.
            InterlockedIncrement(&g_stepsDone);
            AnswerBoxesUntilReturn(index, step->press, parked);
            return 0;
        }
        const DWORD start = GetTickCount();
        HWND window = NULL;
        while (!window) {
            if (g_runReturned)
                return 0; // FinishDialogDriver reports the missing windows
            WindowList list;
            VisibleWindows(&list);
            for (int i = 0; i < list.count && !window; ++i) {
                HWND candidate = list.windows[i];
                // While a dialog is parked, a normal step looks past it to the box it has opened,
                // and an "again" step accepts nothing else. Example: step 0 presses OK in a file
                // dialog with staysOpen, step 1 answers the box on top, step 2 with "again"
                // returns to the dialog.
                if (candidate == parked && !step->again)
                    continue;
                if (step->again && candidate != parked)
                    continue;
                window = candidate;
            }
            // Only the parked window could satisfy this step, so once it is destroyed waiting for
            // the timeout is pointless.
            if (step->again && !window && parked && !IsWindow(parked))
                AbortCase("window %d: the dialog left open has gone", index);
            if (!window) {
                if (GetTickCount() - start > kStepTimeoutMs)
                    AbortCase("timed out waiting for window %d (caption \"%s\")", index,
                              step->caption ? step->caption : "(any)");
                Sleep(kPollMs);
            }
        }
        // Let the dialog finish its initialisation before reading it.
        Sleep(30);
        char caption[256];
        TextOf(window, caption, sizeof caption);
        const int isBox = IsMessageBox(window);
        const int kindMatches =
            step->kind == kMessageBoxStep ? isBox : FileNameEdit(window) != NULL;
        // A mismatch ends the process instead of being counted, since steps are matched by order
        // and an answer to the wrong window would throw off all later ones.
        if (!IsDialogClass(window) || !kindMatches ||
            (step->caption && strcmp(caption, step->caption) != 0)) {
            char description[600];
            Describe(window, description, sizeof description);
            AbortCase("unexpected window %d: %s; expected %s \"%s\"", index, description,
                      step->kind == kMessageBoxStep ? "a message box" : "a file dialog",
                      step->caption ? step->caption : "(any)");
        }
        if (step->kind == kMessageBoxStep) {
            CheckMessageBox(index, step, window);
        } else {
            CheckFileDialog(index, step, window);
            if (step->fileName) {
                HWND edit = FileNameEdit(window);
                // Sent, so the name is in the box before the press below is posted.
                SendMessageA(edit, WM_SETTEXT, 0, (LPARAM)step->fileName);
            }
        }
        Press(window, step->press);
        if (step->staysOpen) {
            parked = window;
        } else {
            // Once a parked dialog has closed, the handle is cleared so that it no longer exempts
            // a window from the scans.
            WaitClosed(index, window);
            if (window == parked)
                parked = NULL;
        }
        InterlockedIncrement(&g_stepsDone);
    }
    // Every answer given: from here on any window is one too many.
    const DWORD start = GetTickCount();
    while (!g_runReturned) {
        WindowList list;
        VisibleWindows(&list);
        for (int i = 0; i < list.count; ++i) {
            // A dialog still parked after the last step is tolerated; every other visible window
            // ends the process.
            if (Contains(&parked, parked ? 1 : 0, list.windows[i]))
                continue;
            char description[600];
            Describe(list.windows[i], description, sizeof description);
            AbortCase("unexpected window after the last answer: %s", description);
        }
        if (GetTickCount() - start > kReturnTimeoutMs)
            AbortCase("Run did not return after the last answer");
        Sleep(kPollMs);
    }
    return 0;
}

void StartDialogDriver(const DialogStep* steps, int count) {
    if (count < 0 || count > kMaxSteps)
        AbortCase("too many dialog steps: %d", count);
    // Only the structs are copied, not the strings they point to. With a count of 0, steps may be
    // null, and the thread then just watches that no window appears.
    if (count > 0)
        memcpy(g_steps, steps, sizeof(DialogStep) * (size_t)count);
    g_stepCount = count;
    // The flags and the snapshot are reset before the thread exists; a leftover 1 from the
    // previous run would make it stop at once.
    g_runReturned = 0;
    g_stepsDone = 0;
    g_failuresAtStart = FailureCount();
    g_thread = CreateThread(NULL, 0, DriverThread, NULL, 0, NULL);
    if (!g_thread)
        AbortCase("cannot start the dialog driver");
}

int FinishDialogDriver(void) {
    InterlockedExchange(&g_runReturned, 1);
    // The thread must have ended before the step count is read below, as it may still be finishing
    // a step when the flag is set.
    if (WaitForSingleObject(g_thread, kStepTimeoutMs) != WAIT_OBJECT_0)
        AbortCase("the dialog driver did not stop");
    CloseHandle(g_thread);
    g_thread = NULL;
    // With 3 steps and 1 done, windows 1 and 2 are reported.
    for (int i = (int)g_stepsDone; i < g_stepCount; ++i)
        ReportFailure("window %d (caption \"%s\") never came", i,
                      g_steps[i].caption ? g_steps[i].caption : "(any)");
    // Includes the missing windows just reported and any failure another thread counted since the
    // start.
    return FailureCount() - g_failuresAtStart;
}
