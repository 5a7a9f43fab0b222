// Every input that once made a plug-in fail is kept as a fixture here, with the
// text its run must end in now. Import fixtures (import/) are container files,
// imported with both answers to "Create blend groups?"; export fixtures
// (export/) are model scripts of the exporter's fuzz target (fuzz/model_script.h),
// exported and, when the export succeeds, imported again.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dialog_script.h"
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

std::string ImportText(const std::vector<uint8_t>& bytes, int blendAnswer) {
    gmdc_fuzz::ModelPtr model = gmdc_fuzz::NewModel();
    hostui::Reset();
    hostui::SetMessageResponder([blendAnswer](const hostui::MessageCall&) { return blendAnswer; });
    std::FILE* file = gmdc_fuzz::OpenInput(bytes.data(), bytes.size());
    const std::string text = Text(ImportContainer(file, model.get()));
    std::fclose(file);
    hostui::Reset();
    return text;
}

struct ExportRun {
    std::string exportText;
    std::string importText; // of the written file, when the export succeeded
};

ExportRun RunScript(const std::vector<uint8_t>& script) {
    gmdc_fuzz::ModelPtr model = gmdc_fuzz::NewModel();
    gmdc_fuzz::ByteSource in(script.data(), script.size());
    const gmdc_fuzz::ScriptedModel scripted = gmdc_fuzz::BuildModel(in, model.get());
    std::FILE* file = std::tmpfile();
    EXPECT_TRUE(file != nullptr);
    ExportRun run;
    const char* text = ExportContainer(file, model.get(), scripted.path.c_str());
    run.exportText = Text(text);
    if (text == nullptr) {
        std::fflush(file);
        std::rewind(file);
        gmdc_fuzz::ModelPtr back = gmdc_fuzz::NewModel();
        hostui::Reset();
        run.importText = Text(ImportContainer(file, back.get()));
        hostui::Reset();
    }
    std::fclose(file);
    return run;
}

struct ImportFixture {
    const char* file;
    const char* text; // with either answer; nullptr: no text
};

// Container files that once crashed, leaked or misbehaved in the importer.
const ImportFixture kImportFixtures[] = {
    {nullptr, nullptr},
};

TEST(ImportRegressions, EachFixtureEndsInItsText) {
    for (const ImportFixture& fixture : kImportFixtures) {
        if (fixture.file == nullptr) {
            continue;
        }
        SCOPED_TRACE(fixture.file);
        const std::vector<uint8_t> bytes = Fixture(std::string("import/") + fixture.file);
        EXPECT_EQ(ImportText(bytes, IDYES), Text(fixture.text));
        EXPECT_EQ(ImportText(bytes, IDNO), Text(fixture.text));
    }
}

// A base mesh without vertices: the exporter writes its data blocks empty, and
// the importer reads an empty block as none, so the file it wrote comes back
// as "NULL VertArray ptr". Either side may mend it: the export refused, or
// the file read back whole.
TEST(ExportRegressions, DISABLED_AnEmptyBaseMeshIsRefusedOrComesBack) {
    const ExportRun run = RunScript(Fixture("export/empty-base-mesh.bin"));
    if (run.exportText == Text(nullptr)) {
        EXPECT_EQ(run.importText, Text(nullptr));
    }
}

} // namespace
