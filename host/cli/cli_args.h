// The command line of gmdc-host: which command, its files and its answers.
#pragma once

#include <string>
#include <vector>

namespace gmdc_host {

enum class Command { Help, Version, Import, Export, Convert };

struct CliOptions {
    Command command = Command::Help;
    std::string input;     // import FILE, export MODEL.json, convert INFILE
    std::string output;    // export and convert OUTFILE
    bool blend = true;     // "Create blend groups?" answered Yes
    bool confirm = true;   // the import-over confirmation answered OK
    std::string into;      // import: the model JSON to import into ("" for a fresh model)
    std::string json;      // import: where to write the model afterwards ("" for nowhere)
    std::string pluginDir; // "" for the folder of the executable
};

// Parses the arguments after the program name. Returns false with a message in
// error for a usage error. "--help" anywhere gives Command::Help; "--version"
// as the only argument gives Command::Version.
bool ParseArguments(const std::vector<std::string>& args, CliOptions* options, std::string* error);

// The text --help prints.
const char* UsageText();

} // namespace gmdc_host
