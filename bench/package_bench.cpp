// Package file benchmarks (gmdc_package_bench): QFS decoding and encoding of
// containers beside a plain copy of the same bytes, reading a package's index
// and directory, and listing the meshes of a package of 125 compressed ones.
#include "bench_models.h"
#include "mesh_lookup.h"
#include "package_builder.h"
#include "package_file.h"
#include "qfs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<unsigned char>;

const Bytes& Container(int which) {
    static const Bytes large = gmdc_bench::LargeContainer(gmdc_bench::kLargeVertexCount, true);
    static const Bytes groups = gmdc_bench::GroupsContainer(37);
    return which == 0 ? large : groups;
}

const Bytes& Encoded(int which) {
    static const Bytes large =
        gmdc_package::QfsEncode(Container(0).data(), Container(0).size()).value();
    static const Bytes groups =
        gmdc_package::QfsEncode(Container(1).data(), Container(1).size()).value();
    return which == 0 ? large : groups;
}

const char* CaseName(int which) {
    return which == 0 ? "large" : "groups37";
}

// The raw baseline: the container's bytes copied into a new block.
void BM_Copy(benchmark::State& state) {
    const Bytes& in = Container(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Bytes out(in.size());
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
    state.SetLabel(CaseName(static_cast<int>(state.range(0))));
}

void BM_QfsDecode(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Bytes& record = Encoded(which);
    for (auto _ : state) {
        auto decoded = gmdc_package::QfsDecode(record.data(), record.size());
        benchmark::DoNotOptimize(decoded.value().data());
    }
    // Bytes of output, as the copy counts them.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Container(which).size()));
    state.counters["ratio"] =
        static_cast<double>(record.size()) / static_cast<double>(Container(which).size());
    state.SetLabel(CaseName(which));
}

void BM_QfsEncode(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Bytes& in = Container(which);
    for (auto _ : state) {
        auto encoded = gmdc_package::QfsEncode(in.data(), in.size());
        benchmark::DoNotOptimize(encoded.value().data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
    state.SetLabel(CaseName(which));
}

// A package of N small resources, every other one compressed (a directory of
// N / 2 records), in index order unlike file order.
const Bytes& IndexPackage(size_t n) {
    static std::vector<std::pair<size_t, Bytes>> made;
    for (const auto& [count, bytes] : made)
        if (count == n)
            return bytes;
    gmdc_fixtures::PackageBuilder builder(true);
    const Bytes body(64, 0x41);
    for (size_t i = 0; i < n; ++i) {
        const gmdc_package::ResourceKey key{gmdc_package::kTypeTxmt, gmdc_package::kGroupGlobal,
                                            0xFF000000u | static_cast<uint32_t>(i),
                                            static_cast<uint32_t>(i * 2654435761u)};
        if (i % 2 == 0)
            builder.AddCompressed(key, body);
        else
            builder.Add(key, body);
    }
    builder.ReverseIndex();
    made.emplace_back(n, builder.Build());
    return made.back().second;
}

void BM_ReadIndex(benchmark::State& state) {
    const Bytes& package = IndexPackage(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto read = gmdc_package::PackageFile::Read(package, "bench.package");
        benchmark::DoNotOptimize(read.value().entries().data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(package.size()));
}

// The index read from the package's file, as a search path reads every
// package: the header, the index and the directory, and the head of each
// compressed resource, nothing else.
void BM_OpenIndex(benchmark::State& state) {
    const Bytes& package = IndexPackage(static_cast<size_t>(state.range(0)));
    const std::string path = "/tmp/gmdc-package-bench-" + std::to_string(getpid()) + ".package";
    if (!gmdc_fixtures::WriteBytes(path, package)) {
        state.SkipWithError("cannot write the package");
        return;
    }
    for (auto _ : state) {
        auto read = gmdc_package::PackageFile::Open(path);
        if (!read.ok()) {
            state.SkipWithError("cannot open the package");
            break;
        }
        benchmark::DoNotOptimize(read.value().entries().data());
        state.counters["held"] = static_cast<double>(read.value().heldBytes());
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(package.size()));
}

// The baseline of reading an index: the package's bytes copied, as Read
// takes them.
void BM_CopyPackage(benchmark::State& state) {
    const Bytes& package = IndexPackage(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Bytes copy = package;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(package.size()));
}

// 125 compressed meshes of 37 groups each: read, then every mesh's name
// (each one decoded).
void BM_ListMeshes125(benchmark::State& state) {
    static const Bytes package = [] {
        gmdc_fixtures::PackageBuilder builder(true);
        for (uint32_t i = 0; i < 125; ++i)
            builder.AddCompressed(
                {gmdc_package::kTypeGmdc, gmdc_package::kGroupGlobal, 0xFF000000u | i, i},
                Container(1));
        return builder.Build();
    }();
    for (auto _ : state) {
        auto read = gmdc_package::PackageFile::Read(package, "bench.package");
        auto meshes = gmdc_package::ListMeshes(read.value());
        benchmark::DoNotOptimize(meshes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(125 * Container(1).size()));
}

BENCHMARK(BM_Copy)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QfsDecode)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QfsEncode)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPackage)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadIndex)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenIndex)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListMeshes125)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
