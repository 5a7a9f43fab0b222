// The command line of gmdc-host: which command, its files and its answers.
#pragma once

#include "status.h"

#include <string>
#include <vector>

namespace gmdc_host {

enum class Command { Help, Version, Import, Export, Convert };

struct CliOptions {
    Command command = Command::Help;
    std::string input;         // import FILE, export MODEL.json, convert INFILE
    std::string output;        // export and convert OUTFILE
    bool blend = true;         // "Create blend groups?" answered Yes
    bool confirm = true;       // the import-over confirmation answered OK
    bool blendGiven = false;   // --blend was given (false: blend is the default)
    bool confirmGiven = false; // --confirm was given (false: confirm is the default)
    std::string into;          // import: the model JSON to import into ("" for a fresh model)
    std::string json;          // import: where to write the model afterwards ("" for nowhere)
    std::string pluginDir;     // "" for the folder of the executable
};

// Parses the arguments after the program name; a usage error is a failure
// that says what is wrong. "--help" anywhere gives Command::Help; "--version"
// as the only argument gives Command::Version.
Result<CliOptions> ParseArguments(const std::vector<std::string>& args);

// The text --help prints: a usage line for every command, then every option
// with the commands that take it, then what is printed and the exit statuses.
const std::string& UsageText();

// The one stderr line of a usage error (without its line feed):
// "gmdc-host: MESSAGE (see gmdc-host --help)".
std::string UsageErrorLine(const std::string& message);

} // namespace gmdc_host
