#include "cli_args.h"

namespace gmdc_host {
namespace {

struct OptionRule {
    const char* name;
    bool import, exportCommand, convert; // the commands that take it
};

const OptionRule kOptions[] = {
    {"--blend", true, false, true},     {"--confirm", true, false, false},
    {"--into", true, false, false},     {"--json", true, false, false},
    {"--plugin-dir", true, true, true},
};

const OptionRule* FindOption(const std::string& name) {
    for (const OptionRule& rule : kOptions)
        if (name == rule.name)
            return &rule;
    return nullptr;
}

bool Allowed(const OptionRule& rule, Command command) {
    return (command == Command::Import && rule.import) ||
           (command == Command::Export && rule.exportCommand) ||
           (command == Command::Convert && rule.convert);
}

bool Choice(const std::string& value, const char* yes, const char* no, bool* out) {
    if (value == yes)
        *out = true;
    else if (value == no)
        *out = false;
    else
        return false;
    return true;
}

Status SetOption(const std::string& name, const std::string& value, CliOptions* options) {
    if (name == "--blend" && !Choice(value, "yes", "no", &options->blend)) {
        return Failure("--blend takes yes or no, not \"" + value + "\"");
    }
    if (name == "--confirm" && !Choice(value, "ok", "cancel", &options->confirm)) {
        return Failure("--confirm takes ok or cancel, not \"" + value + "\"");
    }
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

Result<CliOptions> ParseArguments(const std::vector<std::string>& args) {
    CliOptions parsed;
    CliOptions* options = &parsed;
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h")
            return parsed;
    if (args.empty()) {
        return Failure("no command given");
    }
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
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            positional.push_back(arg);
            continue;
        }
        const OptionRule* rule = FindOption(arg);
        if (rule == nullptr) {
            return Failure("unknown option " + arg);
        }
        if (!Allowed(*rule, options->command)) {
            return Failure(arg + " is not an option of " + command);
        }
        for (const std::string& name : seen)
            if (name == arg) {
                return Failure(arg + " given twice");
            }
        seen.push_back(arg);
        if (i + 1 >= args.size()) {
            return Failure(arg + " needs a value");
        }
        if (Status set = SetOption(arg, args[++i], options); !set.ok())
            return set;
    }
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

const char* UsageText() {
    return "usage:\n"
           "  gmdc-host import FILE [--blend yes|no] [--confirm ok|cancel] [--into MODEL.json]"
           " [--json OUT.json]\n"
           "  gmdc-host export MODEL.json OUTFILE\n"
           "  gmdc-host convert INFILE OUTFILE [--blend yes|no]\n"
           "  gmdc-host list PACKAGE... [--search PATH]... [--json OUT.json]\n"
           "  gmdc-host convert PACKAGE OUT [--mesh MESH] [--search PATH]... [--blend yes|no]\n"
           "  gmdc-host extract PACKAGE OUT.5gd [--mesh MESH]\n"
           "  gmdc-host replace PACKAGE [--mesh MESH] IN (--out NEW.package | --override"
           " NEW.package | --in-place) [--force] [--compress] [--blend yes|no]\n"
           "  gmdc-host check PACKAGE... [--search PATH]...\n"
           "  gmdc-host --help | --version\n"
           "\n"
           "Runs the importer (vorload.so) or the exporter (vorsave.so) as a host does, the\n"
           "file dialog answered with FILE or OUTFILE. Every command also takes\n"
           "--plugin-dir DIR, the folder of the plug-ins (default: beside gmdc-host).\n"
           "  --blend    answers \"Create blend groups?\" (default yes)\n"
           "  --confirm  answers the question before importing over a model (default ok)\n"
           "  --into     imports into the model read from MODEL.json instead of a fresh one\n"
           "  --json     writes the model to OUT.json after the import\n"
           "\n"
           "Packages (.package): MESH is a mesh's name (with or without _gmdc) or its key\n"
           "GROUP:INSTANCE in hex, as list prints it; --mesh may be left out when the\n"
           "package holds one mesh. extract writes the mesh's container as stored\n"
           "(decompressed). replace runs IN (a container or glTF file) through the plug-ins\n"
           "and puts the container they write in place of the mesh, under its key and name:\n"
           "  --out       a copy of PACKAGE with the mesh replaced\n"
           "  --override  a package of the new mesh alone (a default replacement)\n"
           "  --in-place  PACKAGE itself, after keeping it as PACKAGE.bak1 (.bak2, ...)\n"
           "  --force     replaces an existing NEW.package\n"
           "  --compress  stores the new mesh compressed (default: plain)\n"
           "  --search    adds packages or folders where materials and textures are looked\n"
           "              for, after the package itself, in the order given\n"
           "\n"
           "convert chooses by extension: INFILE or OUTFILE ending in .gltf or .glb is glTF\n"
           "2.0 (read into the model or written from it; .gltf has its buffer embedded),\n"
           "any other is a container, imported or exported through the plug-ins.\n"
           "\n"
           "Prints a line \"message: CAPTION: TEXT\" for every message box (carriage return\n"
           "and line feed as \\r and \\n), \"result: N\" for every run, then a summary of the\n"
           "model. Exit status: 0 when every run returned 0, 1 when a run failed, 2 for a\n"
           "usage error, a FILE that cannot be read, an OUTFILE whose folder does not\n"
           "exist, a plug-in that cannot be loaded, a model JSON that cannot be read or\n"
           "written, or output that cannot be written.\n";
}

} // namespace gmdc_host
