// Stand-ins for the platform's open/save dialogs and message boxes: each call
// is recorded with all its fields and answered from the script the host set.
// Nothing here may let an exception or a bad pointer reach the plug-in that
// called: a call the stand-in cannot serve fails as the real one does
// (dialogs return 0, message boxes 0). Like the platform's own, the stand-ins
// may be called from several threads at once: the script is locked.
#include "dialog_script.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

namespace hostui {
namespace {

// The longest filter list copied into a record; a list that is not closed by a
// double NUL within it is recorded cut there.
constexpr size_t kMaxFilterBytes = 4096;

struct Script {
    std::mutex lock;
    std::deque<std::optional<std::string>> answers;
    MessageResponder responder;
    std::vector<DialogCall> dialogs;
    std::vector<MessageCall> messages;
};

Script& State() {
    static Script script;
    return script;
}

int DefaultAnswer(uint32_t type) {
    switch (type & 0xFu) {
    case MB_YESNO:
    case 0x3u: // MB_YESNOCANCEL
        return IDYES;
    default:
        return IDOK;
    }
}

std::string FilterList(const char* filter) {
    std::string list;
    if (filter == nullptr)
        return list;
    for (size_t i = 0; i < kMaxFilterBytes; ++i) {
        list += filter[i];
        if (filter[i] == '\0' && i > 0 && filter[i - 1] == '\0')
            break;
    }
    return list;
}

std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

DialogCall Record(const OPENFILENAMEA& d, bool save) {
    DialogCall call;
    call.save = save;
    call.structSize = d.lStructSize;
    call.ownerNull = d.hwndOwner == nullptr;
    call.instanceNull = d.hInstance == nullptr;
    call.filter = FilterList(d.lpstrFilter);
    call.customFilterNull = d.lpstrCustomFilter == nullptr;
    call.maxCustFilter = d.nMaxCustFilter;
    call.filterIndex = d.nFilterIndex;
    call.fileStartedEmpty = d.lpstrFile != nullptr && d.nMaxFile > 0 && d.lpstrFile[0] == '\0';
    call.maxFile = d.nMaxFile;
    call.fileTitleNull = d.lpstrFileTitle == nullptr;
    call.fileTitleStartedEmpty =
        d.lpstrFileTitle != nullptr && d.nMaxFileTitle > 0 && d.lpstrFileTitle[0] == '\0';
    call.maxFileTitle = d.nMaxFileTitle;
    call.initialDirNull = d.lpstrInitialDir == nullptr;
    call.titleNull = d.lpstrTitle == nullptr;
    call.title = Text(d.lpstrTitle);
    call.flags = d.Flags;
    call.defExtNull = d.lpstrDefExt == nullptr;
    call.defExt = Text(d.lpstrDefExt);
    call.hookNull = d.lpfnHook == nullptr;
    call.templateNull = d.lpTemplateName == nullptr;
    return call;
}

WORD Offset(size_t offset) {
    return offset <= 0xFFFFu ? static_cast<WORD>(offset) : 0;
}

// Fills the dialog's outputs with the chosen path; 0 when it does not fit.
int Answer(OPENFILENAMEA& d, const std::string& path) {
    if (path.size() >= d.nMaxFile || path.find('\0') != std::string::npos)
        return 0;
    std::memcpy(d.lpstrFile, path.c_str(), path.size() + 1);
    const size_t slash = path.find_last_of("/\\");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string name = path.substr(nameStart);
    if (d.lpstrFileTitle != nullptr && d.nMaxFileTitle > 0) {
        const size_t n = name.size() < d.nMaxFileTitle ? name.size() : d.nMaxFileTitle - 1;
        std::memcpy(d.lpstrFileTitle, name.data(), n);
        d.lpstrFileTitle[n] = '\0';
    }
    d.nFileOffset = Offset(nameStart);
    // As on the real platform: a name without extension points at the
    // terminator, a name ending in "." gives 0.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        d.nFileExtension = Offset(path.size());
    else if (dot + 1 == name.size())
        d.nFileExtension = 0;
    else
        d.nFileExtension = Offset(nameStart + dot + 1);
    return 1;
}

int FileDialog(OPENFILENAMEA* dialog, bool save) {
    try {
        Script& script = State();
        const std::lock_guard<std::mutex> held(script.lock);
        if (dialog == nullptr) {
            DialogCall call;
            call.save = save;
            script.dialogs.push_back(call);
            return 0;
        }
        DialogCall call = Record(*dialog, save);
        // Without a buffer for the path the dialog fails before it is shown,
        // so no answer is used up.
        if (dialog->lpstrFile != nullptr && dialog->nMaxFile > 0) {
            std::optional<std::string> answer;
            if (!script.answers.empty()) {
                answer = std::move(script.answers.front());
                script.answers.pop_front();
            }
            if (answer)
                call.result = Answer(*dialog, *answer);
        }
        script.dialogs.push_back(std::move(call));
        return script.dialogs.back().result;
    } catch (...) {
        return 0;
    }
}

} // namespace

void Reset() {
    Script& script = State();
    const std::lock_guard<std::mutex> held(script.lock);
    script.answers.clear();
    script.responder = nullptr;
    script.dialogs.clear();
    script.messages.clear();
}

void QueueDialogAnswer(std::optional<std::string> path) {
    Script& script = State();
    const std::lock_guard<std::mutex> held(script.lock);
    script.answers.push_back(std::move(path));
}

void SetMessageResponder(MessageResponder responder) {
    Script& script = State();
    const std::lock_guard<std::mutex> held(script.lock);
    script.responder = std::move(responder);
}

const std::vector<DialogCall>& DialogCalls() {
    return State().dialogs;
}

const std::vector<MessageCall>& MessageCalls() {
    return State().messages;
}

} // namespace hostui

extern "C" {

int GetOpenFileNameA(OPENFILENAMEA* dialog) {
    return hostui::FileDialog(dialog, false);
}

int GetSaveFileNameA(OPENFILENAMEA* dialog) {
    return hostui::FileDialog(dialog, true);
}

int MessageBoxA(HWND owner, const char* text, const char* caption, unsigned type) {
    try {
        hostui::Script& script = hostui::State();
        hostui::MessageCall call;
        call.ownerNull = owner == nullptr;
        call.textNull = text == nullptr;
        call.text = hostui::Text(text);
        call.captionNull = caption == nullptr;
        call.caption = hostui::Text(caption);
        call.type = type;
        call.answer = hostui::DefaultAnswer(type);
        // The responder is called unlocked, so that it may use the script.
        hostui::MessageResponder responder;
        {
            const std::lock_guard<std::mutex> held(script.lock);
            responder = script.responder;
        }
        if (responder) {
            try {
                call.answer = responder(call);
            } catch (...) {
                // A responder that fails leaves the default answer.
            }
        }
        const int answer = call.answer;
        const std::lock_guard<std::mutex> held(script.lock);
        script.messages.push_back(std::move(call));
        return answer;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
