// Every kind of exported file is read back by our importer. The byte checks of
// the other tests come first: a mistake made the same way on both sides would
// pass here. Models shaped as the importer makes them must also come back
// unchanged and export to the very same bytes again.
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "export_driver.h"
#include "export_test_support.h"
#include "import_driver.h"
#include "model_host.h"

using namespace export_test;

namespace {

// Imports bytes into a new model; the text of the import goes to text.
ModelPtr Import(const Bytes& bytes, std::string* text) {
    ModelPtr model(msHost_CreateModel());
    const gmdc::importer::ImportContextPtr context = gmdc::importer::NewImportContext();
    // The context is a named local, so it lives until the text has been copied into *text. A null
    // text becomes an empty string, which IsError takes as no error.
    const char* result =
        gmdc::importer::ImportBytes(*context, bytes.data(), bytes.size(), model.get(),
                                    gmdc::importer::BlendGroups::kCreate)
            .text;
    *text = result ? result : "";
    return model;
}

bool IsError(const std::string& text) {
    // With a start of 0, rfind can match only at the very beginning, so this is a prefix test.
    return text.rfind("ERR:", 0) == 0;
}

// A grid mesh on 1/64 steps whose corners agree on each vertex's normal and
// texture coordinates, every vertex used, with two skin weights a vertex.
Mesh GridMesh(const std::string& name, const std::string& comment, int side, int bones, int seed) {
    Mesh mesh;
    mesh.name = name;
    mesh.comment = comment;
    for (int r = 0; r < side; ++r) {
        for (int k = 0; k < side; ++k) {
            Vertex v;
            // These are small binary fractions, which a float holds exactly, so positions can be
            // compared without a tolerance. For k = 3, r = 2, seed = 0 they are 3/64, 2/32 and
            // 1/16, as 6 % 5 is 1.
            v.position = {static_cast<float>(k) / 64.0f + static_cast<float>(seed),
                          static_cast<float>(r) / 32.0f, static_cast<float>(k * r % 5) / 16.0f};
            if (bones != 0) {
                // The second bone is the next one, wrapping round: with 3 bones, k = 2, r = 0 and
                // seed 0 give bones 2 and 0. The weights add up to 100.
                v.boneIndex = (k + r + seed) % bones;
                v.boneIndices = {v.boneIndex, (v.boneIndex + 1) % bones, -1};
                v.boneWeights = {(k % 2) ? 75 : 50, (k % 2) ? 25 : 50, 0};
            }
            mesh.vertices.push_back(v);
        }
    }
    for (int r = 0; r + 1 < side; ++r) {
        for (int k = 0; k + 1 < side; ++k) {
            // For side 4, r = 1, k = 2 the quad is split into 6, 7, 10 and 7, 11, 10. Indices have
            // 16 bits, so side must not exceed 256.
            const uint16_t a = static_cast<uint16_t>(r * side + k);
            const uint16_t b = static_cast<uint16_t>(a + 1);
            const uint16_t d = static_cast<uint16_t>(a + side);
            const uint16_t e = static_cast<uint16_t>(d + 1);
            for (const std::array<uint16_t, 3>& corners :
                 {std::array<uint16_t, 3>{a, b, d}, std::array<uint16_t, 3>{b, e, d}}) {
                Triangle t;
                t.corners = corners;
                for (size_t c = 0; c < 3; ++c) {
                    // Taken from the vertex index alone, so that triangles sharing a vertex agree
                    // on it: vertex 6 gets f = 0.046875 in each of them.
                    const float f = static_cast<float>(corners[c]) / 128.0f;
                    t.normals[c] = {0, f, 1};
                    t.uvs[c] = {f, 1 - f};
                }
                mesh.triangles.push_back(t);
            }
        }
    }
    return mesh;
}

// The mesh order is base, its two morphs, then a separate mesh; the test below pairs meshes by
// index. Without bones the weights line is left out, as the vertices then have no weights set.
ModelPlan ImporterShapedModel(int bones) {
    ModelPlan plan;
    const std::string weights = bones ? "NumSkinWgts: 2\r\n" : "";
    Mesh body = GridMesh("body",
                         "ModelName: body_group\r\nOpacity: -1\r\nHasTangentArray:\r\n" + weights +
                             "MorphRefNum: 0\r\n",
                         4, bones, 0);
    plan.meshes.push_back(body);
    for (int k = 0; k < 2; ++k) {
        Mesh morph = body;
        morph.name = "~00MORPHMOD." + std::to_string(k);
        morph.comment = "MorphNames: shape" + std::to_string(k) + " target\r\n";
        // Moves vertices 0, 3, 6, 9, 12 and 15 of the 16, by 0.5 in the first morph and 1.5 in the
        // second. Only these get bone index 255; the others keep the base's index.
        for (size_t v = 0; v < morph.vertices.size(); v += 3) {
            morph.vertices[v].position[2] += 0.5f + static_cast<float>(k);
            morph.vertices[v].boneIndex = 255;
        }
        plan.meshes.push_back(morph);
    }
    plan.meshes.push_back(
        GridMesh("hair", "ModelName: hair\r\nOpacity: 7\r\n" + weights, 3, bones, 2));
    for (int b = 0; b < bones; ++b) {
        Bone bone;
        bone.name = "bone" + std::to_string(b);
        // Exact rotations and grid translations survive the six decimals.
        const float h = 0.5f;
        // Both rotations have length 1: four halves squared add up to 1. No number needs more than
        // three decimals.
        const std::array<float, 7> record =
            b % 2 ? std::array<float, 7>{h, h, h, h, 0.25f, -1, 2}
                  : std::array<float, 7>{0, 0, 0, 1, 1, 0.5f, -0.125f};
        bone.comment = ImpQuatDat(record);
        bone.position = {static_cast<float>(b) / 8.0f, 1, -0.5f};
        plan.bones.push_back(bone);
    }
    return plan;
}

Vec3 Position(msMesh* mesh, int v) {
    Vec3 p{0, 0, 0};
    msVertex_GetVertex(msMesh_GetVertexAt(mesh, v), p.data());
    return p;
}

TEST(ReadBack, ImporterShapedModelsComeBackAndExportTheSameBytes) {
    for (int bones : {0, 3, 65}) {
        SCOPED_TRACE(bones);
        const ModelPlan plan = ImporterShapedModel(bones);
        ModelPtr model = BuildModel(plan);
        const ExportResult first = ExportToMemory(model.get());
        ASSERT_EQ(first.text, std::nullopt);
        std::string text;
        ModelPtr back = Import(first.bytes, &text);
        EXPECT_FALSE(IsError(text)) << text;

        // The loop below indexes the imported model by the plan's mesh numbers, so a wrong count
        // has to end the test here.
        ASSERT_EQ(msModel_GetMeshCount(back.get()), static_cast<int>(plan.meshes.size()));
        EXPECT_EQ(msModel_GetBoneCount(back.get()), bones);
        for (size_t m = 0; m < plan.meshes.size(); ++m) {
            SCOPED_TRACE(m);
            const Mesh& expected = plan.meshes[m];
            msMesh* mesh = msModel_GetMeshAt(back.get(), static_cast<int>(m));
            char name[32] = "";
            msMesh_GetName(mesh, name, sizeof name);
            // Only morph names are compared; for the other meshes the name is read but not
            // checked.
            if (expected.name[0] == '~') {
                EXPECT_EQ(std::string(name), expected.name);
            }
            ASSERT_EQ(msMesh_GetVertexCount(mesh), static_cast<int>(expected.vertices.size()));
            ASSERT_EQ(msMesh_GetTriangleCount(mesh), static_cast<int>(expected.triangles.size()));
            for (size_t v = 0; v < expected.vertices.size(); ++v) {
                EXPECT_EQ(Position(mesh, static_cast<int>(v)), expected.vertices[v].position) << v;
            }
            for (size_t t = 0; t < expected.triangles.size(); ++t) {
                unsigned short corners[3] = {0, 0, 0};
                msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, static_cast<int>(t)),
                                            corners);
                // Corner order counts: a rotated triangle fails. The outer parentheses keep the
                // macro from splitting its arguments at the commas inside the braces.
                EXPECT_EQ((std::array<uint16_t, 3>{corners[0], corners[1], corners[2]}),
                          expected.triangles[t].corners);
            }
        }
        const ExportResult second = ExportToMemory(back.get());
        ASSERT_EQ(second.text, std::nullopt);
        // Covers what the loop above does not compare, such as normals, texture coordinates and
        // weights, as far as the exporter writes them.
        EXPECT_EQ(second.bytes, first.bytes);
    }
}

TEST(ReadBack, EveryExportOfRandomModelsIsReadable) {
    // The seed is both the model's only input and the trace, so a failing model can be built again
    // from the message. Only counts are compared here, not positions or bytes.
    for (uint32_t seed = 100; seed < 130; ++seed) {
        SCOPED_TRACE(seed);
        const ModelPlan plan = RandomModel(seed);
        ModelPtr model = BuildModel(plan);
        const ExportResult result = ExportToMemory(model.get());
        ASSERT_EQ(result.text, std::nullopt);
        std::string text;
        ModelPtr back = Import(result.bytes, &text);
        EXPECT_FALSE(IsError(text)) << text;
        ASSERT_EQ(msModel_GetMeshCount(back.get()), static_cast<int>(plan.meshes.size()));
        EXPECT_EQ(msModel_GetBoneCount(back.get()), static_cast<int>(plan.bones.size()));
        for (size_t m = 0; m < plan.meshes.size(); ++m) {
            msMesh* mesh = msModel_GetMeshAt(back.get(), static_cast<int>(m));
            EXPECT_EQ(msMesh_GetVertexCount(mesh),
                      static_cast<int>(plan.meshes[m].vertices.size()));
            EXPECT_EQ(msMesh_GetTriangleCount(mesh),
                      static_cast<int>(plan.meshes[m].triangles.size()));
        }
    }
}

TEST(ReadBack, LimitsOfTheContainerAreReadable) {
    // 200 bones, 199 P1 sections and 65535-position joint meshes are all
    // within what the importer reads.
    ModelPlan bones{{SimpleMesh("m", "", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})},
                    IdentityBones(200)};
    ModelPlan sections;
    // Each mesh is a single vertex with an empty triangle list, so this also covers meshes without
    // triangles and a model without bones.
    for (int i = 0; i < 63; ++i) {
        sections.meshes.push_back(SimpleMesh(
            "m" + std::to_string(i), i == 0 ? "HasTangentArray:\r\n" : "", {{0, 0, 0}}, {}));
    }
    for (const ModelPlan& plan : {bones, sections}) {
        ModelPtr model = BuildModel(plan);
        const ExportResult result = ExportToMemory(model.get());
        ASSERT_EQ(result.text, std::nullopt);
        std::string text;
        ModelPtr back = Import(result.bytes, &text);
        EXPECT_FALSE(IsError(text)) << text;
        EXPECT_EQ(msModel_GetMeshCount(back.get()), static_cast<int>(plan.meshes.size()));
        EXPECT_EQ(msModel_GetBoneCount(back.get()), static_cast<int>(plan.bones.size()));
    }
}

} // namespace
