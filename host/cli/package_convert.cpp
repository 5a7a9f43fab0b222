// convert from a package: a mesh (or every mesh) of the package through the
// plug-ins as convert runs a container, and for glTF output its look from the
// packages: materials, textures, recolours as variants and named joints.
// Materials and textures are looked for in the package, then in each --search
// path in turn; what is nowhere to be found is a warning, never a failure. A
// damaged mesh is a message naming it, and the package's other meshes are
// still converted.
#include "cli_output.h"
#include "file_checks.h"
#include "gltf_io.h"
#include "gltf_looks.h"
#include "look_finder.h"
#include "mesh_lookup.h"
#include "model_host.h"
#include "model_json.h"
#include "package_cli.h"
#include "package_set.h"
#include "plugin_runs.h"
#include "scene_looks.h"

#include "durable_file.h"
#include "file_error.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

namespace gmdc_host {
namespace {

namespace fs = std::filesystem;

void Warn(const std::string& message) {
    std::fprintf(stderr, "gmdc-host: warning: %s\n", message.c_str());
}

// Where the importer reads each mesh's container from: it takes a file name.
// An anonymous in-memory file, named by its /proc/self/fd path, where the
// system has them: no folder, no file made and removed per mesh. Elsewhere a
// folder of its own under the system's temporary folder, removed with
// everything in it when this goes. Scratch bytes, not user data: written
// without the durable writer's sync.
class ScratchContainer {
  public:
    ScratchContainer() {
#ifdef MFD_CLOEXEC
        fd_ = memfd_create("gmdc-convert-mesh", MFD_CLOEXEC);
        if (fd_ >= 0) {
            path_ = "/proc/self/fd/" + std::to_string(fd_);
            struct stat info;
            if (stat(path_.c_str(), &info) == 0)
                return;
            close(fd_);
            fd_ = -1;
        }
#endif
        std::error_code error;
        fs::path base = fs::temp_directory_path(error);
        if (error)
            base = "/tmp";
        std::string pattern = (base / "gmdc-convert-XXXXXX").string();
        errno = 0;
        if (mkdtemp(pattern.data()) == nullptr) {
            made_ = gmdc::FileError(gmdc::FileError::kOpen, errno);
            return;
        }
        folder_ = pattern;
        path_ = folder_ + "/mesh.5gd";
    }
    ~ScratchContainer() {
        if (fd_ >= 0)
            close(fd_);
        if (!folder_.empty()) {
            std::error_code error;
            fs::remove_all(folder_, error);
        }
    }
    ScratchContainer(const ScratchContainer&) = delete;
    ScratchContainer& operator=(const ScratchContainer&) = delete;

    // Why there is no scratch file (kOpen, when its folder could not be
    // made); none when there is one.
    const gmdc::FileError& Made() const {
        return made_;
    }
    // The file name to give the importer; empty when there is none.
    const std::string& path() const {
        return path_;
    }

    // The scratch file holding exactly bytes, or why it does not.
    gmdc::FileError Hold(const std::vector<unsigned char>& bytes) {
        if (!made_.ok())
            return made_;
        errno = 0;
        if (fd_ >= 0) {
            if (ftruncate(fd_, 0) != 0)
                return gmdc::FileError(gmdc::FileError::kWrite, errno);
            size_t done = 0;
            while (done < bytes.size()) {
                errno = 0;
                const ssize_t n =
                    pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) // a write of nothing has no error number: EIO
                    return gmdc::FileError(gmdc::FileError::kWrite, n < 0 ? errno : 0);
                done += static_cast<size_t>(n);
            }
            return gmdc::FileError();
        }
        std::FILE* out = std::fopen(path_.c_str(), "wb");
        if (out == nullptr)
            return gmdc::FileError(gmdc::FileError::kOpen, errno);
        errno = 0;
        int error = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() ? 0 : errno;
        bool failed = error != 0 || std::ferror(out) != 0;
        errno = 0;
        if (std::fclose(out) != 0 && !failed) {
            error = errno;
            failed = true;
        }
        return failed ? gmdc::FileError(gmdc::FileError::kWrite, error) : gmdc::FileError();
    }

  private:
    int fd_ = -1;
    std::string folder_;
    std::string path_;
    gmdc::FileError made_;
};

std::string PlugInPath(const CliOptions& options, const char* file) {
    return (options.pluginDir.empty() ? ExecutableDir() : options.pluginDir) + "/" + file;
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string Hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

// A file name made from a mesh name: bytes that could leave the folder or
// trouble a shell or another system (separators, controls, ':' and the like)
// become '_'; an empty name or one of dots alone gets the mesh's key.
std::string SafeFileName(const std::string& name, const gmdc_package::ResourceKey& key) {
    std::string out;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool bad = u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' ||
                         c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
        out += bad ? '_' : c;
    }
    if (out.find_first_not_of('.') == std::string::npos)
        out = "mesh_" + Hex8(key.group) + "_" + Hex8(key.instance);
    return out;
}

struct Target {
    size_t mesh = 0;    // index into the package's meshes
    std::string output; // the file to write
};

// What one mesh's conversion needs from the run.
struct Run {
    const PackageOptions& options;
    const gmdc_package::PackageSet& set;
    gmdc_looks::ImageCache* cache;
    ScratchContainer* scratch;
};

// Imports one mesh's container into model; the importer's lines printed. The
// importer's result, or -1 when nothing could run (after the message).
int ImportMesh(const Run& run, const gmdc_package::MeshEntry& mesh, msModel* model) {
    const gmdc_package::PackageFile& package = run.set.package(0);
    Result<std::vector<unsigned char>> bytes = package.Resource(mesh.entry);
    if (!bytes.ok()) {
        HostError(bytes.message());
        return -1;
    }
    if (const gmdc::FileError held = run.scratch->Hold(bytes.value())) {
        HostError("cannot write a temporary file for " + mesh.name + ": " +
                  std::strerror(held.number()));
        return -1;
    }
    const std::string& file = run.scratch->path();
    const CliOptions& base = run.options.base;
    const Result<RunReport> report = RunPlugIn(PlugInPath(base, "vorload.so"), model,
                                               RunAnswers{file, base.blend, base.confirm});
    if (!report.ok()) {
        HostError(report.message());
        return -1;
    }
    for (const std::string& line : report.value().lines)
        std::printf("%s\n", line.c_str());
    return report.value().result;
}

// The glTF of the model with the mesh's look, written to output.
int WriteWithLook(const Run& run, const gmdc_package::MeshEntry& mesh,
                  const gmdc_package::MeshLook& look, msModel* model, const std::string& output) {
    bool binary = false;
    gmdc_gltf::IsGltfPath(output, &binary);
    const std::string label = mesh.name.empty() ? gmdc_package::MeshKeyText(mesh.key) : mesh.name;
    gmdc_gltf::SceneLooks looks;
    if (look.bodyMesh) {
        Warn(label + " is a body mesh (clothing, skin or hair), whose look comes from property "
                     "sets and resource lists this converter does not read: converted without "
                     "materials");
    } else {
        std::vector<std::string> warnings;
        looks = gmdc_looks::PrepareSceneLooks(look, label, run.cache, &warnings);
        for (const std::string& warning : warnings)
            Warn(warning);
    }
    const Result<std::vector<unsigned char>> bytes =
        gmdc_gltf::WriteGltfBytes(model, binary, look.bodyMesh ? nullptr : &looks);
    if (!bytes.ok())
        return HostError(label + ": " + bytes.message());
    if (const gmdc::FileError error = gmdc::WriteWholeFile(output.c_str(), bytes.value().data(),
                                                           bytes.value().size(), "gmdc-host"))
        return HostError((error.step() == gmdc::FileError::kOpen ? "cannot create a file beside "
                                                                 : "cannot write ") +
                         output + ": " + std::strerror(error.number()));
    return kSucceeded;
}

// One mesh to one output file: 0, 1 (a run failed or made nothing) or 2.
// look is the mesh's look for glTF output, null for container output.
int ConvertMesh(const Run& run, const gmdc_package::MeshEntry& mesh,
                const gmdc_package::MeshLook* look, const std::string& output) {
    OwnedModel model(msHost_CreateModel());
    if (!model)
        return HostError("out of memory");
    const int imported = ImportMesh(run, mesh, model.get());
    if (imported < 0)
        return kHostError;
    if (imported != 0) {
        std::printf("%s", ModelSummary(model.get()).c_str());
        return kRunFailed;
    }
    const bool empty = msModel_GetMeshCount(model.get()) == 0;
    int status = kSucceeded;
    if (look != nullptr) {
        if (!empty)
            status = WriteWithLook(run, mesh, *look, model.get(), output);
    } else {
        const Result<RunReport> report = RunExporterOnCopy(
            PlugInPath(run.options.base, "vorsave.so"), model.get(), RunAnswers{output});
        if (!report.ok())
            return HostError(report.message());
        for (const std::string& line : report.value().lines)
            std::printf("%s\n", line.c_str());
        if (report.value().result != 0)
            status = kRunFailed;
    }
    std::printf("%s", ModelSummary(model.get()).c_str());
    if (status == kSucceeded && empty) {
        std::fprintf(stderr, "gmdc-host: %s holds no mesh: no output file was written\n",
                     mesh.name.c_str());
        return kRunFailed;
    }
    return status;
}

// The output file of every mesh for a folder: NAME.glb; where meshes share a
// name (letter case aside) NAME_INSTANCE.glb for each of them, and where they
// share the instance too (a clone in a group of its own)
// NAME_GROUP_INSTANCE.glb.
std::vector<Target> FolderTargets(const std::vector<gmdc_package::MeshEntry>& meshes,
                                  const std::string& folder) {
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    std::map<std::string, int> names, instances;
    for (const gmdc_package::MeshEntry& mesh : meshes) {
        const std::string name = lower(SafeFileName(mesh.name, mesh.key));
        ++names[name];
        ++instances[name + "_" + Hex8(mesh.key.instance)];
    }
    std::vector<Target> targets;
    const std::string dir = folder.back() == '/' ? folder : folder + "/";
    for (size_t i = 0; i < meshes.size(); ++i) {
        const gmdc_package::ResourceKey& key = meshes[i].key;
        std::string name = SafeFileName(meshes[i].name, key);
        if (names[lower(name)] > 1)
            name += instances[lower(name) + "_" + Hex8(key.instance)] > 1
                        ? "_" + Hex8(key.group) + "_" + Hex8(key.instance)
                        : "_" + Hex8(key.instance);
        targets.push_back(Target{i, dir + name + ".glb"});
    }
    return targets;
}

} // namespace

int RunPackageConvert(const PackageOptions& options) {
    if (options.packages.size() != 1 || options.output.empty())
        return HostError("convert takes one package and an output");
    const std::string& path = options.packages[0];
    const std::string& output = options.output;
    const bool toFolder = output.back() == '/' || IsFolder(output);
    bool binary = false;
    const bool toGltf = toFolder || gmdc_gltf::IsGltfPath(output, &binary);
    if (toFolder) {
        if (!IsFolder(output) && mkdir(output.c_str(), 0777) != 0)
            return HostError("cannot make the folder " + output + ": " + std::strerror(errno));
    } else if (const Status folder = CheckFolder(output); !folder.ok()) {
        return HostError("cannot open " + output + ": " + folder.message());
    }

    gmdc_package::PackageSet set;
    if (const Status added = set.AddPackage(path); !added.ok())
        return HostError(added.message());
    for (const std::string& search : options.search)
        set.AddSearchPath(search);
    for (const std::string& warning : set.warnings())
        Warn(warning);

    const std::vector<gmdc_package::MeshEntry> meshes = gmdc_package::ListMeshes(set.package(0));
    std::vector<Target> targets;
    if (toFolder && options.mesh.empty()) {
        if (meshes.empty()) {
            std::fprintf(stderr, "gmdc-host: %s holds no mesh: no output file was written\n",
                         path.c_str());
            return kRunFailed;
        }
        targets = FolderTargets(meshes, output);
    } else {
        const Result<size_t> chosen = gmdc_package::ResolveMesh(meshes, options.mesh, path);
        if (!chosen.ok())
            return HostError(chosen.message());
        if (toFolder) {
            for (const Target& t : FolderTargets(meshes, output))
                if (t.mesh == chosen.value())
                    targets.push_back(t);
        } else {
            targets.push_back(Target{chosen.value(), output});
        }
    }

    ScratchContainer scratch;
    if (const gmdc::FileError& made = scratch.Made())
        return HostError("cannot make a temporary folder: " +
                         std::string(std::strerror(made.number())));
    std::unique_ptr<gmdc_package::LookFinder> finder;
    if (toGltf)
        finder = std::make_unique<gmdc_package::LookFinder>(set);
    gmdc_looks::ImageCache cache;
    const Run run{options, set, &cache, &scratch};
    int worst = kSucceeded;
    size_t written = 0;
    // Meshes go in batches: the looks of a batch found first and their
    // textures decoded and written as PNG on several threads, then each mesh
    // converted in turn. A batch bounds the looks held at once.
    constexpr size_t kBatch = 32;
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (size_t first = 0; first < targets.size(); first += kBatch) {
        const size_t end = std::min(targets.size(), first + kBatch);
        std::vector<gmdc_package::MeshLook> looks;
        if (finder) {
            looks.reserve(end - first);
            std::vector<const gmdc_package::MeshLook*> pointers;
            for (size_t t = first; t < end; ++t) {
                looks.push_back(
                    finder->Look(gmdc_package::Location{0, meshes[targets[t].mesh].entry}));
                pointers.push_back(&looks.back());
            }
            cache.Prepare(pointers, threads);
        }
        for (size_t t = first; t < end; ++t) {
            const Target& target = targets[t];
            const gmdc_package::MeshEntry& mesh = meshes[target.mesh];
            if (targets.size() > 1)
                std::printf("%s (%s) -> %s\n", mesh.name.empty() ? "(unnamed)" : mesh.name.c_str(),
                            gmdc_package::MeshKeyText(mesh.key).c_str(), target.output.c_str());
            const int status =
                ConvertMesh(run, mesh, finder ? &looks[t - first] : nullptr, target.output);
            if (status == kSucceeded)
                ++written;
            worst = std::max(worst, status);
        }
    }
    if (finder)
        for (const std::string& damaged : finder->damaged())
            Warn(damaged);
    if (targets.size() > 1)
        std::printf("converted %zu of %zu meshes\n", written, targets.size());
    // Several meshes: one that fails is that mesh's failure, reported above;
    // the run fails as a run, not as the host.
    if (targets.size() > 1 && worst == kHostError && written > 0)
        return kRunFailed;
    return worst;
}

} // namespace gmdc_host
