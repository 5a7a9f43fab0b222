// gmdc-host: runs the importer and exporter plug-ins from the command line, as
// the modelling host would, with their dialogs answered from the arguments.
#include "cli_args.h"
#include "cli_output.h"
#include "file_checks.h"
#include "gltf_io.h"
#include "model_host.h"
#include "model_json.h"
#include "package_cli.h"
#include "plugin_runs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace gmdc_host;

namespace {

void PrintLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
}

std::string PlugInPath(const CliOptions& options, const char* file) {
    return (options.pluginDir.empty() ? ExecutableDir() : options.pluginDir) + "/" + file;
}

Result<OwnedModel> ReadModel(const std::string& path) {
    Result<OwnedModel> read = ReadModelJson(path);
    if (!read.ok())
        return read.status();
    return std::move(read.value());
}

// After an import the importer refused with an error (not one the user
// cancelled), one stderr line on what the file holds where a container's head
// should be; the importer's message stays as it is.
void DescribeRefusedContainer(const std::string& path, const RunReport& report) {
    bool refused = false;
    bool readError = false;
    for (const std::string& text : report.texts) {
        refused = refused || text.rfind("ERR:", 0) == 0;
        readError = readError || text == "ERR: File read error.";
    }
    if (!refused)
        return;
    const std::string finding = DescribeContainerHead(path, readError);
    if (!finding.empty())
        std::fprintf(stderr, "gmdc-host: %s %s\n", path.c_str(), finding.c_str());
}

// Runs the importer on model; false (after the message) when it could not run.
bool Import(const CliOptions& options, msModel* model, int* result) {
    RunAnswers answers{options.input, options.blend, options.confirm};
    answers.yesIsDefault = !options.blendGiven;
    answers.okIsDefault = !options.confirmGiven;
    const Result<RunReport> report = RunPlugIn(PlugInPath(options, "vorload.so"), model, answers);
    if (!report.ok()) {
        HostError(report.message());
        return false;
    }
    PrintLines(report.value().lines);
    *result = report.value().result;
    if (*result != 0)
        DescribeRefusedContainer(options.input, report.value());
    return true;
}

bool Export(const CliOptions& options, const std::string& outFile, msModel* model, int* result) {
    const Result<RunReport> report =
        RunExporterOnCopy(PlugInPath(options, "vorsave.so"), model, RunAnswers{outFile});
    if (!report.ok()) {
        HostError(report.message());
        return false;
    }
    PrintLines(report.value().lines);
    *result = report.value().result;
    return true;
}

// A failure for a FILE that cannot be read, or an OUTFILE that cannot be
// written (a folder, or in a folder that is missing). Empty names skip their
// check.
Status CheckFiles(const std::string& input, const std::string& output) {
    if (!input.empty()) {
        const Status readable = CheckReadable(input);
        if (!readable.ok())
            return Failure("cannot open " + input + ": " + readable.message());
    }
    if (!output.empty()) {
        const Status writable = CheckWritable(output);
        if (!writable.ok())
            return Failure("cannot write " + output + ": " + writable.message());
    }
    return Status();
}

// The line and exit status of a model with no mesh: no output file is made
// (the exporter says so itself, the glTF writer is not asked).
int NoMesh(const std::string& input) {
    std::fprintf(stderr, "gmdc-host: %s holds no mesh: no output file was written\n",
                 input.c_str());
    return kRunFailed;
}

int RunImportCommand(const CliOptions& options) {
    const Status files = CheckFiles(options.input, options.json);
    if (!files.ok())
        return HostError(files.message());
    OwnedModel model;
    if (options.into.empty()) {
        model.reset(msHost_CreateModel());
    } else {
        Result<OwnedModel> into = ReadModel(options.into);
        if (!into.ok())
            return HostError(into.message());
        model = std::move(into.value());
    }
    if (!model)
        return HostError("out of memory");
    int result = 0;
    if (!Import(options, model.get(), &result))
        return kHostError;
    std::printf("%s", ModelSummary(model.get()).c_str());
    if (!options.json.empty()) {
        const Status written = WriteModelJson(model.get(), options.json);
        if (!written.ok())
            return HostError(written.message());
    }
    return result == 0 ? kSucceeded : kRunFailed;
}

int RunExportCommand(const CliOptions& options) {
    const Status files = CheckFiles("", options.output);
    if (!files.ok())
        return HostError(files.message());
    Result<OwnedModel> read = ReadModel(options.input);
    if (!read.ok())
        return HostError(read.message());
    OwnedModel model = std::move(read.value());
    int result = 0;
    if (!Export(options, options.output, model.get(), &result))
        return kHostError;
    std::printf("%s", ModelSummary(model.get()).c_str());
    if (result == 0 && msModel_GetMeshCount(model.get()) == 0)
        return NoMesh(options.input);
    return result == 0 ? kSucceeded : kRunFailed;
}

// Reads a glTF file into model; false (after the message) when it cannot be
// read. Warnings go to stderr, one line each.
bool ReadGltf(const std::string& path, msModel* model) {
    gmdc_gltf::ReadReport report;
    const Status read = gmdc_gltf::ReadGltfFile(path, model, &report);
    if (!read.ok()) {
        if (!report.unsupportedExtension.empty())
            HostError(path + " needs the glTF extension " + report.unsupportedExtension +
                      ", which is not supported");
        else
            HostError("cannot read " + path + ": " + read.message());
        return false;
    }
    for (const std::string& warning : report.warnings)
        std::fprintf(stderr, "gmdc-host: %s: warning: %s\n", path.c_str(), warning.c_str());
    return true;
}

bool WriteGltf(const std::string& path, msModel* model) {
    const Status written = gmdc_gltf::WriteGltfFile(model, path);
    if (!written.ok()) {
        HostError(written.message());
        return false;
    }
    return true;
}

// convert chooses by extension: .gltf and .glb are glTF, anything else a
// container, as before.
int RunConvertCommand(const CliOptions& options) {
    const Status files = CheckFiles(options.input, options.output);
    if (!files.ok())
        return HostError(files.message());
    const bool gltfIn = gmdc_gltf::IsGltfPath(options.input, nullptr);
    const bool gltfOut = gmdc_gltf::IsGltfPath(options.output, nullptr);
    OwnedModel model(msHost_CreateModel());
    if (!model)
        return HostError("out of memory");
    int result = 0;
    if (gltfIn) {
        if (!ReadGltf(options.input, model.get()))
            return kHostError;
    } else if (!Import(options, model.get(), &result)) {
        return kHostError;
    }
    // A model without meshes (an empty container, a glTF whose scene holds
    // none) makes no output file.
    const bool empty = msModel_GetMeshCount(model.get()) == 0;
    if (result == 0) {
        if (gltfOut) {
            if (!empty && !WriteGltf(options.output, model.get()))
                return kHostError;
        } else if (!Export(options, options.output, model.get(), &result)) {
            return kHostError;
        }
    }
    std::printf("%s", ModelSummary(model.get()).c_str());
    if (result == 0 && empty)
        return NoMesh(options.input);
    return result == 0 ? kSucceeded : kRunFailed;
}

int RunCommand(const CliOptions& options) {
    switch (options.command) {
    case Command::Help:
        std::printf("%s", UsageText().c_str());
        return kSucceeded;
    case Command::Version:
        std::printf("gmdc-host %s\n", GMDC_VERSION);
        return kSucceeded;
    case Command::Import:
        return RunImportCommand(options);
    case Command::Export:
        return RunExportCommand(options);
    case Command::Convert:
        return RunConvertCommand(options);
    }
    return kHostError;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    int status = kHostError;
    // Commands on packages (list, extract, replace, check, convert from a package).
    if (IsPackageCommand(args)) {
        const Result<PackageOptions> package = ParsePackageArguments(args);
        if (!package.ok()) {
            std::fprintf(stderr, "%s\n", UsageErrorLine(package.message()).c_str());
            return kHostError;
        }
        status = RunPackageCommand(package.value());
    } else {
        const Result<CliOptions> options = ParseArguments(args);
        if (!options.ok()) {
            std::fprintf(stderr, "%s\n", UsageErrorLine(options.message()).c_str());
            return kHostError;
        }
        status = RunCommand(options.value());
    }
    // What was printed is the command's result: output that did not arrive is
    // a failure of the host, whatever the runs gave.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "gmdc-host: cannot write the output: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
        return kHostError;
    }
    return status;
}
