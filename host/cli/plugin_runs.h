// One run of a plug-in as a host makes it: load the library, create the object
// through CreatePlugIn, answer its dialogs and boxes, call Run, destroy the
// object and unload the library.
#pragma once

#include "host_model.h"
#include "status.h"

#include <optional>
#include <string>
#include <vector>

namespace gmdc_host {

// How the user answers during a run.
struct RunAnswers {
    std::optional<std::string> file; // the file dialog's path; none cancels it
    bool yes = true;                 // Yes/No boxes answered Yes
    bool ok = true;                  // OK/Cancel boxes answered OK
    bool yesIsDefault = false;       // yes is the default, the user chose nothing
    bool okIsDefault = false;        // ok is the default, the user chose nothing
};

struct RunReport {
    int result = 0;                 // Run's result
    std::vector<std::string> lines; // a message line for every box shown, then the result line
    std::vector<std::string> texts; // the text of every box shown, as the plug-in gave it
};

// The answer to a box of this type, for its message line: "yes", "no", "ok" or
// "cancel" after the button pressed (", the default" after it when the user
// chose nothing), or "" for a box with the OK button alone.
std::string AnswerGiven(unsigned type, int pressed, const RunAnswers& answers);

// The folder the running executable sits in.
std::string ExecutableDir();

// Runs the plug-in library at libraryPath once on model; a failure when the
// plug-in could not be loaded or created.
Result<RunReport> RunPlugIn(const std::string& libraryPath, msModel* model,
                            const RunAnswers& answers);

// Runs the exporter on a copy of model, as a host hands the exporter its own
// copy; frees the copy when the plug-in has not released it.
Result<RunReport> RunExporterOnCopy(const std::string& libraryPath, msModel* model,
                                    const RunAnswers& answers);

} // namespace gmdc_host
