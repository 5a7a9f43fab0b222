// The user at the keyboard, for the Windows test host: a helper thread that
// answers the real dialogs and message boxes a plug-in shows, in the order a
// case expects them. It checks each window's caption, text, buttons, icon or
// file dialog fields, types file names and presses buttons. Any window it does
// not expect, or an expected one that does not come in time, ends the process
// with exit code 3 after printing why, so no case can hang.
#pragma once

#include "windows_system.h"

typedef enum {
    kMessageBoxStep, // a message box
    kFileDialogStep, // an open or save dialog
    // Every message box from here until Run returns, answered as gmdc-host
    // answers them: press (IDYES or IDNO) for a box with Yes and No, OK for
    // any other (warnings, results, the OK/Cancel question). Nothing of the
    // boxes is checked here (the call record has them); any other window is
    // unexpected. It is the last step.
    kAnswerBoxesStep,
} DialogStepKind;

// Expected icon of a message box.
enum { kIconNotChecked = -1, kNoIcon = 0, kWarningIcon = 1 };

typedef struct DialogStep {
    DialogStepKind kind;
    const char* caption; // exact caption; null: not checked (boxes of the dialogs themselves)
    const char* text;    // message box: exact text; null: not checked
    unsigned buttons;    // message box: the visible buttons, bit (1u << id); 0: not checked
    int icon;            // message box: kNoIcon, kWarningIcon or kIconNotChecked
    const char* const* filters; // file dialog: the shown filter texts, null-terminated list
    const char* fileName;       // file dialog: typed into the file name box before pressing
    int press;                  // the button pressed: IDOK, IDCANCEL, IDYES, IDNO
    int staysOpen;              // the window stays after the press (it shows a box of its own)
    int again;                  // the window is the one the last staysOpen step left open
} DialogStep;

#define BUTTON_BIT(id) (1u << (id))

// Starts the driver for the steps (copied; the texts must outlive the run).
// At most 16 steps.
void StartDialogDriver(const DialogStep* steps, int count);
// Called once the plug-in's Run has returned: stops the driver and reports
// every expected window that never came. Returns the number of failures the
// driver found (checks of window contents included).
int FinishDialogDriver(void);

// Prints a failure line (printf-style) and counts it; safe from any thread.
void ReportFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The failures counted so far.
int FailureCount(void);
// Prints why and ends the process at once with exit code 3.
void AbortCase(const char* format, ...) __attribute__((format(printf, 1, 2), noreturn));
