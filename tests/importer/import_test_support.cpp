/*
 * Runs the importer's readers, or the import as a whole, over bytes a test supplies, and turns the
 * outcome into strings and numbers that can be compared. SectionInput feeds one reader over its
 * own copy of the bytes; each Read step moves that reader on and stores its result in container_,
 * where later steps find the version, the P1 sections and the list count they need. ImportBytes
 * and ImportFromFile go through a new context each time, but share one blend answer and its
 * counter, which ModelTest resets around each test.
 */
#include "import_test_support.h"

#include <cstring>

#include "import_context.h"
#include "import_driver.h"
#include "import_texts.h"
#include "model_host.h"
#include "section_readers.h"

namespace gmdc_test {

SectionInput::SectionInput(const std::vector<uint8_t>& bytes, uint32_t version)
    : bytes_(new unsigned char[bytes.empty() ? 1 : bytes.size()]) {
    // An empty vector may return null from data(), and memcpy must not be given null even for zero
    // bytes. size_ and the reader keep length 0 although one byte is allocated.
    if (!bytes.empty()) {
        std::memcpy(bytes_.get(), bytes.data(), bytes.size());
    }
    size_ = bytes.size();
    container_.fileSize = bytes.size();
    container_.version = version;
    reader_ = gmdc::importer::ByteReader(bytes_.get(), bytes.size());
}

const unsigned char* SectionInput::BytesOf(const gmdc::importer::BlockRef& block) const {
    if (!block.Present()) {
        return nullptr;
    }
    // A failed expectation is recorded but does not return, so the pointer still comes back for a
    // block that runs past the end.
    EXPECT_LE(block.offset + block.bytes, size_);
    return bytes_.get() + block.offset;
}

uint32_t SectionInput::MapEntry(const gmdc::importer::IndexMap& map, int32_t i) const {
    EXPECT_TRUE(map.Present());
    // Widening length first keeps the product from wrapping in 32 bits: 6 entries of width 2 take
    // 12 bytes from offset. Only the map's extent is checked here; i is the caller's duty.
    EXPECT_LE(map.offset + uint64_t{map.length} * map.entryWidth, size_);
    return gmdc::importer::MapEntry(bytes_.get() + map.offset, map.entryWidth, i);
}

namespace {

// The text of a stage and its value kept in part.
template <typename T> std::optional<std::string> Keep(gmdc::importer::Staged<T> staged, T& part) {
    // Moved before the stop is looked at, so a stage that stopped also replaces what part held.
    part = std::move(staged.value);
    return TextOf(staged.stop.Text());
}

} // namespace

std::optional<std::string> SectionInput::ReadHeader() {
    gmdc::importer::Staged<gmdc::importer::ContainerHead> head =
        gmdc::importer::ReadContainerHeader(reader_);
    // From here on the version read from the bytes replaces the constructor's, even when the head
    // stopped.
    container_.version = head.value.version;
    container_.resourceName = head.value.resourceName;
    return TextOf(head.stop.Text());
}

std::optional<std::string> SectionInput::ReadBlocks() {
    return Keep(gmdc::importer::ReadElementBlocks(reader_, container_.version), container_.blocks);
}

std::optional<std::string> SectionInput::ReadLists() {
    return Keep(
        gmdc::importer::ReadElementLists(reader_, container_.version, container_.blocks.sections),
        container_.lists);
}

std::optional<std::string> SectionInput::ReadGroups() {
    return Keep(
        gmdc::importer::ReadGroupSections(reader_, container_.version, container_.lists.size()),
        container_.groups);
}

std::optional<std::string> SectionInput::ReadJoints() {
    return Keep(gmdc::importer::ReadJointBlock(reader_, container_.version), container_.skeleton);
}

std::optional<std::string> SectionInput::SkipJointMeshes() {
    return TextOf(gmdc::importer::SkipJointMeshes(reader_, container_.version).Text());
}

std::optional<std::string> SectionInput::ReadAll() {
    // The steps share one cursor, so they must run in file order, each starting where the last one
    // ended. The first text ends the loop and later steps never run.
    for (auto step :
         {&SectionInput::ReadHeader, &SectionInput::ReadBlocks, &SectionInput::ReadLists,
          &SectionInput::ReadGroups, &SectionInput::ReadJoints, &SectionInput::SkipJointMeshes}) {
        if (std::optional<std::string> text = (this->*step)()) {
            return text;
        }
    }
    return std::nullopt;
}

std::string SectionInput::Warnings() const {
    // A context for this call alone, so asking twice does not double the text.
    gmdc::importer::ImportContext context;
    for (const std::string& warning : container_.blocks.warnings) {
        gmdc::importer::AppendWarning(context, warning.c_str());
    }
    return gmdc::importer::WarningText(context);
}

gmdc::importer::ElementBlock SectionInput::Block(size_t i) const {
    return i < container_.blocks.sections.size() ? container_.blocks.sections[i]
                                                 : gmdc::importer::ElementBlock{};
}

gmdc::importer::ElementList SectionInput::List(size_t i) const {
    return i < container_.lists.size() ? container_.lists[i] : gmdc::importer::ElementList{};
}

gmdc::importer::GroupSection SectionInput::Group(size_t i) const {
    return i < container_.groups.size() ? container_.groups[i] : gmdc::importer::GroupSection{};
}

gmdc::importer::MorphNamePair SectionInput::Pair(size_t i) const {
    const gmdc::importer::MorphNamePair* pair =
        gmdc::importer::PairOf(container_.skeleton, static_cast<unsigned>(i));
    return pair != nullptr ? *pair : gmdc::importer::MorphNamePair{};
}

// Null means no text, while an empty string stays a value. The characters are copied, so the
// result does not depend on how long the source lives.
std::optional<std::string> TextOf(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::string(text);
}

namespace {

BlendGroups blendAnswer = BlendGroups::kCreate;
int blendAnswersTaken = 0;

BlendGroups TakeBlendAnswer() {
    ++blendAnswersTaken;
    return blendAnswer;
}

} // namespace

void SetBlendAnswer(BlendGroups answer) {
    blendAnswer = answer;
}

void ResetBlendAnswer() {
    blendAnswer = BlendGroups::kCreate;
    blendAnswersTaken = 0;
}

int BlendAnswersTaken() {
    return blendAnswersTaken;
}

std::optional<std::string> ImportBytes(const std::vector<uint8_t>& bytes, msModel* model,
                                       bool* stopped) {
    const gmdc::importer::ImportContextPtr context = gmdc::importer::NewImportContext();
    // A file that does not use the answer gets kSkip and leaves the counter alone, which is what
    // BlendAnswersTaken lets a test check.
    const BlendGroups blend = gmdc::importer::UsesBlendAnswer(bytes.data(), bytes.size())
                                  ? TakeBlendAnswer()
                                  : BlendGroups::kSkip;
    const gmdc::importer::ImportResult result =
        gmdc::importer::ImportBytes(*context, bytes.data(), bytes.size(), model, blend);
    if (stopped != nullptr) {
        *stopped = result.stopped;
    }
    return TextOf(result.text);
}

std::optional<std::string> ImportFromFile(std::FILE* file, msModel* model, bool* stopped) {
    const gmdc::importer::ImportContextPtr context = gmdc::importer::NewImportContext();
    // The answer goes in as a function here, so the counter rises only if the import calls it.
    const gmdc::importer::ImportResult result =
        gmdc::importer::ImportFile(*context, file, model, TakeBlendAnswer);
    if (stopped != nullptr) {
        *stopped = result.stopped;
    }
    return TextOf(result.text);
}

std::string MeshName(msModel* model, int index) {
    // The getter is told 32 of the 64 zeroed bytes, so a terminator follows even a name that fills
    // all 32.
    char buffer[64] = {};
    msMesh_GetName(msModel_GetMeshAt(model, index), buffer, 32);
    return buffer;
}

std::string MeshComment(msModel* model, int index) {
    char buffer[1024] = {};
    msMesh_GetComment(msModel_GetMeshAt(model, index), buffer, sizeof buffer);
    return buffer;
}

std::string BoneName(msModel* model, int index) {
    char buffer[64] = {};
    msBone_GetName(msModel_GetBoneAt(model, index), buffer, 32);
    return buffer;
}

std::string BoneComment(msModel* model, int index) {
    char buffer[1024] = {};
    msBone_GetComment(msModel_GetBoneAt(model, index), buffer, sizeof buffer);
    return buffer;
}

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// (1, 2, 3) becomes (-1, 3, 2). A first component of 0 becomes -0.0f, which matters to ExpectBits.
Vec3 HostOf(const Vec3& file) {
    return {-file[0], file[2], file[1]};
}

msMesh* Mesh(msModel* model, int index) {
    return msModel_GetMeshAt(model, index);
}

Vec3 VertexPosition(msModel* model, int mesh, int vertex) {
    Vec3 p{};
    msVertex_GetVertex(msMesh_GetVertexAt(Mesh(model, mesh), vertex), p.data());
    return p;
}

Vec3 CornerNormal(msModel* model, int mesh, int triangle, int corner) {
    Vec3 n{};
    msTriangleEx_GetNormal(msMesh_GetTriangleExAt(Mesh(model, mesh), triangle), corner, n.data());
    return n;
}

void ExpectBits(const Vec3& got, const Vec3& expected, const std::string& where) {
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Bits(got[i]), Bits(expected[i])) << where << " component " << i;
    }
}

void ModelTest::SetUp() {
    ResetBlendAnswer();
    model_ = msHost_CreateModel();
    // A fatal failure in SetUp keeps the test body from running without a model.
    ASSERT_NE(model_, nullptr);
}

void ModelTest::TearDown() {
    msHost_FreeModel(model_);
    // The answer and counter outlive the fixture, and tests without it also import through them,
    // so a changed answer must not stay behind.
    ResetBlendAnswer();
}

ContainerWriter StartContainer(uint32_t version) {
    ContainerWriter w(version);
    w.Head().ResourceName("test_tslocator_gmdc");
    return w;
}

void EndContainer(ContainerWriter& w) {
    // The chain follows the order of the file, so nothing but the P3 part may come directly before
    // it and no part may be added after.
    w.JointBlock({}).MorphNamePairs({}).Mesh(MeshSection{}).TrailingSections({});
}

} // namespace gmdc_test
