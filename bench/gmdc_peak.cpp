// gmdc_peak import|export CASE: the peak memory of one import or export, in a
// process of its own so nothing else has been resident before.
//
// The container is made and written to a file first and its bytes released.
// For an import the resident set is noted, the peak mark reset, and the file
// imported into a new model: the model's size is what stays resident after,
// the working memory is the peak above that. For an export the model is
// imported first, then the mark is reset and the model exported: the working
// memory is the peak above the resident set with the model. The limit is 4
// times the container (the file read, or the file written).
//
// CASE: large, nobones (60,000 vertices), groups200 (import only), groups37.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_models.h"
#include "model_host.h"
#if GMDC_BENCH_EXPORT
#include "export_driver.h"
#endif

namespace {

// A field of /proc/self/status in bytes, or -1.
long long StatusBytes(const char* key) {
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr) {
        return -1;
    }
    char line[256];
    long long kilobytes = -1;
    const size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, key, length) == 0 && line[length] == ':') {
            std::sscanf(line + length + 1, "%lld", &kilobytes);
            break;
        }
    }
    std::fclose(file);
    return kilobytes < 0 ? -1 : kilobytes * 1024;
}

// Sets the peak mark (VmHWM) back to the current resident set.
bool ResetPeak() {
    std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
    if (file == nullptr) {
        return false;
    }
    const bool ok = std::fputs("5", file) >= 0;
    return std::fclose(file) == 0 && ok;
}

double Megabytes(long long bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

int Usage() {
    std::fprintf(stderr, "usage: gmdc_peak import|export large|nobones|groups200|groups37\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return Usage();
    }
    const std::string operation = argv[1];
    const std::string name = argv[2];
    if (operation != "import" && operation != "export") {
        return Usage();
    }
    std::vector<uint8_t> bytes;
    if (name == "large") {
        bytes = gmdc_bench::LargeContainer(gmdc_bench::kLargeVertexCount, true);
    } else if (name == "nobones") {
        bytes = gmdc_bench::LargeContainer(gmdc_bench::kLargeVertexCount, false);
    } else if (name == "groups200") {
        bytes = gmdc_bench::GroupsContainer(200);
    } else if (name == "groups37") {
        bytes = gmdc_bench::GroupsContainer(37);
    } else {
        return Usage();
    }

    const std::string folder = gmdc_bench::MakeWorkFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "no folder for the files\n");
        return 1;
    }
    const std::string path = folder + "/peak_" + name + ".5gd";
    const std::string outPath = folder + "/peak_" + name + "_out.5gd";
    if (!gmdc_bench::WriteBytes(path, bytes)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    const long long containerBytes = static_cast<long long>(bytes.size());
    std::vector<uint8_t>().swap(bytes);
    malloc_trim(0);

    long long start = StatusBytes("VmRSS");
    if (!ResetPeak()) {
        std::fprintf(stderr, "cannot reset the peak mark (/proc/self/clear_refs)\n");
        return 1;
    }
    std::string error;
    msModel* model = gmdc_bench::ImportFile(path, &error);
    if (model == nullptr) {
        std::fprintf(stderr, "import failed: %s\n", error.c_str());
        return 1;
    }
    long long peak = StatusBytes("VmHWM");
    // Freed blocks may stay resident inside the heap; only the model counts.
    malloc_trim(0);
    const long long withModel = StatusBytes("VmRSS");
    const long long modelBytes = withModel - start;
    long long working = peak - withModel;
    long long measuredBytes = containerBytes;

    if (operation == "export") {
#if GMDC_BENCH_EXPORT
        start = StatusBytes("VmRSS");
        ResetPeak();
        const std::string text = gmdc_bench::ExportPath(model, outPath);
        peak = StatusBytes("VmHWM");
        if (!text.empty()) {
            std::fprintf(stderr, "export failed: %s\n", text.c_str());
            return 1;
        }
        working = peak - start;
        measuredBytes = gmdc_bench::FileSize(outPath);
#else
        std::fprintf(stderr, "the exporter is not built\n");
        return 1;
#endif
    }
    msHost_FreeModel(model);
    std::remove(path.c_str());
    std::remove(outPath.c_str());
    if (std::getenv("GMDC_BENCH_DIR") == nullptr) {
        rmdir(folder.c_str());
    }

    std::printf("peak %s %s: container %.2f MB, host model %.2f MB, working memory %.2f MB "
                "= %.2f x container (limit 4)\n",
                operation.c_str(), name.c_str(), Megabytes(measuredBytes), Megabytes(modelBytes),
                Megabytes(working),
                static_cast<double>(working) / static_cast<double>(measuredBytes));
    return 0;
}
