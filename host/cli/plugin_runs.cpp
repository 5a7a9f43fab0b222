/*
 * Loads a plug-in library, scripts the answers to its dialogs and boxes, runs its object once on a
 * model and turns the recorded boxes into report lines. RunPlugIn makes that whole cycle, and
 * RunExporterOnCopy puts a model copy around it. The answers and recorded calls live in the one
 * script behind hostui, which the whole process shares, so two runs must not overlap. The calls
 * have to be read before the closing Reset, which clears them.
 */
#include "plugin_runs.h"

#include "cli_output.h"
#include "dialog_script.h"
#include "model_host.h"
#include "plugin_frame.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <memory>

namespace gmdc_host {
namespace {

// Owns one dlopen handle for its lifetime. After construction either create() is non-null or
// error() says why, so callers test create() alone. A library that loads but lacks the symbol
// keeps its handle, which the destructor still closes.
class Library {
  public:
    explicit Library(const std::string& path) {
        // RTLD_NOW makes an unresolved function fail here, with a message, instead of in the
        // middle of Run.
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            // dlerror clears its message when read, so it is called once and the pointer kept for
            // both the test and the text.
            const char* reason = dlerror();
            error_ = "cannot load " + path + ": " + (reason ? reason : "unknown reason");
            return;
        }
        // dlsym hands back an object pointer; POSIX guarantees that it converts
        // to the function pointer it really is.
        void* symbol = dlsym(handle_, "CreatePlugIn");
        if (symbol == nullptr)
            error_ = path + " has no CreatePlugIn";
        else
            create_ = reinterpret_cast<CreatePlugInFunction>(symbol);
    }
    ~Library() {
        if (handle_ != nullptr)
            dlclose(handle_);
    }
    // A copy would close the same handle a second time.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    CreatePlugInFunction create() const { return create_; }
    const std::string& error() const { return error_; }

  private:
    void* handle_ = nullptr;
    CreatePlugInFunction create_ = nullptr;
    std::string error_;
};

} // namespace

std::string AnswerGiven(unsigned type, int pressed, const RunAnswers& answers) {
    const char* button = pressed == IDYES      ? "yes"
                         : pressed == IDNO     ? "no"
                         : pressed == IDOK     ? "ok"
                         : pressed == IDCANCEL ? "cancel"
                                               : "an unknown button";
    // The low four bits hold the button set; icon and default-button flags sit above them. A type
    // of 0x24 (question icon, Yes/No) masks to 4, MB_YESNO.
    switch (type & 0xFu) {
    case MB_YESNO:
        return std::string(button) + (answers.yesIsDefault ? ", the default" : "");
    case MB_OKCANCEL:
        return std::string(button) + (answers.okIsDefault ? ", the default" : "");
    default:
        return "";
    }
}

std::string ExecutableDir() {
    char path[PATH_MAX];
    // readlink writes no terminator, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    const std::string s(path, static_cast<size_t>(n));
    const size_t slash = s.rfind('/');
    // "/opt/bin/tool" gives "/opt/bin"; "/tool" has its slash at 0 and would give an empty string
    // without the middle case.
    return slash == std::string::npos ? "." : slash == 0 ? "/" : s.substr(0, slash);
}

Result<RunReport> RunPlugIn(const std::string& libraryPath, msModel* model,
                            const RunAnswers& answers) {
    RunReport report;
    Library library(libraryPath);
    if (library.create() == nullptr)
        return Failure(library.error());
    // Answers are used first in, first out, so one left over from an earlier run would be served
    // before this run's file.
    hostui::Reset();
    hostui::QueueDialogAnswer(answers.file);
    hostui::SetMessageResponder([answers](const hostui::MessageCall& call) {
        switch (call.type & 0xFu) {
        case MB_YESNO:
            return answers.yes ? IDYES : IDNO;
        case MB_OKCANCEL:
            return answers.ok ? IDOK : IDCANCEL;
        default:
            return IDOK;
        }
    });
    {
        // The object goes through its virtual destructor before the library
        // that holds its code is unloaded.
        std::unique_ptr<HostPlugIn> object(library.create()());
        if (!object) {
            hostui::Reset();
            return Failure(libraryPath + ": CreatePlugIn returned no object");
        }
        report.result = object->Run(model);
    }
    // Read only after the object is destroyed, so a box shown by its destructor is reported too.
    for (const hostui::MessageCall& call : hostui::MessageCalls()) {
        report.lines.push_back(
            MessageLine(call.caption, call.text, AnswerGiven(call.type, call.answer, answers)));
        report.texts.push_back(call.text);
    }
    report.lines.push_back(ResultLine(report.result));
    hostui::Reset();
    return report;
}

Result<RunReport> RunExporterOnCopy(const std::string& libraryPath, msModel* model,
                                    const RunAnswers& answers) {
    msModel* copy = msHost_CopyModel(model);
    if (copy == nullptr)
        return Failure("out of memory copying the model");
    Result<RunReport> report = RunPlugIn(libraryPath, copy, answers);
    // The plug-in may have released the copy itself, and freeing it again would be a double free.
    // When loading failed, Run was never called and the copy is freed here.
    if (msHost_IsLive(copy))
        msHost_FreeModel(copy);
    return report;
}

} // namespace gmdc_host
