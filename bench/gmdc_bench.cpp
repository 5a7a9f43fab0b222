// Import and export timings beside the raw file baselines, all in one run.
//
// Every case runs next to its baseline: "read/X" opens the container X, reads
// all of its bytes into a new block with one fread and closes it; "import/X"
// does the same and imports the bytes into a new host model through a new
// context, as the importer's Run does (file to finished model,
// blend groups made). "write/X" creates a file and writes as many bytes as the
// export of X produces with one fwrite; "export/X" creates the file and
// exports the model imported from X into it. Only these steps are timed; the
// new model's release and the block's release are not.
//
// Two more show what bounds an import: "import-noblend/large" answers "Create
// blend groups?" with no (the base mesh alone), and "model/large" builds the
// meshes of the large import straight from the generator's arrays with the
// same model library calls the importer makes: the host's own share.
//
// The last four lines of the output give the figures a script reads: import
// time over read time and export time over write time for "large", and the
// time at 60,000 vertices over the time at 30,000 for import and export
// (medians over the repetitions when there are several).
//
// The allocator is kept warm by default: freed memory stays with the process,
// so every iteration after the first reuses pages and the figures measure the
// code, not the kernel handing out fresh pages (whose share would otherwise
// change with the allocator's trimming decisions, which differ by size). With
// --cold every iteration starts from memory returned to the system instead, as
// the first import into a fresh host process does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_models.h"
#include "durable_file.h"
#include "import_driver.h"
#include "model_host.h"
#include "model_json.h"
#if GMDC_BENCH_EXPORT
#include "export_driver.h"
#endif
#include "gltf_as_a_tool_writes.h"
#include "gltf_io.h"

#include <sstream>
#include <tiny_gltf.h>

namespace {

using Clock = std::chrono::steady_clock;

bool gCold = false;

// Between iterations, outside the timed part: with --cold, hands every free
// page back, so the next iteration faults its memory in afresh.
void Settle() {
    if (gCold) {
        malloc_trim(0);
    }
}

double Seconds(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

struct Input {
    std::string name;
    std::string path;
    int64_t bytes = 0;
    msModel* model = nullptr; // the model imported from the container, for export
    std::string exportPath;
    int64_t exportBytes = 0;
};

void ReadRaw(benchmark::State& state, const Input* input) {
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        std::FILE* file = std::fopen(input->path.c_str(), "rb");
        void* block = std::malloc(static_cast<size_t>(input->bytes));
        const size_t got = file != nullptr && block != nullptr
                               ? std::fread(block, 1, static_cast<size_t>(input->bytes), file)
                               : 0;
        if (file != nullptr) {
            std::fclose(file);
        }
        const Clock::time_point end = Clock::now();
        benchmark::DoNotOptimize(block);
        std::free(block);
        Settle();
        if (got != static_cast<size_t>(input->bytes)) {
            state.SkipWithError("short read");
            break;
        }
        state.SetIterationTime(Seconds(start, end));
    }
    state.SetBytesProcessed(state.iterations() * input->bytes);
}

void ImportAnswering(benchmark::State& state, const Input* input,
                     gmdc::importer::BlendGroups answer) {
    for (auto _ : state) {
        msModel* model = msHost_CreateModel();
        const Clock::time_point start = Clock::now();
        const std::string text = gmdc_bench::ImportPath(input->path, model, answer);
        const Clock::time_point end = Clock::now();
        msHost_FreeModel(model);
        Settle();
        if (!text.empty()) {
            state.SkipWithError(text.c_str());
            break;
        }
        state.SetIterationTime(Seconds(start, end));
    }
    state.SetBytesProcessed(state.iterations() * input->bytes);
}

void Import(benchmark::State& state, const Input* input) {
    ImportAnswering(state, input, gmdc::importer::BlendGroups::kCreate);
}

void ImportNoBlend(benchmark::State& state, const Input* input) {
    ImportAnswering(state, input, gmdc::importer::BlendGroups::kSkip);
}

void BuildModel(benchmark::State& state, const Input* input) {
    const gmdc_test::GroupPlan group = gmdc_bench::LargeGroup(gmdc_bench::kLargeVertexCount, true);
    for (auto _ : state) {
        msModel* model = msHost_CreateModel();
        const Clock::time_point start = Clock::now();
        gmdc_bench::BuildLargeModelDirectly(model, group);
        const Clock::time_point end = Clock::now();
        msHost_FreeModel(model);
        Settle();
        state.SetIterationTime(Seconds(start, end));
    }
    state.SetBytesProcessed(state.iterations() * input->bytes);
}

void WriteRaw(benchmark::State& state, const Input* input) {
    const std::vector<unsigned char> block(static_cast<size_t>(input->exportBytes), 0x5A);
    const std::string path = input->exportPath + ".raw";
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const size_t put = file != nullptr ? std::fwrite(block.data(), 1, block.size(), file) : 0;
        const bool closed = file != nullptr && std::fclose(file) == 0;
        const Clock::time_point end = Clock::now();
        if (put != block.size() || !closed) {
            state.SkipWithError("short write");
            break;
        }
        state.SetIterationTime(Seconds(start, end));
    }
    state.SetBytesProcessed(state.iterations() * input->exportBytes);
    std::remove(path.c_str());
}

#if GMDC_BENCH_EXPORT
void Export(benchmark::State& state, const Input* input) {
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const std::string text = gmdc_bench::ExportPath(input->model, input->exportPath);
        const Clock::time_point end = Clock::now();
        Settle();
        if (!text.empty()) {
            state.SkipWithError(text.c_str());
            break;
        }
        state.SetIterationTime(Seconds(start, end));
    }
    state.SetBytesProcessed(state.iterations() * input->exportBytes);
}
#endif

// The model JSON of the large import (compact, as gmdc-host writes it): an
// Input whose path is the JSON file and whose model is the large model.
// "json-read/large" reads the file into a new model (file to finished model,
// as gmdc-host export does before it runs the exporter), beside "import/large",
// the container of the same model; "json-write/large" writes the model's text
// through the durable writer, beside "write/large".
void ReadJson(benchmark::State& state, const Input* input) {
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        gmdc_host::Result<gmdc_host::OwnedModel> read = gmdc_host::ReadModelJson(input->path);
        const Clock::time_point end = Clock::now();
        if (!read.ok()) {
            state.SkipWithError(read.message().c_str());
            break;
        }
        read.value().reset();
        Settle();
        state.SetIterationTime(Seconds(start, end));
    }
    state.SetBytesProcessed(state.iterations() * input->bytes);
}

void WriteJson(benchmark::State& state, const Input* input) {
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const gmdc_host::Status written =
            gmdc_host::WriteModelJson(input->model, input->exportPath);
        const Clock::time_point end = Clock::now();
        Settle();
        if (!written.ok()) {
            state.SkipWithError(written.message().c_str());
            break;
        }
        state.SetIterationTime(Seconds(start, end));
    }
    state.SetBytesProcessed(state.iterations() * input->exportBytes);
}

// The JSON case of the large model, its file written once; null (after the
// reason) when it cannot be written.
std::unique_ptr<Input> JsonInput(const std::string& folder, const Input& large) {
    auto input = std::make_unique<Input>();
    input->name = "json";
    input->path = folder + "/large.json";
    input->exportPath = folder + "/large_out.json";
    if (large.model == nullptr) {
        std::cerr << "no large model for the model JSON\n";
        return nullptr;
    }
    input->model = large.model;
    if (const gmdc_host::Status written = gmdc_host::WriteModelJson(large.model, input->path);
        !written.ok()) {
        std::cerr << written.message() << "\n";
        return nullptr;
    }
    input->bytes = gmdc_bench::FileSize(input->path);
    input->exportBytes = input->bytes;
    return input;
}

#if GMDC_BENCH_EXPORT
// Conversions with gmdc-host's steps, file to file: a container through the
// plug-ins to a container, a container to .glb, a .glb to a container; and a
// .glb as a modelling tool writes it back to a container: its vertices
// renumbered (every vertex matched to its record), renumbered with the
// triangles in another order (each found about its centre), or renumbered
// with one vertex split and one moved (the edited mesh restored vertex by
// vertex).
enum class Conversion {
    kContainerToContainer,
    kContainerToGlb,
    kGlbToContainer,
    kRenumberedGlbToContainer,
    kSortedGlbToContainer,
    kEditedGlbToContainer
};

// The .glb of the model as the conversion reads it, written to path.
bool WriteGlbToRead(Conversion kind, msModel* model, const std::string& path) {
    if (kind == Conversion::kGlbToContainer)
        return gmdc_gltf::WriteGltfFile(model, path).ok();
    gmdc_host::Result<std::vector<unsigned char>> ours = gmdc_gltf::WriteGltfBytes(model, true);
    if (!ours.ok())
        return false;
    testing_support::Tool tool;
    if (kind == Conversion::kEditedGlbToContainer) {
        tool.split = true;
        tool.movedMesh = 0;
    }
    tool.reorder = kind == Conversion::kSortedGlbToContainer;
    const std::vector<unsigned char> bytes = testing_support::AsAToolWrites(ours.value(), tool);
    return !bytes.empty() &&
           gmdc::WriteWholeFile(path.c_str(), bytes.data(), bytes.size(), "bench").ok();
}

template <Conversion kind> void Convert(benchmark::State& state, const Input* input) {
    const std::string glb = input->exportPath + ".glb";
    constexpr bool kReadsGlb =
        kind != Conversion::kContainerToContainer && kind != Conversion::kContainerToGlb;
    if (kReadsGlb && !WriteGlbToRead(kind, input->model, glb)) {
        state.SkipWithError("no .glb to read");
        return;
    }
    for (auto _ : state) {
        msModel* model = msHost_CreateModel();
        std::string text;
        const Clock::time_point start = Clock::now();
        if (kReadsGlb) {
            gmdc_gltf::ReadReport report;
            const gmdc_host::Status read = gmdc_gltf::ReadGltfFile(glb, model, &report);
            text = read.ok() ? gmdc_bench::ExportPathDurably(model, input->exportPath)
                             : read.message();
        } else {
            text = gmdc_bench::ImportPath(input->path, model);
            if (text.empty() && kind == Conversion::kContainerToContainer)
                text = gmdc_bench::ExportPathDurably(model, input->exportPath);
            if (text.empty() && kind == Conversion::kContainerToGlb) {
                const gmdc_host::Status written = gmdc_gltf::WriteGltfFile(model, glb);
                text = written.ok() ? "" : written.message();
            }
        }
        const Clock::time_point end = Clock::now();
        msHost_FreeModel(model);
        Settle();
        if (!text.empty()) {
            state.SkipWithError(text.c_str());
            break;
        }
        state.SetIterationTime(Seconds(start, end));
    }
    state.SetBytesProcessed(state.iterations() * input->bytes);
    std::remove(glb.c_str());
}

// The sizes of the model's .glb with its records and of the same file
// without any extras.
void GlbSizes(msModel* model, int64_t* withRecords, int64_t* withoutExtras) {
    *withRecords = *withoutExtras = -1;
    gmdc_host::Result<std::vector<unsigned char>> bytes = gmdc_gltf::WriteGltfBytes(model, true);
    if (!bytes.ok())
        return;
    *withRecords = static_cast<int64_t>(bytes.value().size());
    tinygltf::TinyGLTF loader;
    tinygltf::Model gltf;
    std::string err, warn;
    if (!loader.LoadBinaryFromMemory(&gltf, &err, &warn, bytes.value().data(),
                                     static_cast<unsigned>(bytes.value().size())))
        return;
    gltf.asset.extras = tinygltf::Value();
    for (tinygltf::Node& node : gltf.nodes)
        node.extras = tinygltf::Value();
    for (tinygltf::Mesh& mesh : gltf.meshes)
        mesh.extras = tinygltf::Value();
    std::ostringstream out;
    if (loader.WriteGltfSceneToStream(&gltf, out, false, true))
        *withoutExtras = static_cast<int64_t>(out.str().size());
}
#endif

// Keeps, for each benchmark, its median over the repetitions, or its one
// result when it ran once, while the console shows everything as usual.
class FigureReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    medians_[name] = run.GetAdjustedRealTime();
                }
            } else {
                singles_[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // NaN when the benchmark did not run or failed.
    double Time(const std::string& name) const {
        if (auto m = medians_.find(name); m != medians_.end()) {
            return m->second;
        }
        if (auto s = singles_.find(name); s != singles_.end()) {
            return s->second;
        }
        return std::nan("");
    }

  private:
    std::map<std::string, double> medians_;
    std::map<std::string, double> singles_;
};

void Register(const std::string& name, void (*function)(benchmark::State&, const Input*),
              const Input* input) {
    benchmark::RegisterBenchmark(name.c_str(), function, input)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

std::string Figure(double value) {
    if (!std::isfinite(value)) {
        return "nan";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cold") == 0) {
            gCold = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    if (!gCold) {
        // Nothing is handed back to the system, and large blocks come from the
        // heap like small ones, so their pages are reused too.
        mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    }
    const std::string folder = gmdc_bench::MakeWorkFolder();
    if (folder.empty()) {
        std::cerr << "no folder for the benchmark files\n";
        return 1;
    }

    // Containers: the three cases, then the import scaling series.
    struct Made {
        std::string name;
        std::vector<uint8_t> bytes;
        bool exported;
    };
    const int kScaleSizes[] = {7500, 15000, 30000, 60000};
    std::vector<Made> made;
    made.push_back(
        {"large", gmdc_bench::LargeContainer(gmdc_bench::kLargeVertexCount, true), true});
    made.push_back({"groups200", gmdc_bench::GroupsContainer(200), false});
    // The exporter's P1 table gives a boned model at most 37 base meshes.
    made.push_back({"groups37", gmdc_bench::GroupsContainer(37), true});
    made.push_back(
        {"nobones", gmdc_bench::LargeContainer(gmdc_bench::kLargeVertexCount, false), true});
    for (int n : kScaleSizes) {
        made.push_back({"scale:" + std::to_string(n), gmdc_bench::LargeContainer(n, true), true});
    }

    std::map<std::string, std::unique_ptr<Input>> inputs;
    for (Made& m : made) {
        auto input = std::make_unique<Input>();
        input->name = m.name;
        std::string file = m.name;
        for (char& c : file) {
            if (c == ':') {
                c = '_';
            }
        }
        input->path = folder + "/" + file + ".5gd";
        input->exportPath = folder + "/" + file + "_out.5gd";
        if (!gmdc_bench::WriteBytes(input->path, m.bytes)) {
            std::cerr << "cannot write " << input->path << "\n";
            return 1;
        }
        input->bytes = static_cast<int64_t>(m.bytes.size());
        input->exportBytes = input->bytes;
        std::vector<uint8_t>().swap(m.bytes);
#if GMDC_BENCH_EXPORT
        if (m.exported) {
            std::string error;
            input->model = gmdc_bench::ImportFile(input->path, &error);
            if (input->model == nullptr) {
                std::cerr << "import of " << m.name << " failed: " << error << "\n";
                return 1;
            }
            if (const std::string text = gmdc_bench::ExportPath(input->model, input->exportPath);
                !text.empty()) {
                std::cerr << "export of " << m.name << " failed: " << text << "\n";
                return 1;
            }
            input->exportBytes = gmdc_bench::FileSize(input->exportPath);
        }
#endif
        inputs[m.name] = std::move(input);
    }

    for (const char* name : {"large", "groups200", "nobones"}) {
        const Input* input = inputs[name].get();
        Register(std::string("read/") + name, ReadRaw, input);
        Register(std::string("import/") + name, Import, input);
    }
    Register("import-noblend/large", ImportNoBlend, inputs["large"].get());
    Register("model/large", BuildModel, inputs["large"].get());
    for (int n : kScaleSizes) {
        Register("import/scale:" + std::to_string(n), Import,
                 inputs["scale:" + std::to_string(n)].get());
    }
    for (const char* name : {"large", "groups37", "nobones"}) {
        const Input* input = inputs[name].get();
        Register(std::string("write/") + name, WriteRaw, input);
#if GMDC_BENCH_EXPORT
        Register(std::string("export/") + name, Export, input);
#endif
    }
#if GMDC_BENCH_EXPORT
    for (int n : kScaleSizes) {
        Register("export/scale:" + std::to_string(n), Export,
                 inputs["scale:" + std::to_string(n)].get());
    }
    for (const char* name : {"large", "nobones"}) {
        const Input* input = inputs[name].get();
        Register(std::string("convert-container-container/") + name,
                 Convert<Conversion::kContainerToContainer>, input);
        Register(std::string("convert-container-glb/") + name, Convert<Conversion::kContainerToGlb>,
                 input);
        Register(std::string("convert-glb-container/") + name, Convert<Conversion::kGlbToContainer>,
                 input);
        Register(std::string("convert-renumbered-glb-container/") + name,
                 Convert<Conversion::kRenumberedGlbToContainer>, input);
        Register(std::string("convert-sorted-glb-container/") + name,
                 Convert<Conversion::kSortedGlbToContainer>, input);
        Register(std::string("convert-edited-glb-container/") + name,
                 Convert<Conversion::kEditedGlbToContainer>, input);
    }
#else
    std::cerr << "the exporter is not built: no export figures\n";
#endif
    const std::unique_ptr<Input> json = JsonInput(folder, *inputs["large"]);
    if (json != nullptr) {
        Register("json-read/large", ReadJson, json.get());
        Register("json-write/large", WriteJson, json.get());
    }

#if GMDC_BENCH_EXPORT
    std::map<std::string, std::pair<int64_t, int64_t>> glbSizes;
    for (const char* name : {"large", "nobones"})
        GlbSizes(inputs[name]->model, &glbSizes[name].first, &glbSizes[name].second);
#endif

    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (auto& [name, input] : inputs) {
        if (input->model != nullptr) {
            msHost_FreeModel(input->model);
        }
        std::remove(input->path.c_str());
        std::remove(input->exportPath.c_str());
    }
    if (json != nullptr) {
        std::remove(json->path.c_str());
        std::remove(json->exportPath.c_str());
    }
    if (std::getenv("GMDC_BENCH_DIR") == nullptr) {
        rmdir(folder.c_str());
    }

    const auto ratio = [&](const std::string& a, const std::string& b) {
        return reporter.Time(a) / reporter.Time(b);
    };
    std::cout << "\nsizes: large container " << inputs["large"]->bytes << " bytes, export "
              << inputs["large"]->exportBytes << " bytes\n";
    std::cout << "ratio model/read (host calls alone): "
              << Figure(ratio("model/large", "read/large")) << "\n";
    std::cout << "ratio import-noblend/read: "
              << Figure(ratio("import-noblend/large", "read/large")) << "\n";
    std::cout << "scaling import 7500->15000: "
              << Figure(ratio("import/scale:15000", "import/scale:7500")) << "\n";
    std::cout << "scaling import 15000->30000: "
              << Figure(ratio("import/scale:30000", "import/scale:15000")) << "\n";
    std::cout << "scaling export 7500->15000: "
              << Figure(ratio("export/scale:15000", "export/scale:7500")) << "\n";
    std::cout << "scaling export 15000->30000: "
              << Figure(ratio("export/scale:30000", "export/scale:15000")) << "\n";
    std::cout << "model JSON of large: " << (json != nullptr ? json->bytes : 0) << " bytes\n";
    std::cout << "ratio json-read/import: " << Figure(ratio("json-read/large", "import/large"))
              << "\n";
    std::cout << "ratio json-write/write: " << Figure(ratio("json-write/large", "write/large"))
              << "\n";

#if GMDC_BENCH_EXPORT
    for (const char* name : {"large", "nobones"}) {
        const std::string n = name;
        const auto& [records, plain] = glbSizes[n];
        std::cout << "glb " << n << ": " << records << " bytes, " << plain
                  << " without extras, ratio " << Figure(double(records) / double(plain))
                  << "; container " << inputs[n]->bytes << " bytes\n";
        std::cout << "ratio convert container-glb/container-container " << n << ": "
                  << Figure(ratio("convert-container-glb/" + n, "convert-container-container/" + n))
                  << "\n";
        std::cout << "ratio convert glb-container/container-container " << n << ": "
                  << Figure(ratio("convert-glb-container/" + n, "convert-container-container/" + n))
                  << "\n";
        for (const char* tool : {"renumbered", "sorted", "edited"})
            std::cout << "ratio convert " << tool << "-glb-container/container-container " << n
                      << ": "
                      << Figure(ratio(std::string("convert-") + tool + "-glb-container/" + n,
                                      "convert-container-container/" + n))
                      << "\n";
    }
#endif
    std::cout << "ratio import/read: " << Figure(ratio("import/large", "read/large")) << "\n";
    std::cout << "ratio export/write: " << Figure(ratio("export/large", "write/large")) << "\n";
    std::cout << "scaling import: " << Figure(ratio("import/scale:60000", "import/scale:30000"))
              << "\n";
    std::cout << "scaling export: " << Figure(ratio("export/scale:60000", "export/scale:30000"))
              << "\n";
    return 0;
}
