// The export driver: the head and resource name, a whole small file byte for
// byte, the order of the steps, the release of every block and the check of
// the finished stream.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "durable_file.h"

#include "container_builder.h"
#include "export_context.h"
#include "export_driver.h"
#include "export_steps.h"
#include "export_test_support.h"

using namespace export_test;
namespace ex = gmdc::exporter;
namespace gt = gmdc_test;

namespace {

// The 67-byte head, written out from the format.
Bytes ExpectedHead() {
    gt::ByteWriter w;
    w.U16(1).U16(0xFFFF).U32(0).U32(1).U32(0xAC4F8687u);
    w.CountedString("cGeometryDataContainer");
    w.U32(0xAC4F8687u).U32(4);
    w.CountedString("cSGResource");
    w.U32(0).U32(2);
    return w.bytes();
}

TEST(ExportContainer, HeadAndResourceName) {
    ModelPtr model = BuildModel({{SimpleMesh("m", "", {{0, 0, 0}}, {})}, {}});
    const ExportResult result = ExportToMemory(model.get(), "C:\\models\\hair.simpe");
    ASSERT_EQ(result.text, std::nullopt);
    ASSERT_GE(result.bytes.size(), 87u);
    EXPECT_EQ(Bytes(result.bytes.begin(), result.bytes.begin() + 67), ExpectedHead());
    EXPECT_EQ(result.bytes[67], 19);
    EXPECT_EQ(std::string(result.bytes.begin() + 68, result.bytes.begin() + 87),
              "hair_tslocator_gmdc");
}

TEST(ExportContainer, ResourceNameFromThePath) {
    const std::string base112(112, 'b');
    const std::string base200(200, 'c');
    const struct {
        std::string path;
        std::string name;
    } cases[] = {
        {"C:\\models\\hair.simpe", "hair_tslocator_gmdc"},
        {"/home/u/models/body.5gd", "body_tslocator_gmdc"},
        {"C:mixed/dir\\x.y.simpe", "x.y_tslocator_gmdc"},
        {"dir.with.dots/plain", "plain_tslocator_gmdc"},
        {"noext", "noext_tslocator_gmdc"},
        {".simpe", "_tslocator_gmdc"},
        {"", "_tslocator_gmdc"},
        {"/x/" + base112 + ".simpe", base112 + "_tslocator_gmdc"},
        // Cut to 127 characters so the length byte matches what follows.
        {"/x/" + base200 + ".simpe", base200.substr(0, 127)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ex::FormResourceName(c.path.c_str()), c.name);

        ModelPtr model = BuildModel({{SimpleMesh("m", "", {{0, 0, 0}}, {})}, {}});
        const ExportResult result = ExportToMemory(model.get(), c.path.c_str());
        ASSERT_EQ(result.text, std::nullopt);
        const auto container = ReadContainer(result.bytes);
        ASSERT_TRUE(container);
        EXPECT_EQ(container->resourceName, c.name);
        EXPECT_EQ(result.bytes[67], c.name.size());
    }
}

TEST(ExportContainer, SmallModelWithoutBonesByteForByte) {
    // One triangle: every part of the file, as the format lays it out.
    Mesh mesh = SimpleMesh("tri", "ModelName: group\r\nOpacity: 5\r\n",
                           {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{0, 1, 2}});
    ModelPtr model = BuildModel({{mesh}, {}});
    const ExportResult result = ExportToMemory(model.get(), "/x/tri.5gd");
    ASSERT_EQ(result.text, std::nullopt);

    const std::vector<gt::Vec3> positions = {{-1, 3, 2}, {-4, 6, 5}, {-7, 9, 8}};
    gt::ContainerWriter w;
    w.Raw(ExpectedHead()).CountedString("tri_tslocator_gmdc");
    std::vector<gt::P1Section> p1;
    auto leading = [](uint32_t id, uint32_t set, uint32_t format, uint32_t usage) {
        gt::P1Section s;
        s.chunkId = id;
        s.setIndex = set;
        s.elementFormat = format;
        s.usageCode = usage;
        return s;
    };
    p1.push_back(leading(chunk::kVertex, 0, 2, 0));
    p1.push_back(leading(chunk::kNormal, 0, 2, 1));
    for (uint32_t k = 0; k < 4; ++k) {
        p1.push_back(leading(chunk::kUv, k, 1, 2));
    }
    p1.push_back(leading(chunk::kDB830795, 0, 4, 2));
    p1.push_back(leading(chunk::kDB830795, 1, 4, 2));
    gt::P1Section v = gt::Vec3Section(chunk::kVertex, positions);
    gt::P1Section n =
        gt::Vec3Section(chunk::kNormal, {{-0.0f, -0.0f, 0.5f}, {-1, -1, 0.5f}, {-2, -2, 0.5f}});
    gt::P1Section uv = gt::Vec2Section(chunk::kUv, {{0, 1}, {0.25f, 0.75f}, {0.5f, 0.5f}});
    v.elementFormat = n.elementFormat = 2;
    uv.elementFormat = 1;
    v.usageCode = n.usageCode = uv.usageCode = 3;
    p1.insert(p1.end(), {v, n, uv});
    w.P1Part(p1);
    gt::P2Section list;
    list.items = {8, 9, 10};
    list.vertexCount = 3;
    w.P2Part({list});
    gt::P3Section group;
    group.kindWord = 2;
    group.name = "group";
    group.faces = {0, 1, 2};
    group.opacity = 5;
    w.P3Part({group});
    w.JointBlock({});
    w.MorphNamePairs({});
    gt::MeshSection combined;
    combined.vertexCount = 4;
    combined.positions = positions;
    combined.positions.push_back({0, 0, 0});
    combined.indices = {0, 1, 2};
    w.Mesh(combined);
    w.TrailingSections({});
    EXPECT_EQ(result.bytes, w.bytes());
}

// Every text comes before the first byte: a failed export writes nothing.
TEST(ExportContainer, AFailedExportWritesNothing) {
    std::vector<Mesh> meshes(201, SimpleMesh("m", "", {{0, 0, 0}}, {}));
    ModelPtr model = BuildModel({meshes, {}});
    const ExportResult result = ExportToMemory(model.get());
    EXPECT_EQ(result.text, "Too many models to handle.");
    EXPECT_TRUE(result.bytes.empty());
    // A bone comment without its record used to stop the export after P1 to
    // P3 were written; the survey reads every bone's comment.
    ModelPlan plan;
    plan.meshes = {SimpleMesh("m", "", {{0, 0, 0}}, {})};
    plan.bones = IdentityBones(2);
    plan.bones[1].comment = "no record";
    ModelPtr bones = BuildModel(plan);
    const ExportResult refused = ExportToMemory(bones.get());
    EXPECT_EQ(refused.text, "ERR: No quaternion values stored.");
    EXPECT_TRUE(refused.bytes.empty());
}

// A model that makes every kind of block (bones, morphs, tangents) exports,
// is refused once a bone loses its record with no byte written, and exports
// to the same bytes again once the record is back: a refused export leaves
// nothing behind that a later one sees. (That no heap block outlives an
// export is checked by the property tests' heap counter and the sanitizers.)
TEST(ExportContainer, ARefusedExportLeavesNothingBehind) {
    Mesh base = SimpleMesh("a", "MorphRefNum: 1\r\nHasTangentArray:\r\nNumSkinWgts: 2\r\n",
                           {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    for (Vertex& vertex : base.vertices) {
        vertex.boneIndex = 0;
    }
    Mesh morph = base;
    morph.name = "~01MORPHMOD.0";
    morph.comment = "MorphNames: x y\r\n";
    ModelPtr model = BuildModel({{base, morph}, IdentityBones(2)});
    msBone* bone = msModel_GetBoneAt(model.get(), 1);
    char record[1024] = "";
    msBone_GetComment(bone, record, sizeof record);
    const ExportResult first = ExportToMemory(model.get());
    ASSERT_EQ(first.text, std::nullopt);
    ASSERT_FALSE(first.bytes.empty());
    msBone_SetComment(bone, "none");
    const ExportResult refused = ExportToMemory(model.get());
    EXPECT_EQ(refused.text, "ERR: No quaternion values stored.");
    EXPECT_TRUE(refused.bytes.empty());
    msBone_SetComment(bone, record);
    const ExportResult again = ExportToMemory(model.get());
    EXPECT_EQ(again.text, std::nullopt);
    EXPECT_EQ(again.bytes, first.bytes);
}

TEST(ExportContainer, RunsDoNotDependOnEachOther) {
    Mesh base = SimpleMesh("a", "MorphRefNum: 1\r\nHasTangentArray:\r\n",
                           {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    Mesh morph = base;
    morph.name = "~01MORPHMOD.0";
    morph.comment = "MorphNames: x y\r\n";
    morph.vertices[1].position = {2, 0, 0};
    ModelPtr busy = BuildModel({{base, morph}, IdentityBones(65)});
    ModelPtr plain =
        BuildModel({{SimpleMesh("p", "", {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {{0, 1, 2}})}, {}});
    const ExportResult first = ExportToMemory(plain.get());
    ASSERT_EQ(ExportToMemory(busy.get()).text, std::nullopt);
    const ExportResult second = ExportToMemory(plain.get());
    EXPECT_EQ(first.bytes, second.bytes);
    EXPECT_EQ(first.text, second.text);
}

std::optional<std::string> ExportToStream(std::FILE* file, msModel* model) {
    const ex::ExportContextPtr context = ex::NewExportContext();
    const char* text = ex::ExportToFile(*context, model, "x.simpe", file);
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

// The export command finishes its file through the durable writer, whose
// CloseOnDisk reports what the stream's buffer still held.
TEST(ExportFile, AFileNotWrittenWholeFailsToClose) {
    std::FILE* file = std::fopen("/dev/full", "wb");
    if (file == nullptr) {
        GTEST_SKIP() << "no /dev/full";
    }
    // The writes of a small export stay in the stream's buffer, so the export
    // itself sees no failure; the finish does.
    ModelPtr model = BuildModel({{SimpleMesh("m", "", {{0, 0, 0}}, {})}, {}});
    EXPECT_EQ(ExportToStream(file, model.get()), std::nullopt);
    EXPECT_FALSE(gmdc::CloseOnDisk(file).ok());

    std::FILE* fine = std::tmpfile();
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(ExportToStream(fine, model.get()), std::nullopt);
    EXPECT_TRUE(gmdc::CloseOnDisk(fine).ok());
}

// A sink that fails is never reported as success: every write goes through one
// output whose first failure the driver checks.
TEST(ExportFile, AFailingStreamIsAWriteError) {
    std::FILE* file = std::fopen("/dev/full", "wb");
    if (file == nullptr) {
        GTEST_SKIP() << "no /dev/full";
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    ModelPtr model = BuildModel({{SimpleMesh("m", "", {{0, 0, 0}}, {})}, IdentityBones(1)});
    EXPECT_EQ(ExportToStream(file, model.get()), "File Write Error");
    EXPECT_FALSE(gmdc::CloseOnDisk(file).ok());
}

// A sink that takes the first limit bytes and refuses the rest.
class CutSink final : public ex::ByteSink {
  public:
    explicit CutSink(size_t limit) : limit_(limit) {}
    bool Write(const void* data, size_t size) override {
        if (refused_) {
            ++writesAfterRefusal_;
            return false;
        }
        if (taken_.size() + size > limit_) {
            refused_ = true;
            return false;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        taken_.insert(taken_.end(), bytes, bytes + size);
        return true;
    }
    const Bytes& taken() const { return taken_; }
    size_t writesAfterRefusal() const { return writesAfterRefusal_; }

  private:
    size_t limit_;
    Bytes taken_;
    bool refused_ = false;
    size_t writesAfterRefusal_ = 0;
};

// Wherever the sink stops taking bytes (in the head, a data block, a count, a
// joint mesh), the export says so, and nothing is written after the refused
// write: what arrived is the start of the whole file.
TEST(ExportModel, ASinkThatStopsAnywhereIsAWriteError) {
    ModelPtr model = BuildModel(RandomModel(7));
    const ExportResult whole = ExportToMemory(model.get());
    ASSERT_EQ(whole.text, std::nullopt);
    const ex::ExportContextPtr context = ex::NewExportContext();
    ASSERT_TRUE(context);
    const size_t step = whole.bytes.size() / 500 + 1;
    for (size_t limit = 0; limit < whole.bytes.size(); limit += step) {
        SCOPED_TRACE(limit);
        CutSink sink(limit);
        EXPECT_STREQ(ex::ExportModel(*context, model.get(), "C:\\models\\hair.simpe", sink),
                     "File Write Error");
        ASSERT_LE(sink.taken().size(), limit);
        EXPECT_TRUE(std::equal(sink.taken().begin(), sink.taken().end(), whole.bytes.begin()));
        EXPECT_EQ(sink.writesAfterRefusal(), 0u);
    }
    CutSink enough(whole.bytes.size());
    EXPECT_EQ(ex::ExportModel(*context, model.get(), "C:\\models\\hair.simpe", enough), nullptr);
    EXPECT_EQ(enough.taken(), whole.bytes);
}

} // namespace
