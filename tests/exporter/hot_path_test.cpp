// The linear-time tangents and joint mesh sections against the forms that
// scan every triangle for every vertex and every listed position for every
// corner, bit for bit, on random models; and a model at the vertex limit that
// only the linear forms export in reasonable time.
#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

#include "export_driver.h"
#include "export_steps.h"
#include "export_test_support.h"

using namespace export_test;
namespace ex = gmdc::exporter;

namespace {

// Equal bits, or NaN on both sides: which NaN an operation on NaN operands
// gives depends on the order in which the compiler puts them, in both forms.
bool SameFloat(float a, float b) {
    return BitsOf(a) == BitsOf(b) || (std::isnan(a) && std::isnan(b));
}

bool SameBits(const Vec3& a, const Vec3& b) {
    return SameFloat(a[0], b[0]) && SameFloat(a[1], b[1]) && SameFloat(a[2], b[2]);
}

void ExpectSameSection(const MeshSection& actual, const MeshSection& expected) {
    EXPECT_EQ(actual.vertexCount, expected.vertexCount);
    EXPECT_EQ(actual.indexCount, expected.indexCount);
    EXPECT_EQ(actual.indices, expected.indices);
    ASSERT_EQ(actual.positions.size(), expected.positions.size());
    for (size_t p = 0; p < actual.positions.size(); ++p) {
        EXPECT_TRUE(SameBits(actual.positions[p], expected.positions[p])) << "position " << p;
    }
}

TEST(HotPaths, FastFormsMatchTheirOraclesOnRandomModels) {
    int tangentMeshes = 0;
    int skeletons = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        const ModelPlan plan = RandomModel(seed);
        ModelPtr model = BuildModel(plan);
        const ExportResult result = ExportToMemory(model.get());
        ASSERT_EQ(result.text, std::nullopt);
        const auto c = ReadContainer(result.bytes);
        ASSERT_TRUE(c);

        std::vector<Vec3> directions;
        if (plan.bones.size() == 65) {
            ++skeletons;
            const ex::Outcome<ex::Survey> survey = ex::SurveyModel(model.get());
            ASSERT_TRUE(survey.ok());
            const ex::BoneDirections computed = ex::ComputeBoneDirections(survey.value());
            for (const ex::Direction& d : computed.directions) {
                directions.push_back({d[0], d[1], d[2]});
            }
        }
        for (size_t m = 0; m < plan.meshes.size(); ++m) {
            if (plan.meshes[m].comment.find("HasTangentArray:") == std::string::npos) {
                continue;
            }
            ++tangentMeshes;
            const P1Section* vertices = GroupBlock(*c, m, chunk::kVertex);
            const P1Section* tangents = GroupBlock(*c, m, chunk::kTangent);
            ASSERT_TRUE(vertices && tangents);
            std::vector<Vec3> positions;
            for (size_t v = 0; v < plan.meshes[m].vertices.size(); ++v) {
                positions.push_back(Vec3Item(vertices->data, v));
            }
            const std::vector<Vec3> expected =
                OracleTangents(model.get(), static_cast<int>(m), positions, directions);
            for (size_t v = 0; v < expected.size(); ++v) {
                const Vec3 actual = Vec3Item(tangents->data, v);
                EXPECT_TRUE(SameBits(actual, expected[v]))
                    << "mesh " << m << " vertex " << v << ": (" << actual[0] << ", " << actual[1]
                    << ", " << actual[2] << ") against (" << expected[v][0] << ", "
                    << expected[v][1] << ", " << expected[v][2] << ")";
            }
        }

        const std::vector<MeshSection> expected = OracleJointMeshes(model.get(), c->joints);
        ASSERT_EQ(c->jointMeshes.size(), expected.size());
        for (size_t j = 0; j < expected.size(); ++j) {
            SCOPED_TRACE(j);
            ExpectSameSection(c->jointMeshes[j], expected[j]);
        }
    }
    // The seeds cover both kinds of skeleton and tangents.
    EXPECT_GT(tangentMeshes, 10);
    EXPECT_GT(skeletons, 10);
}

TEST(HotPaths, ModelAtTheVertexLimit) {
    // 60000 vertices on a grid, about 119000 triangles, 65 bones: a scan of
    // every triangle per vertex would take billions of steps.
    const int side = 245; // 245 x 245 = 60025; one row short of that
    Mesh mesh;
    mesh.name = "grid";
    mesh.comment = "HasTangentArray:\r\nNumSkinWgts: 1\r\n";
    const int rows = 60000 / side;
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < side; ++k) {
            Vertex v;
            v.position = {static_cast<float>(k), static_cast<float>(r),
                          0.25f * static_cast<float>((k * r) % 7)};
            v.boneIndex = (k + r) % 65;
            v.boneIndices = {v.boneIndex, -1, -1};
            v.boneWeights = {100, 0, 0};
            mesh.vertices.push_back(v);
        }
    }
    for (int r = 0; r + 1 < rows; ++r) {
        for (int k = 0; k + 1 < side; ++k) {
            const uint16_t a = static_cast<uint16_t>(r * side + k);
            const uint16_t b = static_cast<uint16_t>(a + 1);
            const uint16_t d = static_cast<uint16_t>(a + side);
            const uint16_t e = static_cast<uint16_t>(d + 1);
            Triangle t1, t2;
            t1.corners = {a, b, d};
            t2.corners = {b, e, d};
            mesh.triangles.push_back(t1);
            mesh.triangles.push_back(t2);
        }
    }
    ModelPlan plan{{mesh}, IdentityBones(65)};
    for (int b = 0; b < 65; ++b) {
        plan.bones[static_cast<size_t>(b)].position = {static_cast<float>(b), 0, 1};
    }
    ModelPtr model = BuildModel(plan);
    const auto start = std::chrono::steady_clock::now();
    const ExportResult result = ExportToMemory(model.get());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->p2[0].vertexCount, static_cast<uint32_t>(rows * side));
    EXPECT_EQ(c->jointMeshes.size(), 65u);
    RecordProperty("export_seconds", std::to_string(seconds));
    // Generous for sanitizer builds; the scan-everything forms need minutes.
    EXPECT_LT(seconds, 30.0);
}

} // namespace
