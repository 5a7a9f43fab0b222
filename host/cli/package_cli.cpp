/*
 * Turns the command line of a package command into a PackageOptions and hands it to the function
 * that runs that command. IsPackageCommand first tells whether the arguments belong here at all;
 * ParsePackageArguments then checks them against two tables, one of commands and one of options,
 * tied together by a bit for each command. RunPackageCommand picks the runner from the parsed
 * command. GatherPackages works the other way round: a runner calls it with the parsed options to
 * load its packages. Parsing opens no file, so a usage error shows up before anything is read.
 */
#include "package_cli.h"

#include "package_set.h"

#include <cctype>
#include <cstdio>

namespace gmdc_host {
namespace {

// One bit for each command, so that an option's rule can OR together the commands it serves. kAll
// is their sum, 1 + 2 + 4 + 8 + 16 = 31, and must grow with any new bit.
enum CommandBit : unsigned {
    kList = 1,
    kConvert = 2,
    kExtract = 4,
    kReplace = 8,
    kCheck = 16,
    kAll = 31,
};

// What the parser must know of an option before acting on it: whether the next argument is its
// value, whether it may be given again, and which commands accept it.
struct PackageOptionRule {
    const char* name;
    bool takesValue;
    bool repeatable;
    unsigned commands;
};

// A row makes an option acceptable but does not store it: ParsePackageArguments needs a matching
// branch, or the option is taken and its value dropped.
const PackageOptionRule kPackageOptions[] = {
    // replace passes its --search on to the check it runs afterwards.
    {"--search", true, true, kList | kConvert | kCheck | kReplace},
    {"--json", true, false, kList},
    {"--mesh", true, false, kConvert | kExtract | kReplace},
    {"--blend", true, false, kConvert | kReplace},
    {"--out", true, false, kReplace},
    {"--override", true, false, kReplace},
    {"--in-place", false, false, kReplace},
    {"--force", false, false, kReplace},
    {"--compress", false, false, kReplace},
    {"--plugin-dir", true, false, kAll},
};

// Matches the whole argument, so "--mesh=x" is not found; the value has to be an argument of its
// own.
const PackageOptionRule* FindPackageOption(const std::string& name) {
    for (const PackageOptionRule& rule : kPackageOptions)
        if (name == rule.name)
            return &rule;
    return nullptr;
}

bool EndsWithPackage(const std::string& path) {
    static const char kSuffix[] = ".package";
    const size_t n = sizeof kSuffix - 1;
    if (path.size() < n)
        return false;
    // The cast keeps bytes above 0x7F from reaching tolower as negative values, which is
    // undefined. Only the path's side is lowered, so kSuffix must stay in lower case.
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != kSuffix[i])
            return false;
    return true;
}

// The value-less options of every command, which the first-positional scan
// must not take a value for.
bool IsFlag(const std::string& arg) {
    // An option not in the table gives false too, so the scan skips the argument after it as if it
    // were a value.
    const PackageOptionRule* rule = FindPackageOption(arg);
    return rule != nullptr && !rule->takesValue;
}

struct CommandInfo {
    const char* name;
    PackageCommand command;
    unsigned bit;
};

const CommandInfo kCommands[] = {
    {"list", PackageCommand::List, kList},          {"convert", PackageCommand::Convert, kConvert},
    {"extract", PackageCommand::Extract, kExtract}, {"replace", PackageCommand::Replace, kReplace},
    {"check", PackageCommand::Check, kCheck},
};

} // namespace

bool IsPackageCommand(const std::vector<std::string>& args) {
    if (args.empty())
        return false;
    // A help request anywhere, even where an option's value would stand, means this is not a
    // package command.
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h")
            return false;
    const std::string& command = args[0];
    if (command == "list" || command == "extract" || command == "replace" || command == "check")
        return true;
    if (command != "convert")
        return false;
    // Only the first positional decides. For "convert --blend yes a.package out.glb" the scan
    // steps over --blend and yes, then tests a.package and answers true.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() >= 2 && arg.compare(0, 2, "--") == 0) {
            if (!IsFlag(arg))
                ++i; // its value
            continue;
        }
        return EndsWithPackage(arg);
    }
    return false;
}

Result<PackageOptions> ParsePackageArguments(const std::vector<std::string>& args) {
    if (args.empty())
        return Failure("no command given");
    PackageOptions options;
    const CommandInfo* info = nullptr;
    for (const CommandInfo& c : kCommands)
        if (args[0] == c.name)
            info = &c;
    if (info == nullptr)
        return Failure("unknown command \"" + args[0] + "\"");
    options.command = info->command;
    const std::string command = info->name;

    std::vector<std::string> positional;
    std::vector<std::string> seen;
    // Counts --out, --override and --in-place together: the repeat check below sees only the same
    // option twice, not two different ones.
    int forms = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            positional.push_back(arg);
            continue;
        }
        const PackageOptionRule* rule = FindPackageOption(arg);
        if (rule == nullptr)
            return Failure("unknown option " + arg);
        // For example --json has mask 1 and check has bit 16; 1 & 16 is 0, so check refuses it.
        if ((rule->commands & info->bit) == 0)
            return Failure(arg + " is not an option of " + command);
        if (!rule->repeatable) {
            for (const std::string& name : seen)
                if (name == arg)
                    return Failure(arg + " given twice");
            seen.push_back(arg);
        }
        std::string value;
        if (rule->takesValue) {
            // Refusing an empty value lets an empty mesh or json mean "not given". A value may
            // itself begin with "--": it is taken as it stands.
            if (i + 1 >= args.size() || args[i + 1].empty())
                return Failure(arg + " needs a value");
            value = args[++i];
        }
        if (arg == "--search") {
            options.search.push_back(value);
        } else if (arg == "--json") {
            options.json = value;
        } else if (arg == "--mesh") {
            options.mesh = value;
        } else if (arg == "--blend") {
            if (value != "yes" && value != "no")
                return Failure("--blend takes yes or no, not \"" + value + "\"");
            options.base.blend = value == "yes";
        } else if (arg == "--out" || arg == "--override" || arg == "--in-place") {
            ++forms;
            options.form = arg == "--out"        ? ReplaceForm::Copy
                           : arg == "--override" ? ReplaceForm::Override
                                                 : ReplaceForm::InPlace;
            // --in-place takes no value, so this leaves output empty for it.
            options.output = value;
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--compress") {
            options.compress = true;
        } else if (arg == "--plugin-dir") {
            options.base.pluginDir = value;
        }
    }
    for (const std::string& file : positional)
        if (file.empty())
            return Failure("an empty file name");

    switch (options.command) {
    case PackageCommand::List:
    case PackageCommand::Check:
        if (positional.empty())
            return Failure(command + " takes one or more packages, not none");
        options.packages = positional;
        break;
    case PackageCommand::Convert:
    case PackageCommand::Extract:
        if (positional.size() != 2)
            return Failure(command + " takes a package and an output, not " +
                           std::to_string(positional.size()) + " files");
        options.packages = {positional[0]};
        options.output = positional[1];
        break;
    case PackageCommand::Replace:
        if (positional.size() != 2)
            return Failure("replace takes a package and a container or glTF file, not " +
                           std::to_string(positional.size()) + " files");
        // Tested after the loop, so a later form overwriting an earlier one does no harm: "--out
        // a.package --in-place" gives 2 and fails here.
        if (forms != 1)
            return Failure(std::string("replace takes one of --out NEW.package, --override "
                                       "NEW.package and --in-place") +
                           (forms == 0 ? "" : ", not several"));
        options.packages = {positional[0]};
        options.input = positional[1];
        options.base.input = positional[1];
        break;
    }
    return options;
}

int RunPackageCommand(const PackageOptions& options) {
    switch (options.command) {
    case PackageCommand::List:
        return RunListCommand(options);
    case PackageCommand::Convert:
        return RunPackageConvert(options);
    case PackageCommand::Extract:
        return RunExtractCommand(options);
    case PackageCommand::Replace:
        return RunReplaceCommand(options);
    case PackageCommand::Check:
        return RunCheckCommand(options);
    }
    // Reached only by a value outside the enumeration; 2 is the host error status.
    return 2;
}

int GatherPackages(const PackageOptions& options, gmdc_package::PackageSet* set,
                   std::vector<size_t>* named) {
    int status = 0;
    for (const std::string& path : options.packages) {
        // The set's growth shows which places a path added: one that adds nothing puts nothing in
        // named, and one that adds several puts in each. A failure sets the status, but the
        // remaining paths are still read.
        const size_t before = set->size();
        const Status added = set->AddNamed(path);
        if (!added.ok()) {
            std::fprintf(stderr, "gmdc-host: %s\n", added.message().c_str());
            status = 2;
        }
        for (size_t i = before; i < set->size(); ++i)
            named->push_back(i);
    }
    for (const std::string& path : options.search)
        set->AddSearchPath(path);
    // Printed last to cover the search paths too; warnings leave the status alone.
    for (const std::string& w : set->warnings())
        std::fprintf(stderr, "gmdc-host: warning: %s\n", w.c_str());
    return status;
}

} // namespace gmdc_host
