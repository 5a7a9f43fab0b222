// replace: a container or glTF file, run through the plug-ins as convert runs
// it, becomes a package's mesh under the old key with its stored name kept
// byte for byte: in a copy of the package (--out), in an override package of
// the mesh alone (--override), or in the package itself after a backup
// (--in-place). Nothing is written when any step before the write fails.
#include "cli_output.h"
#include "file_checks.h"
#include "gltf_io.h"
#include "joint_order.h"
#include "look_finder.h"
#include "mesh_lookup.h"
#include "model_host.h"
#include "model_json.h"
#include "package_cli.h"
#include "package_writer.h"
#include "plugin_runs.h"

#include "container_format.h"
#include "file_error.h"
#include "whole_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace gmdc_host {
namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// A folder of its own under the system's temporary folder, removed with
// everything in it when this goes.
class TempFolder {
  public:
    TempFolder() {
        std::error_code error;
        fs::path base = fs::temp_directory_path(error);
        if (error)
            base = "/tmp";
        std::string pattern = (base / "gmdc-replace-XXXXXX").string();
        errno = 0;
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
        else
            made_ = gmdc::FileError(gmdc::FileError::kOpen, errno);
    }
    ~TempFolder() {
        if (!path_.empty()) {
            std::error_code error;
            fs::remove_all(path_, error);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Why there is no folder; none when there is one.
    const gmdc::FileError& Made() const { return made_; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    gmdc::FileError made_;
};

// The largest glTF file looked at for bone records (as the glTF reader's).
constexpr size_t kMaxGltfBytes = size_t(1) << 30;

void PrintLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
}

std::string PlugInPath(const CliOptions& options, const char* file) {
    return (options.pluginDir.empty() ? ExecutableDir() : options.pluginDir) + "/" + file;
}

// The file name the exporter is given, so that the name it writes is the
// mesh's stored name: "BASE.5gd" names the resource "BASE_tslocator_gmdc".
// Empty when the stored name is not of that form or not a safe file name.
std::string ExportFileName(const std::string& storedName) {
    const std::string suffix = gmdc::kResourceNameSuffix;
    if (storedName.size() <= suffix.size() ||
        storedName.size() > static_cast<size_t>(gmdc::kMaxCountedString) ||
        storedName.compare(storedName.size() - suffix.size(), suffix.size(), suffix) != 0)
        return "";
    const std::string base = storedName.substr(0, storedName.size() - suffix.size());
    if (base == "." || base == ".." || (base.size() > 1 && base[1] == ':'))
        return "";
    for (char c : base)
        if (c == '/' || c == '\\' || c == '\0' || static_cast<unsigned char>(c) < 0x20)
            return "";
    return base + ".5gd";
}

// The container with its resource name (after the exporter's 67-byte head)
// set to name, its length written as the 7-bit varint packages use.
Result<std::vector<unsigned char>> WithResourceName(const std::vector<unsigned char>& container,
                                                    const std::string& name) {
    const size_t head = gmdc::kLongHeadSize;
    if (container.size() <= head ||
        std::memcmp(container.data(), gmdc::kHeadImage, gmdc::kLongHeadSize) != 0)
        return Failure("the exporter's container does not begin with its head");
    const size_t oldLength = container[head] & gmdc::kCountedStringMask;
    if (container.size() - head - 1 < oldLength)
        return Failure("the exporter's container is cut off in its name");
    std::vector<unsigned char> out(container.begin(),
                                   container.begin() + static_cast<std::ptrdiff_t>(head));
    size_t length = name.size();
    do {
        unsigned char b = static_cast<unsigned char>(length & 0x7F);
        length >>= 7;
        if (length != 0)
            b = static_cast<unsigned char>(b | 0x80);
        out.push_back(b);
    } while (length != 0);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), container.begin() + static_cast<std::ptrdiff_t>(head + 1 + oldLength),
               container.end());
    return out;
}

// Whether two paths name one existing file.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat x, y;
    return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

// The first "PACKAGE.bakN" that does not exist yet.
std::string BackupPath(const std::string& package) {
    for (unsigned n = 1;; ++n) {
        const std::string candidate = package + ".bak" + std::to_string(n);
        if (!Exists(candidate))
            return candidate;
    }
}

// A glTF's bones without records numbered by the object's scene resource:
// bone k is the one named after the scene node that drives joint k. The
// renumbered model, or null when the bones stay as read (they carry records,
// no scene resource is found, or no name matches).
Result<OwnedModel> JointsFromScene(const PackageOptions& options,
                                   const gmdc_package::MeshEntry& mesh, msModel* model) {
    if (msModel_GetBoneCount(model) == 0)
        return OwnedModel();
    const gmdc::WholeFile file = gmdc::ReadWholeFile(options.input.c_str(), kMaxGltfBytes);
    if (!file.ok() || GltfHasBoneRecords(file.value().data(), file.value().size()))
        return OwnedModel();
    gmdc_package::PackageSet set;
    if (const Status added = set.AddPackage(options.packages[0]); !added.ok())
        return Failure(added.message());
    for (const std::string& search : options.search)
        set.AddSearchPath(search);
    gmdc_package::LookFinder finder(set);
    const gmdc_package::MeshLook look = finder.Look(gmdc_package::Location{0, mesh.entry});
    if (look.joints.empty())
        return OwnedModel();
    OwnedModel fresh(msHost_CreateModel());
    if (!fresh)
        return Failure("out of memory");
    const Result<JointsByName> numbered = NumberJointsByScene(model, look.joints, fresh.get());
    if (!numbered.ok())
        return Failure(numbered.message());
    for (const std::string& warning : numbered.value().warnings)
        std::fprintf(stderr, "gmdc-host: %s: warning: %s\n", options.input.c_str(),
                     warning.c_str());
    if (!numbered.value().reordered)
        return OwnedModel();
    std::printf("bones numbered by the scene resource's joints: %zu of %d named after its nodes\n",
                numbered.value().matched, msModel_GetBoneCount(model));
    return fresh;
}

} // namespace

int RunReplaceCommand(const PackageOptions& options) {
    if (options.packages.size() != 1 || options.input.empty())
        return HostError("replace takes one package and a container or glTF file");
    const std::string& path = options.packages[0];
    const bool inPlace = options.form == ReplaceForm::InPlace;
    const std::string output = inPlace ? path : options.output;
    if (output.empty())
        return HostError("replace needs --out NEW.package, --override NEW.package or --in-place");

    // What must hold before the plug-ins run: the package, the mesh, the input,
    // the output's folder, and no output replaced unasked.
    Result<gmdc_package::PackageFile> read = gmdc_package::PackageFile::Open(path);
    if (!read.ok())
        return HostError(read.message());
    const gmdc_package::PackageFile& package = read.value();
    for (const std::string& warning : package.warnings())
        std::fprintf(stderr, "gmdc-host: warning: %s\n", warning.c_str());
    const std::vector<gmdc_package::MeshEntry> meshes = gmdc_package::ListMeshes(package);
    const Result<size_t> chosen = gmdc_package::ResolveMesh(meshes, options.mesh, path);
    if (!chosen.ok())
        return HostError(chosen.message());
    const gmdc_package::MeshEntry& mesh = meshes[chosen.value()];
    if (!mesh.problem.empty())
        return HostError(mesh.problem + ": its name cannot be kept");
    if (const Status readable = CheckReadable(options.input); !readable.ok())
        return HostError("cannot open " + options.input + ": " + readable.message());
    if (const Status folder = CheckFolder(output); !folder.ok())
        return HostError("cannot open " + output + ": " + folder.message());
    if (!inPlace && SameFile(output, path))
        return HostError(output + " is the package itself: --in-place replaces it after a backup");
    if (!inPlace && SameFile(output, options.input))
        return HostError(output + " is the input itself");
    if (!inPlace && !options.force && Exists(output))
        return HostError(output + " exists: give --force to replace it");

    // The model, as convert makes it.
    OwnedModel model(msHost_CreateModel());
    if (!model)
        return HostError("out of memory");
    int result = 0;
    if (gmdc_gltf::IsGltfPath(options.input, nullptr)) {
        gmdc_gltf::ReadReport report;
        const Status gltf = gmdc_gltf::ReadGltfFile(options.input, model.get(), &report);
        if (!gltf.ok())
            return HostError(report.unsupportedExtension.empty()
                                 ? "cannot read " + options.input + ": " + gltf.message()
                                 : options.input + " needs the glTF extension " +
                                       report.unsupportedExtension + ", which is not supported");
        for (const std::string& warning : report.warnings)
            std::fprintf(stderr, "gmdc-host: %s: warning: %s\n", options.input.c_str(),
                         warning.c_str());
        if (!report.ours) {
            Result<OwnedModel> numbered = JointsFromScene(options, mesh, model.get());
            if (!numbered.ok())
                return HostError(numbered.message());
            if (numbered.value())
                model = std::move(numbered.value());
        }
    } else {
        const Result<RunReport> imported =
            RunPlugIn(PlugInPath(options.base, "vorload.so"), model.get(),
                      RunAnswers{options.input, options.base.blend, options.base.confirm});
        if (!imported.ok())
            return HostError(imported.message());
        PrintLines(imported.value().lines);
        result = imported.value().result;
        if (result != 0) {
            std::fprintf(stderr, "gmdc-host: the import of %s failed: nothing was written\n",
                         options.input.c_str());
            return 1;
        }
    }
    if (msModel_GetMeshCount(model.get()) == 0) {
        std::fprintf(stderr, "gmdc-host: %s holds no mesh: nothing was written\n",
                     options.input.c_str());
        return 1;
    }

    // The exporter writes a container into a folder of our own, under the
    // mesh's name where that is a file name, so the name it writes agrees.
    TempFolder temp;
    if (const gmdc::FileError& made = temp.Made())
        return HostError(std::string("cannot make a temporary folder: ") +
                         std::strerror(made.number()));
    const std::string fileName = ExportFileName(mesh.storedName);
    const std::string exported = temp.path() + "/" + (fileName.empty() ? "mesh.5gd" : fileName);
    const Result<RunReport> report = RunExporterOnCopy(PlugInPath(options.base, "vorsave.so"),
                                                       model.get(), RunAnswers{exported});
    if (!report.ok())
        return HostError(report.message());
    PrintLines(report.value().lines);
    if (report.value().result != 0) {
        std::fprintf(stderr, "gmdc-host: the export was refused: nothing was written\n");
        return 1;
    }
    gmdc::WholeFile written = gmdc::ReadWholeFile(exported.c_str(), 0xFFFFFFFFu);
    if (!written.ok())
        return HostError("cannot read the exported container back");
    std::vector<unsigned char> container = std::move(written.value());
    Result<std::string> name = gmdc_package::ContainerResourceName(container);
    if (!name.ok() || name.value() != mesh.storedName) {
        Result<std::vector<unsigned char>> renamed = WithResourceName(container, mesh.storedName);
        if (!renamed.ok())
            return HostError(renamed.message());
        container = std::move(renamed.value());
        name = gmdc_package::ContainerResourceName(container);
    }
    if (!name.ok() || name.value() != mesh.storedName)
        return HostError("the new container's name does not read back as \"" + mesh.storedName +
                         "\": nothing was written");

    const Result<std::vector<unsigned char>> bytes =
        options.form == ReplaceForm::Override
            ? gmdc_package::OverridePackage(package, mesh.entry, container, options.compress)
            : gmdc_package::ReplacedCopy(package, mesh.entry, container, options.compress);
    if (!bytes.ok())
        return HostError(bytes.message());
    if (inPlace) {
        const std::string backup = BackupPath(path);
        if (const Status kept = gmdc_package::CopyPackageFile(package, backup); !kept.ok())
            return HostError(kept.message() + ": the package was left as it was");
        std::printf("kept %s as %s\n", path.c_str(), backup.c_str());
    }
    if (const Status put = gmdc_package::WritePackageFile(output, bytes.value()); !put.ok())
        return HostError(put.message());
    std::printf("replaced %s (%s) in %s: %zu bytes, stored %s\n", mesh.name.c_str(),
                gmdc_package::MeshKeyText(mesh.key).c_str(), output.c_str(), container.size(),
                options.compress ? "compressed" : "plain");
    std::fflush(stdout);

    // The game's cross-checks, as warnings: the override package's mesh is
    // checked against the package it overrides.
    PackageOptions check;
    check.command = PackageCommand::Check;
    check.packages = {output};
    if (options.form == ReplaceForm::Override)
        check.search.push_back(path);
    check.search.insert(check.search.end(), options.search.begin(), options.search.end());
    check.base = options.base;
    (void)RunCheckCommand(check);
    return 0;
}

} // namespace gmdc_host
