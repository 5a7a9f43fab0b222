// Shared helpers of the importer tests: a reader over test bytes with fresh
// tables, an import into a fresh model, and readers of the model's texts.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "byte_reader.h"
#include "container.h"
#include "container_builder.h"
#include "host_model.h"
#include "import_driver.h"
#include "model_host.h"
#include "model_text.h"

namespace gmdc_test {

// Test bytes in a block of their own (so the sanitizers see a read past them)
// behind a reader, with the container version set, so that one reader can
// run alone. Each Read step runs one reader on the bytes and keeps what it
// returned in container(), as the import does; its text, or nullopt.
class SectionInput {
  public:
    explicit SectionInput(const std::vector<uint8_t>& bytes, uint32_t version = 4);

    gmdc::importer::ByteReader& reader() { return reader_; }
    uint64_t remaining() const { return reader_.Remaining(); }
    const gmdc::importer::Container& container() const { return container_; }
    // The bytes the container's blocks lie in, as the checks and builders
    // take them.
    gmdc::importer::FileBytes file() const { return {bytes_.get(), size_}; }
    // The first byte of a block as read, or null for no block.
    const unsigned char* BytesOf(const gmdc::importer::BlockRef& block) const;
    // Entry i of an index map as read (i below its length).
    uint32_t MapEntry(const gmdc::importer::IndexMap& map, int32_t i) const;

    std::optional<std::string> ReadHeader(); // also sets the version read
    std::optional<std::string> ReadBlocks();
    std::optional<std::string> ReadLists();
    std::optional<std::string> ReadGroups();
    std::optional<std::string> ReadJoints();
    std::optional<std::string> SkipJointMeshes();
    // Every reader from the head to the joint meshes; the first text.
    std::optional<std::string> ReadAll();

    // The warnings of the P1 sections read, as the import shows them.
    std::string Warnings() const;
    // Section, list, group or morph name pair i as read; an empty one for an
    // index beyond the ones read.
    int32_t BlockCount() const { return static_cast<int32_t>(container_.blocks.sections.size()); }
    int32_t ListCount() const { return static_cast<int32_t>(container_.lists.size()); }
    int32_t GroupCount() const { return static_cast<int32_t>(container_.groups.size()); }
    gmdc::importer::ElementBlock Block(size_t i) const;
    gmdc::importer::ElementList List(size_t i) const;
    gmdc::importer::GroupSection Group(size_t i) const;
    gmdc::importer::MorphNamePair Pair(size_t i) const;

  private:
    std::unique_ptr<unsigned char[]> bytes_;
    size_t size_ = 0;
    gmdc::importer::ByteReader reader_;
    gmdc::importer::Container container_;
};

// The text a reader or import returned, or nullopt for none.
std::optional<std::string> TextOf(const char* text);
inline std::optional<std::string> TextOf(const gmdc::Stop& stop) {
    return TextOf(stop.Text());
}

using gmdc::importer::BlendGroups;

// The answer the test imports give to "Create blend groups?" where the import
// command would ask it (only for a file whose import uses it): kCreate, as the
// command's default button, until a test sets another; ModelTest and
// ResetBlendAnswer bring back kCreate and a count of 0.
void SetBlendAnswer(BlendGroups answer);
void ResetBlendAnswer();
// How many imports have taken the answer since the last reset.
int BlendAnswersTaken();

// Imports bytes into model through a context of its own, with the blend
// answer where the import command would ask it; stopped, when given, says
// whether the text stopped the import.
std::optional<std::string> ImportBytes(const std::vector<uint8_t>& bytes, msModel* model,
                                       bool* stopped = nullptr);

// The same through an open file, as the import command reads it.
std::optional<std::string> ImportFromFile(std::FILE* file, msModel* model, bool* stopped = nullptr);

std::string MeshName(msModel* model, int index);
std::string MeshComment(msModel* model, int index);
std::string BoneName(msModel* model, int index);
std::string BoneComment(msModel* model, int index);

// The bits of a float, for bit-exact comparisons.
uint32_t Bits(float value);
// A file's three floats (a, b, c) in the host's axes: (-a, c, b).
Vec3 HostOf(const Vec3& file);
msMesh* Mesh(msModel* model, int index);
// Vertex vertex of mesh mesh, and corner corner of its triangle triangle.
Vec3 VertexPosition(msModel* model, int mesh, int vertex);
Vec3 CornerNormal(msModel* model, int mesh, int triangle, int corner);
// Each component of got has the bits of expected's.
void ExpectBits(const Vec3& got, const Vec3& expected, const std::string& where);

// A fresh model and the default blend answer for each test.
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
