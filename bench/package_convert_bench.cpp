// Converting every mesh of a package into glTF files, beside converting the
// same meshes' containers one by one, all in one process.
//
// The package holds 125 objects, each a mesh of two groups with its geometry
// node, shape, scene resource (three nodes, two joints), two materials and a
// 64 x 64 DXT1 texture for each group (250 textures). "package/125" runs
// gmdc-host's convert PACKAGE DIR/ (RunPackageConvert): the package read and
// indexed once, every mesh through the importer plug-in, its look found and
// its textures decoded and written as PNG, one .glb each. "containers/125"
// converts the 125 containers extracted from the package beforehand, as
// gmdc-host convert X.5gd X.glb does for each: the importer plug-in, then
// the glTF writer. "package-meshes/125" is the package holding the meshes
// alone (no look found), to show what the looks cost. Times are real time;
// gmdc-host's own lines are sent to /dev/null while a run is timed. The last
// lines give package/125 and package-meshes/125 over
// containers/125, medians of the repetitions.
#include <benchmark/benchmark.h>

#include "gltf_io.h"
#include "model_host.h"
#include "package_builder.h"
#include "package_cli.h"
#include "plugin_runs.h"
#include "scenegraph_builder.h"
#include "texture_fixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace gmdc_fixtures;

constexpr int kMeshes = 125;

struct Fixture {
    std::string dir, package, meshesOnly;
    std::vector<std::string> containers;
};

// The 125 objects, with their textures made 64 x 64 DXT1 (libsquish's
// compressor, the fixture images of the texture tests).
const Fixture& TheFixture() {
    static const Fixture fixture = [] {
        Fixture f;
        // Under TMPDIR when it is set: a memory file system there shows the
        // conversions without the disk's syncs.
        std::error_code error;
        fs::path base = fs::temp_directory_path(error);
        if (error)
            base = "/tmp";
        std::string pattern = (base / "gmdc-package-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        f.dir = pattern;
        PackageBuilder all, meshes;
        fs::create_directories(f.dir + "/containers");
        for (int m = 0; m < kMeshes; ++m) {
            ObjectSpec recipe;
            char name[16];
            std::snprintf(name, sizeof name, "object%03d", m);
            recipe.name = name;
            const ObjectResources object = ObjectPackage(recipe);
            for (const auto& r : object.resources) {
                if (r.first.type == gmdc_package::kTypeLifo)
                    continue;
                if (r.first.type == gmdc_package::kTypeTxtr) {
                    continue;
                }
                all.Add(r.first, r.second);
                if (r.first.type == gmdc_package::kTypeGmdc) {
                    meshes.Add(r.first, r.second);
                    const std::string path = f.dir + "/containers/" + recipe.name + ".5gd";
                    WriteBytes(path, r.second);
                    f.containers.push_back(path);
                }
            }
            for (size_t g = 0; g < recipe.groups.size(); ++g) {
                package_fixtures::RgbaImage source =
                    package_fixtures::ExactImage(64, 64, package_fixtures::AlphaKind::Opaque);
                for (size_t i = 0; i < source.rgba.size(); i += 4)
                    source.rgba[i] = static_cast<unsigned char>(source.rgba[i] ^ (m * 8));
                ImageSpec image;
                image.name = recipe.name + "_" + recipe.groups[g] + "_txtr";
                image.width = image.height = 64;
                image.format = 4;
                image.mips = {{package_fixtures::EncodeLevel(source, 4), ""}};
                all.Add(KeyOf(gmdc_package::kTypeTxtr, recipe.group, image.name),
                        ImageResource(image));
            }
        }
        f.package = f.dir + "/objects.package";
        f.meshesOnly = f.dir + "/meshes.package";
        WriteBytes(f.package, all.Build());
        WriteBytes(f.meshesOnly, meshes.Build());
        // The fixture on disk before anything is timed: otherwise the first
        // case's syncs also flush the fixture's files, which neither case
        // wrote.
        const int folder = open(f.dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (folder >= 0) {
            syncfs(folder);
            close(folder);
        }
        return f;
    }();
    return fixture;
}

// stdout to /dev/null for as long as it lives.
class Quiet {
  public:
    Quiet() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~Quiet() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

  private:
    int saved_ = -1;
};

// Seconds per run of each case, one value per repetition.
std::map<std::string, std::vector<double>> gSeconds;

void Record(benchmark::State& state, const std::string& name, double seconds) {
    const auto n = static_cast<double>(state.iterations());
    gSeconds[name].push_back(seconds / (n > 0 ? n : 1));
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

void ConvertPackage(benchmark::State& state, const std::string& package, const char* name) {
    const Fixture& f = TheFixture();
    gmdc_host::PackageOptions options;
    options.command = gmdc_host::PackageCommand::Convert;
    options.packages = {package};
    options.output = f.dir + "/out-" + name + "/";
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int status = 0;
        {
            Quiet quiet;
            status = gmdc_host::RunPackageConvert(options);
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) {
            state.SkipWithError("the package's conversion failed");
            break;
        }
    }
    Record(state, name, total);
}

void Package(benchmark::State& state) {
    ConvertPackage(state, TheFixture().package, "package");
}

void PackageMeshes(benchmark::State& state) {
    ConvertPackage(state, TheFixture().meshesOnly, "package-meshes");
}

void Containers(benchmark::State& state) {
    const Fixture& f = TheFixture();
    const std::string plugin = gmdc_host::ExecutableDir() + "/vorload.so";
    fs::create_directories(f.dir + "/out-containers");
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bool ok = true;
        {
            Quiet quiet;
            for (const std::string& container : f.containers) {
                msModel* model = msHost_CreateModel();
                const auto run =
                    gmdc_host::RunPlugIn(plugin, model, gmdc_host::RunAnswers{container});
                const std::string out =
                    f.dir + "/out-containers/" + fs::path(container).stem().string() + ".glb";
                ok = ok && run.ok() && run.value().result == 0 &&
                     gmdc_gltf::WriteGltfFile(model, out).ok();
                msHost_FreeModel(model);
            }
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("a container's conversion failed");
            break;
        }
    }
    Record(state, "containers", total);
}

} // namespace

BENCHMARK(Package)->Name("package/125")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Containers)->Name("containers/125")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PackageMeshes)->Name("package-meshes/125")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    fs::remove_all(TheFixture().dir, error);
    const double package = Median(gSeconds["package"]);
    const double meshes = Median(gSeconds["package-meshes"]);
    const double containers = Median(gSeconds["containers"]);
    // Medians of the repetitions' real time; the package's own ratio last.
    std::printf("ratio package-meshes/containers: %.3f\n",
                containers > 0 ? meshes / containers : 0.0);
    std::printf("ratio package/containers: %.3f\n", containers > 0 ? package / containers : 0.0);
    return 0;
}
