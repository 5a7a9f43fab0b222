/*
 * Runs models through the exporter's and importer's cores in memory: Generated feeds Export, whose
 * bytes feed Import, which fills a new model. Export and Import each make a context of their own
 * for the one call, so only the returned value outlives it. A test can therefore take a heap
 * snapshot, run the cycle in an inner scope and pass the snapshot to ExpectNothingKept afterwards.
 * WarmUp has to come before the first snapshot.
 */
#include "property_support.h"

#include <gtest/gtest.h>

#include "export_driver.h"
#include "import_driver.h"
#include "model_host.h"

namespace property_support {
namespace {

constexpr char kTruncatedNote[] = "Model name(s) were truncated.\r\n";

} // namespace

ModelPtr NewModel() {
    ModelPtr model(msHost_CreateModel());
    EXPECT_TRUE(model != nullptr);
    return model;
}

ModelPtr Generated(uint32_t seed, const testing_support::GeneratorOptions& options) {
    ModelPtr model = NewModel();
    testing_support::GenerateModel(model.get(), seed, options);
    return model;
}

Written Export(msModel* model) {
    Written written;
    const gmdc::exporter::ExportContextPtr context = gmdc::exporter::NewExportContext();
    if (!context) {
        ADD_FAILURE() << "no export context";
        // Not empty, so a caller that checks for "" sees a refused export.
        written.text = "no export context";
        return written;
    }
    gmdc::exporter::BufferSink sink;
    // The name is the same for every export, so it cannot make two files differ.
    const char* text = gmdc::exporter::ExportModel(*context, model, "model.simpe", sink);
    written.text = text != nullptr ? text : "";
    written.bytes.assign(sink.data(), sink.data() + sink.size());
    return written;
}

Imported Import(const std::vector<uint8_t>& bytes) {
    Imported imported{NewModel(), ""};
    const gmdc::importer::ImportContextPtr context = gmdc::importer::NewImportContext();
    const char* text =
        gmdc::importer::ImportBytes(*context, bytes.data(), bytes.size(), imported.model.get(),
                                    gmdc::importer::BlendGroups::kCreate)
            .text;
    imported.text = text != nullptr ? text : "";
    return imported;
}

bool OnlyTruncationNotes(const std::string& text) {
    const std::string note = kTruncatedNote;
    // Steps by whole notes of 31 characters: 62 are compared at 0 and 31 and pass, while 40 fail
    // at 31, where only 9 are left.
    for (size_t at = 0; at < text.size(); at += note.size()) {
        if (text.compare(at, note.size(), note) != 0) {
            return false;
        }
    }
    return true;
}

void PrependComment(msMesh* mesh, const std::string& lines) {
    char comment[1024] = "";
    msMesh_GetComment(mesh, comment, sizeof comment);
    // Nothing is put between the two, so lines must bring its own line end.
    msMesh_SetComment(mesh, (lines + comment).c_str());
}

void WarmUp() {
    testing_support::GeneratorOptions options;
    ModelPtr model = Generated(1, options);
    const Written written = Export(model.get());
    Import(written.bytes);
    // A cut file takes the importer's failure path once too; the export must give at least 100
    // bytes.
    Import(std::vector<uint8_t>(written.bytes.begin(), written.bytes.begin() + 100));
}

void ExpectNothingKept(const heap_counter::Snapshot& before) {
    // A failure the test reported holds gtest's own record of it.
    if (!heap_counter::Available() || testing::Test::HasFailure()) {
        return;
    }
    const heap_counter::Snapshot after = heap_counter::Now();
    EXPECT_EQ(after.blocks, before.blocks) << "heap blocks left";
    EXPECT_EQ(after.bytes, before.bytes) << "heap bytes left";
}

} // namespace property_support
