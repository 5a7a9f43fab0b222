// Every input that once made a plug-in fail is kept as a fixture here, with the
// outcome its run must have now. Import fixtures (import/) are container files;
// export fixtures (export/) are model scripts of the exporter's fuzz target
// (fuzz/model_script.h), exported and, when the export succeeds, imported
// again. Every fixture also runs through its fuzz target in
// fuzz_import_replay / fuzz_export_replay.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "export_driver.h"
#include "fuzz_common.h"
#include "import_driver.h"
#include "model_script.h"

namespace {

std::vector<uint8_t> Fixture(const std::string& name) {
    std::ifstream in(std::string(GMDC_REGRESSIONS_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Text(const char* text) {
    return text != nullptr ? text : "(no text)";
}

struct ExportRun {
    std::string exportText;
    std::string importText; // of the written file, when the export succeeded
};

ExportRun RunScript(const std::vector<uint8_t>& script) {
    gmdc_fuzz::ModelPtr model = gmdc_fuzz::NewModel();
    gmdc_fuzz::ByteSource in(script.data(), script.size());
    const gmdc_fuzz::ScriptedModel scripted = gmdc_fuzz::BuildModel(in, model.get());
    const gmdc::exporter::ExportContextPtr exportContext = gmdc::exporter::NewExportContext();
    EXPECT_TRUE(exportContext != nullptr);
    gmdc::exporter::BufferSink written;
    ExportRun run;
    const char* text =
        gmdc::exporter::ExportModel(*exportContext, model.get(), scripted.path.c_str(), written);
    run.exportText = Text(text);
    if (text == nullptr) {
        gmdc_fuzz::ModelPtr back = gmdc_fuzz::NewModel();
        const gmdc::importer::ImportContextPtr context = gmdc::importer::NewImportContext();
        run.importText =
            Text(gmdc::importer::ImportBytes(*context, written.data(), written.size(), back.get(),
                                             gmdc::importer::BlendGroups::kCreate)
                     .text);
    }
    return run;
}

// A base mesh without vertices is written with empty data blocks; the file
// once came back as "NULL VertArray ptr" and now imports whole.
TEST(ExportRegressions, AnEmptyBaseMeshComesBack) {
    const ExportRun run = RunScript(Fixture("export/empty-base-mesh.bin"));
    EXPECT_EQ(run.exportText, Text(nullptr));
    EXPECT_EQ(run.importText, Text(nullptr));
}

} // namespace
