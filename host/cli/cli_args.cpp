/*
 * Turns the command line into a CliOptions or a failure message, and builds the help text. One
 * option table drives both: parsing looks up each "--" argument there, checks that the command
 * takes it and hands its value to a setter, while the help prints the same rows. The command table
 * feeds the help alone, as the parser compares command names itself. Parsing stops at the first
 * error and touches no files, so a path is checked only for being non-empty. The usage text is
 * built once and shared.
 */
#include "cli_args.h"

#include <utility>

namespace gmdc_host {
namespace {

// One row per option. Each option takes exactly one value, so a switch without a value does not
// fit the parsing loop as it stands.
struct OptionRule {
    const char* name;
    const char* value;                   // the value's placeholder in the help
    // Checked by Allowed while parsing and printed by CommandsTaking in the help, so a changed
    // flag alters both together.
    bool import, exportCommand, convert; // the commands that take it
    const char* help;                    // what it does, for --help
};

// The help lists the options in this order. A new row also needs a branch in SetOption; without
// one the option is accepted and its value silently dropped.
const OptionRule kOptions[] = {
    {"--blend", "yes|no", true, false, true,
     "answers \"Create blend groups?\" (default yes); the message line shows the answer"},
    {"--confirm", "ok|cancel", true, false, false,
     "answers the question before importing over a model (default ok)"},
    {"--into", "MODEL.json", true, false, false,
     "imports into the model read from MODEL.json instead of a fresh one"},
    {"--json", "OUT.json", true, false, false, "writes the model to OUT.json after the import"},
    {"--plugin-dir", "DIR", true, true, true,
     "loads vorload.so and vorsave.so from DIR (default: the folder of gmdc-host)"},
};

// One block of the help for each command: its usage line after "gmdc-host ",
// then what it does. A new command adds its block here.
struct CommandHelp {
    // Printed after "  gmdc-host " on a line of its own, with the help text indented below it.
    const char* usage;
    const char* help;
};

const CommandHelp kCommands[] = {
    {"import FILE [--blend yes|no] [--confirm ok|cancel] [--into MODEL.json] [--json OUT.json]",
     "runs the importer on the container FILE and prints the model it made"},
    {"export MODEL.json OUTFILE", "runs the exporter on the model of MODEL.json"},
    {"convert INFILE OUTFILE [--blend yes|no]",
     "imports INFILE and exports OUTFILE; either side may be .gltf or .glb"},
    {"list PACKAGE... [--search PATH]... [--json OUT.json]",
     "lists every mesh of the packages with its groups' materials and textures"},
    {"convert PACKAGE OUT [--mesh MESH] [--search PATH]... [--blend yes|no]",
     "converts a package's mesh (OUT.glb, OUT.gltf or OUT.5gd), or every mesh into a folder DIR/"},
    {"extract PACKAGE OUT.5gd [--mesh MESH]",
     "writes the mesh's container as stored (decompressed)"},
    {"replace PACKAGE [--mesh MESH] IN (--out NEW.package | --override NEW.package | --in-place)"
     " [--force] [--compress] [--blend yes|no] [--search PATH]...",
     "runs IN (a container or glTF file) through the plug-ins and puts the container in place of "
     "the mesh"},
    {"check PACKAGE... [--search PATH]...",
     "warns where a mesh and the resources around it no longer agree"},
    {"--help | --version", "prints this text, or the version"},
};

// Matches the whole name exactly, so "--blend=yes" is not found and is reported as unknown. The
// pointer leads into the static table and stays valid for the whole run.
const OptionRule* FindOption(const std::string& name) {
    for (const OptionRule& rule : kOptions)
        if (name == rule.name)
            return &rule;
    return nullptr;
}

// Gives false for a command other than these three, whatever the row says. A further command that
// takes options needs its own flag and a line here.
bool Allowed(const OptionRule& rule, Command command) {
    return (command == Command::Import && rule.import) ||
           (command == Command::Export && rule.exportCommand) ||
           (command == Command::Convert && rule.convert);
}

// Compares case-sensitively, so "Yes" is refused. On a refusal *out keeps what it held.
bool Choice(const std::string& value, const char* yes, const char* no, bool* out) {
    if (value == yes)
        *out = true;
    else if (value == no)
        *out = false;
    else
        return false;
    return true;
}

// Stores one value that ParseArguments has already matched to a known and allowed option. The two
// choice options also set a "given" flag, which tells an explicit answer from a default of the
// same value.
Status SetOption(const std::string& name, const std::string& value, CliOptions* options) {
    if (name == "--blend") {
        if (!Choice(value, "yes", "no", &options->blend))
            return Failure("--blend takes yes or no, not \"" + value + "\"");
        options->blendGiven = true;
    }
    if (name == "--confirm") {
        if (!Choice(value, "ok", "cancel", &options->confirm))
            return Failure("--confirm takes ok or cancel, not \"" + value + "\"");
        options->confirmGiven = true;
    }
    // An empty value for --blend or --confirm has already failed above with its own message, so
    // this catches the path options, as in --json "".
    if (value.empty()) {
        return Failure(name + " needs a value");
    }
    if (name == "--into")
        options->into = value;
    else if (name == "--json")
        options->json = value;
    else if (name == "--plugin-dir")
        options->pluginDir = value;
    return Status();
}

} // namespace

// Checks run from the whole line inwards: help, an empty line, version, the command, then each
// argument, and last the number of files. The order decides which message a line with several
// mistakes gets.
Result<CliOptions> ParseArguments(const std::vector<std::string>& args) {
    CliOptions parsed;
    CliOptions* options = &parsed;
    // Help wins wherever it stands, even in the place of an option's value or beside an unknown
    // command. The options go back as constructed, so their default command is what the caller
    // sees for a help request.
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h")
            return parsed;
    // Must come before args[0] is read below.
    if (args.empty()) {
        return Failure("no command given");
    }
    // Counts only when alone; "--version x" goes on and fails as an unknown command.
    if (args.size() == 1 && args[0] == "--version") {
        options->command = Command::Version;
        return parsed;
    }
    const std::string& command = args[0];
    size_t positionalCount = 0;
    if (command == "import") {
        options->command = Command::Import;
        positionalCount = 1;
    } else if (command == "export") {
        options->command = Command::Export;
        positionalCount = 2;
    } else if (command == "convert") {
        options->command = Command::Convert;
        positionalCount = 2;
    } else {
        return Failure("unknown command \"" + command + "\"");
    }

    std::vector<std::string> positional;
    std::vector<std::string> seen;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only a leading "--" makes an option, so "-", "-x" and an empty string count as files,
        // while a bare "--" is looked up and refused as unknown.
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            positional.push_back(arg);
            continue;
        }
        const OptionRule* rule = FindOption(arg);
        if (rule == nullptr) {
            return Failure("unknown option " + arg);
        }
        // For example, "export a.json b.5gd --blend yes" stops here, because the row of --blend
        // has no export flag.
        if (!Allowed(*rule, options->command)) {
            return Failure(arg + " is not an option of " + command);
        }
        for (const std::string& name : seen)
            if (name == arg) {
                return Failure(arg + " given twice");
            }
        seen.push_back(arg);
        // The next argument is the value whatever it looks like: in "--json --into" the file name
        // becomes "--into". The increment below steps over it, so the loop does not read it again
        // as an option or a file.
        if (i + 1 >= args.size()) {
            return Failure(arg + " needs a value");
        }
        if (Status set = SetOption(arg, args[++i], options); !set.ok())
            return set;
    }
    // Past this check positional holds one or two names, which makes the indexing below valid.
    if (positional.size() != positionalCount) {
        return Failure(command + " takes " + (positionalCount == 1 ? "one file" : "two files") +
                       ", not " + std::to_string(positional.size()));
    }
    for (const std::string& file : positional)
        if (file.empty()) {
            return Failure("an empty file name");
        }
    options->input = positional[0];
    if (positionalCount == 2)
        options->output = positional[1];
    return parsed;
}

namespace {

// Joins the names with commas, giving "import, convert" for --blend and "import, export, convert"
// for --plugin-dir.
std::string CommandsTaking(const OptionRule& rule) {
    std::string out;
    const std::pair<bool, const char*> commands[] = {
        {rule.import, "import"}, {rule.exportCommand, "export"}, {rule.convert, "convert"}};
    for (const auto& [takes, name] : commands)
        if (takes)
            out += std::string(out.empty() ? "" : ", ") + name;
    return out;
}

// The commands and options come from the tables; the prose after them is fixed text and has to be
// edited by hand when behaviour or exit statuses change.
std::string BuildUsageText() {
    std::string text = "usage:\n";
    for (const CommandHelp& command : kCommands)
        text += std::string("  gmdc-host ") + command.usage + "\n      " + command.help + "\n";
    text += "\noptions:\n";
    for (const OptionRule& rule : kOptions)
        text += std::string("  ") + rule.name + " " + rule.value + "  (" + CommandsTaking(rule) +
                ")\n      " + rule.help + "\n";
    text += "\n"
            "Runs the importer (vorload.so) or the exporter (vorsave.so) as a host does, the\n"
            "file dialog answered with FILE or OUTFILE. convert chooses by extension: INFILE\n"
            "or OUTFILE ending in .gltf or .glb is glTF 2.0 (read into the model or written\n"
            "from it; .gltf has its buffer embedded), any other is a container, imported or\n"
            "exported through the plug-ins.\n"
            "\n"
            "Packages (.package): MESH is a mesh's name (with or without _gmdc) or its key\n"
            "GROUP:INSTANCE in hex, as list prints it; --mesh may be left out when the\n"
            "package holds one mesh. replace writes the container under the mesh's key and\n"
            "name:\n"
            "  --out NEW       a copy of PACKAGE with the mesh replaced\n"
            "  --override NEW  a package of the new mesh alone (a default replacement)\n"
            "  --in-place      PACKAGE itself, after keeping it as PACKAGE.bak1 (.bak2, ...)\n"
            "  --force         replaces an existing NEW.package\n"
            "  --compress      stores the new mesh compressed (default: plain)\n"
            "  --search PATH   adds a package or a folder where materials and textures are\n"
            "                  looked for, after the package itself, in the order given\n"
            "                  (replace: for the check it runs on the result)\n"
            "  --mesh MESH     the mesh a command works on\n"
            "  --json OUT.json list also writes its listing as JSON\n"
            "\n"
            "Prints a line \"message: CAPTION: TEXT\" for every message box (carriage return\n"
            "and line feed as \\r and \\n; a question ends in the answer given, e.g.\n"
            "\"[answered yes, the default]\"), \"result: N\" for every run, then a summary of\n"
            "the model. Exit status:\n"
            "  0  every run returned 0 and the output file, if any, was written\n"
            "  1  a run returned -1, or the model holds no mesh, so no output file was\n"
            "     written (the exporter's \"Nothing exported!\" among them)\n"
            "  2  a usage error, a FILE that cannot be read, an OUTFILE that cannot be\n"
            "     written (a folder, or in a folder that does not exist), a plug-in that\n"
            "     cannot be loaded, a model JSON or glTF that cannot be read or written, or\n"
            "     output that cannot be written; the reason goes to stderr\n";
    return text;
}

} // namespace

// The static is built on the first call and the reference stays good until the program's statics
// are destroyed.
const std::string& UsageText() {
    static const std::string text = BuildUsageText();
    return text;
}

// Adds no line break, so the caller ends the line.
std::string UsageErrorLine(const std::string& message) {
    return "gmdc-host: " + message + " (see gmdc-host --help)";
}

} // namespace gmdc_host
