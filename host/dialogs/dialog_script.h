// The script side of our dialog and message-box stand-ins: the host (or a test)
// says beforehand how each dialog and box is answered, and reads back every
// call the plug-ins made, with all its fields.
#pragma once

#include "host_dialogs.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#if !defined(_WIN32)

namespace hostui {

struct DialogCall {
    bool save = false;        // GetSaveFileNameA rather than GetOpenFileNameA
    uint32_t structSize = 0;  // lStructSize
    bool ownerNull = true;    // hwndOwner
    bool instanceNull = true; // hInstance
    std::string filter;       // lpstrFilter up to and including its closing double NUL
    bool customFilterNull = true;
    uint32_t maxCustFilter = 0;
    uint32_t filterIndex = 0;
    bool fileStartedEmpty = false; // lpstrFile held "" on entry
    uint32_t maxFile = 0;
    bool fileTitleStartedEmpty = false;
    bool fileTitleNull = true;
    uint32_t maxFileTitle = 0;
    bool initialDirNull = true;
    std::string title; // lpstrTitle ("" when null)
    bool titleNull = true;
    uint32_t flags = 0;
    std::string defExt; // lpstrDefExt ("" when null)
    bool defExtNull = true;
    bool hookNull = true;
    bool templateNull = true;
    int result = 0; // what the stand-in returned
};

struct MessageCall {
    bool ownerNull = true;
    std::string text;    // "" when null
    std::string caption; // "" when null
    bool textNull = false;
    bool captionNull = false;
    uint32_t type = 0;
    int answer = 0; // the button the stand-in reported
};

// Forgets every recorded call and queued answer; restores the default answers.
void Reset();

// The next dialog returns this path (copied into lpstrFile, the file title
// filled from it, nFileOffset and nFileExtension set), or is cancelled for
// std::nullopt. With the queue empty a dialog is cancelled. A path that does
// not fit into nMaxFile - 1 characters makes the dialog return 0 as the real
// one does for a buffer too small, leaving lpstrFile untouched. A dialog with
// no lpstrFile buffer fails (0) without using up an answer.
void QueueDialogAnswer(std::optional<std::string> path);

// Decides each message box's answer. The default answers IDOK for MB_OK and
// MB_OKCANCEL boxes and IDYES for MB_YESNO boxes.
using MessageResponder = std::function<int(const MessageCall&)>;
void SetMessageResponder(MessageResponder responder);

// Every call recorded since the last Reset, in order; read them while no
// plug-in runs.
const std::vector<DialogCall>& DialogCalls();
const std::vector<MessageCall>& MessageCalls();

} // namespace hostui

#endif
