// The package commands of gmdc-host: list, extract, convert from a package,
// replace and check. Their arguments are parsed here; each command runs in a
// file of its own.
#pragma once

#include "cli_args.h"
#include "status.h"

#include <string>
#include <vector>

namespace gmdc_package {
class PackageSet;
}

namespace gmdc_host {

enum class PackageCommand { List, Convert, Extract, Replace, Check };

// How replace writes its result.
enum class ReplaceForm { Copy, Override, InPlace }; // --out, --override, --in-place

struct PackageOptions {
    PackageCommand command = PackageCommand::List;
    std::vector<std::string> packages; // list and check: one or more; the others: one
    std::vector<std::string> search;   // --search PATH, in command-line order
    std::string mesh;                  // --mesh MESH ("" when not given)
    std::string input;                 // replace: IN (a container or a glTF file)
    std::string output;                // convert OUT, extract OUT.5gd, replace NEW.package
    std::string json;                  // list --json OUT.json
    ReplaceForm form = ReplaceForm::Copy;
    bool force = false;    // replace an existing output file
    bool compress = false; // store the new mesh compressed
    CliOptions base;       // the answers and plug-in folder the plug-in runs take
};

// True when the arguments name a package command: list, extract, replace,
// check, or convert whose input ends in .package (any case).
bool IsPackageCommand(const std::vector<std::string>& args);

// Parses a package command's arguments; a usage error says what is wrong.
Result<PackageOptions> ParsePackageArguments(const std::vector<std::string>& args);

// Runs the command; the exit status as gmdc-host gives it (0, 1, 2).
int RunPackageCommand(const PackageOptions& options);

// The packages named, then each --search path, gathered into set; named gets
// the set's places of the named packages (one named twice counts once).
// Prints why a named package cannot be read, and the set's warnings; 2 when a
// named package could not be read, else 0.
int GatherPackages(const PackageOptions& options, gmdc_package::PackageSet* set,
                   std::vector<size_t>* named);

// The commands, each in its own file.
int RunListCommand(const PackageOptions& options);    // package_list.cpp
int RunCheckCommand(const PackageOptions& options);   // package_check.cpp
int RunPackageConvert(const PackageOptions& options); // package_convert.cpp
int RunExtractCommand(const PackageOptions& options); // package_extract.cpp
int RunReplaceCommand(const PackageOptions& options); // package_replace.cpp

} // namespace gmdc_host
