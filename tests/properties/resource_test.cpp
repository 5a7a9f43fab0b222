// Resource bounds: besides the model it builds, an import holds at most about
// the file's size on the heap; an export holds memory in proportion to the
// model; and a file cannot make the importer build a model many times its size.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "container_builder.h"
#include "export_driver.h"
#include "heap_counter.h"
#include "import_context.h"
#include "import_driver.h"
#include "model_host.h"
#include "property_support.h"

namespace {

using namespace property_support;

// What an import holds beyond the model it leaves: the file's bytes (its
// blocks refer to them), its context of fixed tables and a little per
// section.
constexpr long long kImportSlack =
    static_cast<long long>(sizeof(gmdc::importer::ImportContext)) + 256 * 1024;

struct ImportCost {
    long long transient;  // most bytes held at once, beyond the model at the end
    long long modelBytes; // what the model grew by
    std::string text;     // the import's text, "" for none
};

ImportCost MeasureImport(const std::vector<uint8_t>& bytes) {
    ModelPtr model = NewModel();
    std::FILE* file = gmdc_test::OpenBytes(bytes);
    EXPECT_TRUE(file != nullptr);
    const heap_counter::Snapshot before = heap_counter::Now();
    heap_counter::ResetPeak();
    // As the import command runs it: a context of its own and the open file.
    std::string text;
    {
        const gmdc::importer::ImportContextPtr context = gmdc::importer::NewImportContext();
        const char* result = gmdc::importer::ImportFile(*context, file, model.get(), [] {
                                 return gmdc::importer::BlendGroups::kCreate;
                             }).text;
        text = result != nullptr ? result : "";
    }
    const heap_counter::Snapshot after = heap_counter::Now();
    const long long peak = heap_counter::PeakBytes();
    std::fclose(file);
    return {peak - after.bytes, after.bytes - before.bytes, text};
}

class ResourceBounds : public testing::Test {
  protected:
    static void SetUpTestSuite() { WarmUp(); }
    void SetUp() override {
        if (!heap_counter::Available()) {
            GTEST_SKIP() << "this build cannot count heap blocks";
        }
    }
};

// The counter itself, so the checks built on it cannot pass by counting nothing.
TEST_F(ResourceBounds, TheCounterSeesBlocksTakenAndGivenBack) {
    const heap_counter::Snapshot before = heap_counter::Now();
    heap_counter::ResetPeak();
    void* volatile block = std::malloc(1000);
    std::vector<char>* volatile vector = new std::vector<char>(5000);
    const heap_counter::Snapshot during = heap_counter::Now();
    EXPECT_EQ(during.blocks, before.blocks + 3);
    EXPECT_GE(during.bytes, before.bytes + 6000);
    delete vector;
    std::free(block);
    EXPECT_EQ(heap_counter::Now().blocks, before.blocks);
    EXPECT_EQ(heap_counter::Now().bytes, before.bytes);
    EXPECT_GE(heap_counter::PeakBytes(), before.bytes + 6000);
}

TEST_F(ResourceBounds, AnImportHoldsLittleMoreThanItsFileBesidesTheModel) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        testing_support::GeneratorOptions options;
        options.standardSkeleton = seed % 3 == 0;
        options.bones = seed % 5 != 0;
        ModelPtr model = Generated(seed, options);
        const Written written = Export(model.get());
        ASSERT_EQ(written.text, "");
        const long long size = static_cast<long long>(written.bytes.size());
        const ImportCost cost = MeasureImport(written.bytes);
        EXPECT_TRUE(OnlyTruncationNotes(cost.text)) << cost.text;
        EXPECT_LE(cost.transient, 2 * size + kImportSlack) << "file of " << size << " bytes";
    }
}

// A group of n vertices in a grid, with as many triangles as vertices.
gmdc_test::GroupPlan GridGroup(const std::string& name, int n) {
    gmdc_test::GroupPlan g;
    g.name = name;
    for (int v = 0; v < n; ++v) {
        const float x = static_cast<float>(v % 256) / 8.0f;
        const float y = static_cast<float>(v / 256) / 8.0f;
        g.positions.push_back({x, y, 0});
        g.normals.push_back({0, 0, 1});
        g.uvs.push_back({x, y});
    }
    for (int t = 0; t < n; ++t) {
        for (int c = 0; c < 3; ++c) {
            g.faces.push_back(static_cast<uint32_t>((t + c) % n));
        }
    }
    return g;
}

TEST_F(ResourceBounds, ALargeContainerIsImportedWithoutCopiesOfItself) {
    gmdc_test::ContainerPlan plan;
    gmdc_test::GroupPlan a = GridGroup("a", 30000);
    gmdc_test::AddSkin(a, 2, {0, 1});
    gmdc_test::AddMorph(a, {0, 0, 1}, true);
    plan.groups = {a, GridGroup("b", 20000)};
    plan.joints = {{0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 1, 1, 0, 0}};
    plan.morphNamePairs = {{"", ""}, {"up", "up"}};
    const std::vector<uint8_t> bytes = gmdc_test::BuildContainer(plan);
    const long long size = static_cast<long long>(bytes.size());
    const ImportCost cost = MeasureImport(bytes);
    EXPECT_EQ(cost.text, "");
    EXPECT_LE(cost.transient, 2 * size + kImportSlack) << "file of " << size << " bytes";
    RecordProperty("model_bytes_per_file_byte", std::to_string(cost.modelBytes / size));
}

// Groups may share one element list, so a file can name the same vertex data
// for each of its 200 groups and ask for every group to be built, with its
// morph meshes, as a full copy: a 300 KB file once built a model of about
// 140 MB, and a larger one exhausted memory. What an import builds is bounded
// by a budget of host memory (256 MB at 40 bytes a vertex and 72 a triangle):
// beyond it the import is refused before anything is added, and within it the
// model stays near the estimate the budget counts with.
gmdc_test::ContainerWriter SharedListContainer(uint32_t vertices) {
    using namespace gmdc_test;
    const GroupPlan grid = GridGroup("shared", static_cast<int>(vertices));
    std::vector<P1Section> p1;
    for (uint32_t k = 0; k < 3; ++k) {
        P1Section slot = EmptySection(chunk::kMorphSlot, 2, vertices);
        slot.setIndex = k;
        p1.push_back(slot);
    }
    p1.push_back(Vec3Section(chunk::kVertex, grid.positions));
    p1.push_back(Vec3Section(chunk::kNormal, grid.normals));
    p1.push_back(Vec2Section(chunk::kUv, grid.uvs));
    for (uint32_t k = 0; k < 3; ++k) {
        P1Section deltas =
            Vec3Section(chunk::kMorphVertex, std::vector<Vec3>(vertices, Vec3{0, 0, 1}));
        deltas.setIndex = k;
        p1.push_back(deltas);
    }
    p1.push_back(WordSection(chunk::kMorphMap, std::vector<uint32_t>(vertices, 0x030201u)));
    // One list: positions, normals, UVs, the three morph slots, three morph
    // deltas and the map; every group links it.
    P2Section list;
    list.items = {3, 4, 5, 0, 1, 2, 6, 7, 8, 9};
    list.vertexCount = vertices;
    std::vector<P3Section> groups(200);
    for (P3Section& group : groups) {
        group.name = "g";
        group.faces = {0, 1, 2};
    }
    ContainerWriter w(4);
    w.Head().ResourceName("shared_tslocator_gmdc").P1Part(p1).P2Part({list}).P3Part(groups);
    w.JointBlock({}).MorphNamePairs({{"", ""}, {"a", "a"}, {"b", "b"}, {"c", "c"}});
    w.Mesh(MeshSection{}).TrailingSections({});
    return w;
}

TEST_F(ResourceBounds, SharedElementListsCannotMultiplyTheModel) {
    // 200 groups of four meshes of 16,384 vertices: 13 million vertices.
    const ImportCost refused = MeasureImport(SharedListContainer(16384).bytes());
    EXPECT_EQ(refused.text, "ERR: The model is too large to import: it would take more than "
                            "256 MB of host memory.");
    // Nothing was added to the model.
    EXPECT_LE(refused.modelBytes, 1024);

    // 200 groups of four meshes of 1,024 vertices come in whole.
    const ImportCost built = MeasureImport(SharedListContainer(1024).bytes());
    EXPECT_EQ(built.text, "");
    const long long estimate = 200LL * 4 * (1024 * 40 + 72);
    EXPECT_LE(built.modelBytes, 2 * estimate);
    EXPECT_GE(built.modelBytes, estimate / 2);
}

// The most an export may hold at once: its per-mesh blocks grow with the base
// meshes' vertices and triangles, nothing with their product.
long long ExportBound(long long baseVertices, long long triangles) {
    return 256 * baseVertices + 16 * triangles + 2 * 1024 * 1024;
}

TEST_F(ResourceBounds, AnExportHoldsMemoryInProportionToTheModel) {
    for (int vertices : {6000, 30000, 60000}) {
        SCOPED_TRACE(std::to_string(vertices) + " vertices");
        // 65 bones, three weights a vertex, tangents, three morphs: every
        // block the exporter can make for a mesh.
        gmdc_test::ContainerPlan plan;
        gmdc_test::GroupPlan g = GridGroup("limit", vertices);
        gmdc_test::AddSkin(g, 3, {0, 1, 2});
        for (int k = 0; k < 3; ++k) {
            gmdc_test::AddMorph(g, {0, 0, static_cast<float>(k + 1)}, true);
        }
        g.tangents.assign(g.positions.size(), gmdc_test::Vec3{1, 0, 0});
        plan.groups = {g};
        for (int j = 0; j < 65; ++j) {
            plan.joints.push_back({0, 0, 0, 1, static_cast<float>(j), 0, 0});
        }
        plan.morphNamePairs = {{"", ""}, {"a", "a"}, {"b", "b"}, {"c", "c"}};
        const Imported imported = Import(gmdc_test::BuildContainer(plan));
        ASSERT_EQ(imported.text, "");

        // Into a file, so that the bytes held are the export's own.
        std::FILE* file = std::tmpfile();
        ASSERT_TRUE(file != nullptr);
        const heap_counter::Snapshot before = heap_counter::Now();
        heap_counter::ResetPeak();
        const char* text = nullptr;
        {
            const gmdc::exporter::ExportContextPtr context = gmdc::exporter::NewExportContext();
            ASSERT_TRUE(context);
            text =
                gmdc::exporter::ExportToFile(*context, imported.model.get(), "limit.simpe", file);
        }
        const long long held = heap_counter::PeakBytes() - before.bytes;
        std::fclose(file);
        EXPECT_EQ(text, nullptr) << text;
        EXPECT_LE(held, ExportBound(vertices, vertices));
        RecordProperty("export_bytes_held_" + std::to_string(vertices), std::to_string(held));
    }
}

} // namespace
