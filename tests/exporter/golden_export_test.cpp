// Golden exports: rich models from the seeded generator exported to bytes kept
// in tests/exporter/golden/. A change that moves one byte of what the exporter
// writes fails here. To make a change of the written bytes on purpose, run
//   GMDC_REGENERATE_GOLDEN=1 build/bin/exporter_test --gtest_filter='GoldenExport.*'
// and commit the new files with the change that explains them (the generator
// feeds these models too, so a change of the generator needs the same).
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "export_test_support.h"
#include "model_generator.h"

using namespace export_test;

namespace {

struct Golden {
    const char* file;
    uint32_t seed;
    testing_support::GeneratorOptions options;
};

// Seed 183 gives four base meshes, three of them morph bases with 13 morph
// meshes between them (six on one), three weights a vertex and a tangent
// array; without bones three base meshes, all morph bases, with 11 morphs.
const Golden kGoldens[] = {
    {"rich.5gd", 183, {true, true, true, true}},      // 65 bones: joints and joint meshes
    {"nobones.5gd", 183, {false, false, true, true}}, // the combined mesh of block C
};

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GoldenExport, RichModelsExportTheKeptBytes) {
    const bool regenerate = std::getenv("GMDC_REGENERATE_GOLDEN") != nullptr;
    for (const Golden& golden : kGoldens) {
        SCOPED_TRACE(golden.file);
        ModelPtr model = testing_support::NewModel();
        testing_support::GenerateModel(model.get(), golden.seed, golden.options);
        const ExportResult result = ExportToMemory(model.get(), "C:\\models\\golden.5gd");
        ASSERT_EQ(result.text, std::nullopt);
        const std::string path =
            std::string(GMDC_SOURCE_DIR) + "/tests/exporter/golden/" + golden.file;
        if (regenerate) {
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(result.bytes.data()),
                       static_cast<std::streamsize>(result.bytes.size()));
        }
        const Bytes kept = ReadFile(path);
        ASSERT_FALSE(kept.empty()) << "no golden file " << path;
        ASSERT_EQ(result.bytes.size(), kept.size());
        size_t first = 0;
        while (first < kept.size() && kept[first] == result.bytes[first]) {
            ++first;
        }
        EXPECT_EQ(first, kept.size()) << "first difference at byte " << first;
    }
}

} // namespace
