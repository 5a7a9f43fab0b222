// Shared helpers of the importer tests: a reader over test bytes with fresh
// tables, an import into a fresh model, and readers of the model's texts.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_builder.h"
#include "host_model.h"
#include "import_context.h"
#include "import_driver.h"
#include "model_host.h"
#include "model_text.h"

namespace gmdc_test {

// Test bytes in a block of their own (so the sanitizers see a read past them),
// behind an import context with empty tables and the container version set,
// so one reader or step can run alone.
class SectionInput {
  public:
    explicit SectionInput(const std::vector<uint8_t>& bytes, uint32_t version = 4);
    ~SectionInput();
    SectionInput(const SectionInput&) = delete;
    SectionInput& operator=(const SectionInput&) = delete;

    gmdc::importer::ImportContext& context() { return *context_; }
    gmdc::importer::ByteReader& reader() { return context_->reader; }
    uint64_t remaining() const { return context_->reader.Remaining(); }

  private:
    unsigned char* bytes_ = nullptr;
    gmdc::importer::ImportContextPtr context_;
};

// The text a reader or import returned, or nullopt for none.
std::optional<std::string> TextOf(const char* text);

// Imports bytes into model through a context of its own; stopped, when given,
// says whether the text stopped the import.
std::optional<std::string> ImportBytes(const std::vector<uint8_t>& bytes, msModel* model,
                                       bool* stopped = nullptr);

// The same through an open file, as the import command reads it.
std::optional<std::string> ImportFromFile(std::FILE* file, msModel* model, bool* stopped = nullptr);

std::string MeshName(msModel* model, int index);
std::string MeshComment(msModel* model, int index);
std::string BoneName(msModel* model, int index);
std::string BoneComment(msModel* model, int index);

// True while any table record of the context owns a heap block (after an
// import: a leak).
bool ImportBlocksHeld(const gmdc::importer::ImportContext& context);

// The bits of a float, for bit-exact comparisons.
uint32_t Bits(float value);

// A fresh model and fresh dialog scripts for each test.
class ModelTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    msModel* model_ = nullptr;
};

// A file head in the long form with the given version and resource name.
ContainerWriter StartContainer(uint32_t version = 4);
// The smallest complete tail after the P3 part: no joints, no pairs, empty
// block C, no joint mesh sections.
void EndContainer(ContainerWriter& w);

} // namespace gmdc_test
