// What gmdc-host prints: the message and result lines of a run, and the model
// summary.
#pragma once

#include "host_model.h"

#include <string>

namespace gmdc_host {

// What gmdc-host exits with: every run returned 0; a run failed or wrote
// nothing; a usage error or a file it cannot read or write.
enum ExitStatus { kSucceeded = 0, kRunFailed = 1, kHostError = 2 };

// Prints "gmdc-host: MESSAGE" on stderr; kHostError.
int HostError(const std::string& message);

// The text with every carriage return written as \r and every line feed as \n
// (two characters each), so that one message stays on one line.
std::string EscapeLineBreaks(const std::string& text);

// "message: CAPTION: TEXT", caption and text escaped; with an answer (a box
// that asked a question), " [answered ANSWER]" follows, e.g. "[answered no]" or
// "[answered yes, the default]".
std::string MessageLine(const std::string& caption, const std::string& text,
                        const std::string& answer = "");

// "result: N".
std::string ResultLine(int result);

// A few lines on the model, each ending in "\n": the mesh count, a line per mesh
// (index, name, vertex and triangle counts) and the bone count with the first
// bone names.
std::string ModelSummary(msModel* model);

} // namespace gmdc_host
