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
#include "file_reader.h"
#include "host_model.h"
#include "model_host.h"

namespace gmdc_test {

// Test bytes in a temporary file, behind a FileReader, with the importer's
// tables reset and the container version set, so one reader can run alone.
class SectionInput {
  public:
    explicit SectionInput(const std::vector<uint8_t>& bytes, uint32_t version = 4);
    ~SectionInput();
    SectionInput(const SectionInput&) = delete;
    SectionInput& operator=(const SectionInput&) = delete;

    gmdc::importer::FileReader& reader() { return *reader_; }
    uint64_t remaining() const { return reader_->Remaining(); }

  private:
    std::FILE* file_ = nullptr;
    std::unique_ptr<gmdc::importer::FileReader> reader_;
};

// The text a reader or import returned, or nullopt for none.
std::optional<std::string> TextOf(const char* text);

// Imports bytes through ImportContainer from a temporary file; stopped, when
// given, says whether the text stopped the import.
std::optional<std::string> ImportBytes(const std::vector<uint8_t>& bytes, msModel* model,
                                       bool* stopped = nullptr);

// The model as its JSON text, to compare a whole model before and after.
std::string ModelText(msModel* model);

std::string MeshName(msModel* model, int index);
std::string MeshComment(msModel* model, int index);
std::string BoneName(msModel* model, int index);
std::string BoneComment(msModel* model, int index);

// True while any table record owns a heap block (after an import: a leak).
bool ImportBlocksHeld();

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
