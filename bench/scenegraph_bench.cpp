// The look finder over a package of 125 objects (mesh, geometry node, shape,
// scene resource, two materials and textures each): the set indexed and every
// mesh's look found, as list and a package convert find them; beside it the
// baseline of reading the package alone and of reading every container.
#include "look_finder.h"
#include "package_builder.h"
#include "package_set.h"
#include "scenegraph_builder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

using namespace gmdc_package;
using namespace gmdc_fixtures;

constexpr int kObjects = 125;

const Bytes& ObjectsPackage() {
    static const Bytes bytes = [] {
        PackageBuilder builder;
        for (int i = 0; i < kObjects; ++i) {
            ObjectSpec recipe;
            recipe.name = "object" + std::to_string(i);
            recipe.joints = 3;
            for (const auto& r : ObjectPackage(recipe).resources) {
                builder.Add(r.first, r.second);
            }
        }
        return builder.Build();
    }();
    return bytes;
}

PackageSet ReadSet() {
    PackageSet set;
    set.AddPackage(PackageFile::Read(ObjectsPackage(), "objects.package").value());
    return set;
}

// Baseline: the package read and every container decompressed.
void BM_ReadContainers(benchmark::State& state) {
    for (auto _ : state) {
        PackageSet set = ReadSet();
        size_t bytes = 0;
        for (const Location& at : set.OfType(kTypeGmdc)) {
            bytes += set.Resource(at).value().size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(ObjectsPackage().size()));
}
BENCHMARK(BM_ReadContainers)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every mesh's look: the set's scenegraph resources read once, then each
// mesh's groups, materials, largest texture levels and joints.
void BM_FindEveryLook(benchmark::State& state) {
    for (auto _ : state) {
        PackageSet set = ReadSet();
        LookFinder finder(set);
        size_t groups = 0;
        for (const Location& at : set.OfType(kTypeGmdc)) {
            groups += finder.Look(at).groups.size();
        }
        if (groups != 2 * kObjects) {
            state.SkipWithError("a look was not found");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(ObjectsPackage().size()));
    state.counters["meshes"] = kObjects;
}
BENCHMARK(BM_FindEveryLook)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same from the package's file: the set holds its index only and every
// resource is read from the file when the finder asks for it.
void BM_FindEveryLookFromFile(benchmark::State& state) {
    const std::string path = "/tmp/gmdc-scenegraph-bench-" + std::to_string(getpid()) + ".package";
    if (!WriteBytes(path, ObjectsPackage())) {
        state.SkipWithError("cannot write the package");
        return;
    }
    for (auto _ : state) {
        PackageSet set;
        if (!set.AddPackage(path).ok()) {
            state.SkipWithError("cannot open the package");
            break;
        }
        LookFinder finder(set);
        size_t groups = 0;
        for (const Location& at : set.OfType(kTypeGmdc)) {
            groups += finder.Look(at).groups.size();
        }
        if (groups != 2 * kObjects) {
            state.SkipWithError("a look was not found");
        }
        state.counters["held"] = static_cast<double>(set.heldBytes());
        state.counters["reads"] = static_cast<double>(set.resourcesRead());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(ObjectsPackage().size()));
    state.counters["meshes"] = kObjects;
    std::remove(path.c_str());
}
BENCHMARK(BM_FindEveryLookFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
