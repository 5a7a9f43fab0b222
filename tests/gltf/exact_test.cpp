// Model -> glTF -> model gives the very model back (its JSON text, floats by
// their bits), for the shapes the importer makes and for the odd values a
// malformed container can bring; every file written is kept for the validator
// and assimp.
#include "gltf_io.h"
#include "gltf_test_support.h"
#include "model_generator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

using namespace gltf_test;
using testing_support::GenerateModel;
using testing_support::GeneratorOptions;
using Json = nlohmann::json;

namespace {

// A NaN is never equal to anything, itself included, so values built from it can only be checked
// through the JSON text, where floats stand by their bits.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Reads bytes as one of our files, restored from its records without a word,
// and compares the model with the expected JSON text.
void ExpectReadsBackExactly(const std::vector<unsigned char>& bytes, const std::string& expected) {
    // Reading starts from a new model, so nothing of the model that was written can leak into the
    // comparison.
    ModelPtr back = NewModel();
    gmdc_gltf::ReadReport report;
    const gmdc_host::Status read =
        gmdc_gltf::ReadGltfBytes(bytes.data(), bytes.size(), nullptr, back.get(), &report);
    // A failed read ends this helper at once, because comparing a half-filled model would only add
    // noise. The assertion returns from this function alone, so callers have to pass the failure
    // on themselves.
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_TRUE(report.ours);
    // The streamed text is evaluated only when the expectation fails, so front() is never called
    // on an empty list.
    EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();
    const std::string actual = ModelJsonText(back.get());
    // Text is compared instead of fields: a float comparison would reject a NaN that came back
    // intact and accept a -0.0 that came back as 0.0.
    ASSERT_EQ(expected, actual) << FirstDifference(expected, actual);
}

// Writes the model in both forms, reads each back and compares; keeps the
// files under name.gltf / name.glb.
void ExpectExact(msModel* model, const std::string& name) {
    // Taken once, before the first write. Should writing change the model, the second pass would
    // be held against the text from before that change.
    const std::string expected = ModelJsonText(model);
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "glb" : "gltf");
        const gmdc_host::Result<std::vector<unsigned char>> written =
            gmdc_gltf::WriteGltfBytes(model, binary);
        ASSERT_TRUE(written.ok()) << written.message();
        const std::vector<unsigned char>& bytes = written.value();
        // The file is kept before it is checked, so one that fails to read back is there to be
        // looked at.
        KeepWritten(name + (binary ? ".glb" : ".gltf"), bytes);
        // Without this wrapper a fatal failure in the helper would end only the helper, and the
        // loop would go on to the next form.
        ASSERT_NO_FATAL_FAILURE(ExpectReadsBackExactly(bytes, expected));
    }
}

// The name becomes part of the kept files' names, so it has to differ from variant to variant.
struct Variant {
    const char* name;
    GeneratorOptions options;
};

// Other tests take entry 0 by index for its morphs, skin and named joints, so "rich" must stay
// first. The options are filled by position: reordering the bool members of GeneratorOptions would
// change their meaning here without a compile error.
const Variant kVariants[] = {
    {"rich", {true, true, true, true}},      // 65 joints, morphs, tangents, 1 to 3 weights
    {"numbered", {true, false, true, true}}, // a few numbered bones
    {"plain", {false, false, false, false}}, // no bones, no morphs
};

// Three variants with six seeds give 18 generated models and 18 imported ones. With two forms
// each, that makes 72 round trips.
TEST(GltfExact, GeneratedModelsAndTheirImportsComeBackWhole) {
    TempDir dir;
    for (const Variant& variant : kVariants) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(std::string(variant.name) + ", seed " + std::to_string(seed));
            ModelPtr model = NewModel();
            GenerateModel(model.get(), seed, variant.options);
            const std::string name = std::string(variant.name) + "-" + std::to_string(seed);
            ExpectExact(model.get(), "generated-" + name);

            // The model the importer makes of its container.
            std::vector<std::string> messages;
            // The container is written anew for each seed under the same path, so the export has
            // to come before the import that reads it.
            ASSERT_EQ(ExportContainer(model.get(), dir.Path("g.5gd"), &messages), 0);
            ModelPtr imported = NewModel();
            ASSERT_EQ(ImportContainer(dir.Path("g.5gd"), imported.get(), &messages), 0);
            // The imported model is measured against its own text, not against the generated one,
            // so whatever the container itself changes plays no part here.
            ExpectExact(imported.get(), "imported-" + name);
        }
    }
}

// The shipped example as the importer makes it, into model; messages gets
// the texts of its message boxes.
void ImportExample(msModel* model, std::vector<std::string>* messages) {
    ASSERT_EQ(
        ImportContainer(std::string(GMDC_SOURCE_DIR) + "/examples/sample.5gd", model, messages), 0);
}

TEST(GltfExact, ShippedExampleComesBackWhole) {
    std::vector<std::string> messages;
    ModelPtr model = NewModel();
    ASSERT_NO_FATAL_FAILURE(ImportExample(model.get(), &messages));
    ASSERT_TRUE(messages.empty()) << messages.front();
    ExpectExact(model.get(), "example");
}

// --- odd models, made by editing generated ones ---

msMesh* Mesh(msModel* model, int index) {
    return msModel_GetMeshAt(model, index);
}

// Normals belong to a triangle's corner and not to a vertex, so two corners sharing a vertex can
// hold different ones. The corner runs from 0 to 2.
void SetCornerNormal(msMesh* mesh, int triangle, int corner, float x, float y, float z) {
    const float n[3] = {x, y, z};
    msTriangleEx_SetNormal(msMesh_GetTriangleExAt(mesh, triangle), corner, n);
}

// Texture coordinates are held per corner like normals, so this too can split one host vertex into
// several glTF vertices.
void SetCornerUv(msMesh* mesh, int triangle, int corner, float u, float v) {
    const float uv[2] = {u, v};
    msTriangleEx_SetTexCoord(msMesh_GetTriangleExAt(mesh, triangle), corner, uv);
}

// A position belongs to the vertex, so this moves every corner that uses it.
void SetPosition(msMesh* mesh, int vertex, float x, float y, float z) {
    const float p[3] = {x, y, z};
    msVertex_SetVertex(msMesh_GetVertexAt(mesh, vertex), p);
}

// Calls f(triangle, corner) for corners and not for vertices: a vertex shared by several triangles
// comes up once for each corner using it, and one no triangle uses does not come up at all.
void ForEachCorner(msMesh* mesh, const std::function<void(int, int)>& f) {
    for (int t = 0; t < msMesh_GetTriangleCount(mesh); ++t)
        for (int c = 0; c < 3; ++c)
            f(t, c);
}

// A copy of mesh `from` appended as a morph mesh of the given name.
msMesh* AddMorphCopy(msModel* model, int from, const char* name, const char* comment) {
    msMesh* source = Mesh(model, from);
    msMesh* morph = Mesh(model, msModel_AddMesh(model));
    msMesh_SetName(morph, name);
    msMesh_SetComment(morph, comment);
    // Vertices are added in the source's order, so vertex v of the copy answers to vertex v of the
    // base. A morph target pairs them by that index.
    for (int v = 0; v < msMesh_GetVertexCount(source); ++v) {
        float p[3];
        msVertex_GetVertex(msMesh_GetVertexAt(source, v), p);
        const int index = msMesh_AddVertex(morph);
        // The x shift repeats 0, 0.25, 0.5 over the vertices, so vertices 0 and 3 stay where they
        // were while 1 and 2 move. The target thus has both still and moved vertices.
        p[0] += 0.25f * static_cast<float>(v % 3);
        msVertex_SetVertex(msMesh_GetVertexAt(morph, index), p);
        msVertex_SetBoneIndex(msMesh_GetVertexAt(morph, index), 255);
    }
    for (int t = 0; t < msMesh_GetTriangleCount(source); ++t) {
        unsigned short indices[3];
        msTriangle_GetVertexIndices(msMesh_GetTriangleAt(source, t), indices);
        const int index = msMesh_AddTriangle(morph);
        // The indices can be taken over unchanged because the new mesh received the same vertices
        // in the same order.
        msTriangle_SetVertexIndices(msMesh_GetTriangleAt(morph, index), indices);
        for (int c = 0; c < 3; ++c) {
            float n[3], uv[2];
            msTriangleEx_GetNormal(msMesh_GetTriangleExAt(source, t), c, n);
            msTriangleEx_GetTexCoord(msMesh_GetTriangleExAt(source, t), c, uv);
            // The normal is shifted without being scaled back to length 1, while the texture
            // coordinates are copied as they are. A case that needs other ones has to set them
            // afterwards.
            n[1] += 0.5f;
            msTriangleEx_SetNormal(msMesh_GetTriangleExAt(morph, index), c, n);
            msTriangleEx_SetTexCoord(msMesh_GetTriangleExAt(morph, index), c, uv);
        }
    }
    // Flags, smoothing groups and bone weights of the source are not taken over. The cases that
    // want them on a morph set them through this pointer.
    return morph;
}

// A base mesh of the generated model without morphs: its comment gets a
// MorphRefNum line so morph copies can name it.
int MorphBase(msModel* model, int reference) {
    msMesh* base = Mesh(model, 0);
    char comment[1024];
    msMesh_GetComment(base, comment, sizeof comment);
    char line[64];
    // The number is the one the copies carry in two digits at the start of their names: 4 here
    // goes with "~04MORPHMOD.0". The longest int needs 27 bytes with its terminator, so the line
    // fits.
    std::snprintf(line, sizeof line, "MorphRefNum: %d\r\n", reference);
    // The line goes after the existing comment text. The temporary string lives until the end of
    // the whole statement, so its c_str() is valid during the call.
    msMesh_SetComment(base, (std::string(comment) + line).c_str());
    return 0;
}

// Morphs are off so that the only morph meshes are those a test adds itself with AddMorphCopy.
// Counting nodes and meshes depends on that.
GeneratorOptions Plain(bool bones) {
    GeneratorOptions options;
    options.bones = bones;
    options.standardSkeleton = false;
    options.morphs = false;
    options.tangents = false;
    return options;
}

// The edit runs on a model already generated with the options, so it may count on the bones or
// meshes those options bring.
struct EdgeCase {
    const char* name;
    GeneratorOptions options;
    std::function<void(msModel*)> edit;
};

// Every entry is applied to the model of seed 5, and the edits use fixed vertex, triangle and bone
// numbers, so a change of seed has to keep those in range. The rewrite test takes entry 0 by
// index, so "split-corners" must stay first.
const EdgeCase kEdgeCases[] = {
    {"split-corners", Plain(true),
     [](msModel* model) {
         // Corners of one vertex with other normals and texture coordinates:
         // several glTF vertices for one host vertex.
         msMesh* mesh = Mesh(model, 0);
         ForEachCorner(mesh, [&](int t, int c) {
             // Picks corners 0 and 2 of even triangles and corner 1 of odd ones. The others keep
             // what was generated, so a vertex reached from both kinds needs more than one normal.
             // The u value runs through 0, 0.5 and 1 with the triangle number.
             if ((t + c) % 2 == 0) {
                 SetCornerNormal(mesh, t, c, 0.0f, 0.0f, 1.0f);
                 SetCornerUv(mesh, t, c, 0.5f * static_cast<float>(t % 3), 0.25f);
             }
         });
     }},
    {"no-normals", Plain(false),
     [](msModel* model) {
         msMesh* mesh = Mesh(model, 0);
         ForEachCorner(mesh, [&](int t, int c) {
             // A zero vector has no direction and cannot be scaled to the unit length glTF asks of
             // normals, so these zeros cannot simply be normalised on the way.
             SetCornerNormal(mesh, t, c, 0, 0, 0);
             SetCornerUv(mesh, t, c, 0, 0);
         });
     }},
    {"zero-and-long-normals", Plain(true),
     [](msModel* model) {
         msMesh* mesh = Mesh(model, 0);
         ForEachCorner(mesh, [&](int t, int c) {
             // One mesh mixes three kinds by triangle: zero normals, normals of length about 3.01,
             // and, where t % 3 is 2, the generated ones. Scaling the long ones to unit length
             // would lose their recorded bits.
             if (t % 3 == 0)
                 SetCornerNormal(mesh, t, c, 0, 0, 0);
             else if (t % 3 == 1)
                 SetCornerNormal(mesh, t, c, 3.0f, 0.1f, -0.2f);
         });
     }},
    {"non-finite-values", Plain(true),
     [](msModel* model) {
         msMesh* mesh = Mesh(model, 0);
         // The -0.0 matters as much as the NaN: it equals 0.0 in a float comparison, so only a
         // check of the bits notices a lost sign.
         SetPosition(mesh, 0, kNaN, 1.0f, -0.0f);
         SetPosition(mesh, 1, kInf, -kInf, 2.0f);
         SetCornerNormal(mesh, 0, 0, kNaN, 0.0f, 1.0f);
         SetCornerNormal(mesh, 0, 1, -0.0f, -0.0f, -1.0f);
         SetCornerUv(mesh, 0, 2, kInf, -0.0f);
         // A signalling NaN keeps its payload too.
         uint32_t bits = 0x7f800001u;
         float snan;
         // The bits are copied and not converted. 0x7f800001 has all exponent bits set, the quiet
         // bit clear and payload 1; arithmetic on it commonly sets the quiet bit, giving
         // 0x7fc00001.
         std::memcpy(&snan, &bits, sizeof snan);
         SetPosition(mesh, 2, 0.5f, snan, 0.5f);
     }},
    {"inexact-morphs", Plain(true),
     [](msModel* model) {
         MorphBase(model, 4);
         msMesh* base = Mesh(model, 0);
         // With base x = 1 and morph x = 2^-30 set below, the float difference rounds to -1, and
         // adding it back gives 0 instead of 2^-30. In vertex 1 the base's NaN turns x of the sum
         // into NaN where the morph has 0.
         SetPosition(base, 0, 1.0f, 1e30f, -2.0f);
         SetPosition(base, 1, kNaN, 0.0f, 0.0f);
         // The copy starts from the base's odd values, so the morph's own values for vertices 0
         // and 1 have to be set after it.
         msMesh* morph = AddMorphCopy(model, 0, "~04MORPHMOD.0", "MorphNames: fat fatmorph\r\n");
         // base + (morph - base) is not the morph value for these.
         SetPosition(morph, 0, std::ldexp(1.0f, -30), -1e30f, 3e38f);
         SetPosition(morph, 1, 0.0f, kNaN, 1.0f);
         SetCornerNormal(morph, 0, 0, std::ldexp(1.0f, -40), kInf, 1.0f);
     }},
    {"five-morphs", Plain(true),
     [](msModel* model) {
         MorphBase(model, 2);
         for (int k = 0; k < 5; ++k) {
             char name[32], comment[64];
             std::snprintf(name, sizeof name, "~02MORPHMOD.%d", k);
             std::snprintf(comment, sizeof comment, "MorphNames: first%d second%d\r\n", k, k);
             msMesh* morph = AddMorphCopy(model, 0, name, comment);
             // Each morph puts another vertex in a place of its own, with x from 0 to 0.5 in steps
             // of 0.125. The remainder keeps the index valid when the mesh has fewer than five
             // vertices.
             SetPosition(morph, k % msMesh_GetVertexCount(morph), 0.125f * static_cast<float>(k),
                         2.0f, 0.0f);
         }
     }},
    {"morphs-that-are-no-targets", Plain(true),
     [](msModel* model) {
         MorphBase(model, 7);
         // One vertex more than its base, one whose base does not exist, one
         // named not quite as the importer names them, one with other UVs.
         msMesh* longer = AddMorphCopy(model, 0, "~07MORPHMOD.0", "MorphNames: a b\r\n");
         // A target needs exactly as many entries as its base has vertices, so a single extra
         // vertex is enough to rule this mesh out.
         msMesh_AddVertex(longer);
         AddMorphCopy(model, 0, "~99MORPHMOD.0", "MorphNames: c d\r\n");
         AddMorphCopy(model, 0, "~7MORPHMOD.1", "MorphNames: e f\r\n");
         msMesh* uvs = AddMorphCopy(model, 0, "~07MORPHMOD.2", "no names");
         // One differing corner is enough: a target made of positions and normals cannot carry
         // texture coordinates of its own.
         SetCornerUv(uvs, 0, 0, 0.75f, 0.75f);
     }},
    {"morphs-with-skin-and-smoothing", Plain(true),
     [](msModel* model) {
         MorphBase(model, 1);
         msMesh* morph = AddMorphCopy(model, 0, "~01MORPHMOD.0", "MorphNames: x y\r\n");
         // Weights, a smoothing group and mesh flags have no place in a glTF morph target, so they
         // can come back only if they are recorded beside it.
         msVertexEx_SetBoneWeights(msMesh_GetVertexExAt(morph, 1), 2, 33);
         msTriangle_SetSmoothingGroup(msMesh_GetTriangleAt(morph, 0), 9);
         msMesh_SetFlags(morph, 5);
     }},
    {"empty-and-pointless-meshes", Plain(true),
     [](msModel* model) {
         // This mesh has neither vertices nor triangles. An accessor needs at least one element,
         // so there is nothing to build a primitive from.
         msMesh* empty = Mesh(model, msModel_AddMesh(model));
         msMesh_SetName(empty, "empty");
         msMesh_SetComment(empty, "ModelName: empty\r\nOpacity: -1\r\n");
         // Four vertices without a triangle: a walk over triangle corners would find none of them.
         msMesh* points = Mesh(model, msModel_AddMesh(model));
         msMesh_SetName(points, "points");
         for (int v = 0; v < 4; ++v)
             SetPosition(points, msMesh_AddVertex(points), static_cast<float>(v), 2.0f, 3.0f);
         // Vertices no triangle uses, in a mesh with triangles.
         msMesh* mesh = Mesh(model, 0);
         // The new vertices lie at (9, 9, 0), (9, 9, 9) and (9, 9, 18). Host vertices cannot be
         // recovered from the triangles alone once such ones exist.
         for (int v = 0; v < 3; ++v)
             SetPosition(mesh, msMesh_AddVertex(mesh), 9.0f, 9.0f, 9.0f * static_cast<float>(v));
     }},
    {"single-byte-texts", Plain(true),
     [](msModel* model) {
         // Bytes such as 0xf6 alone are not valid UTF-8, which JSON text has to be, so they cannot
         // be stored as they stand. When editing these literals, note that a hex escape swallows
         // every hex digit after it: a letter from a to f must not follow directly.
         msMesh_SetName(Mesh(model, 0), "K\xf6rper \xa9\x80\xff");
         // The byte 0x01 is a control character that JSON permits only in escaped form.
         msMesh_SetComment(Mesh(model, 0), "ModelName: K\xf6rper\r\nOpacity: 255\r\n\x01\x7f\xfe");
         msBone_SetName(msModel_GetBoneAt(model, 0), "\xe9paule");
     }},
    {"odd-bones", Plain(true),
     [](msModel* model) {
         msBone* bone = msModel_GetBoneAt(model, 0);
         const float nan3[3] = {kNaN, 1.0f, kInf};
         msBone_SetPosition(bone, nan3);
         // 1e-40 is below the smallest normal float, about 1.18e-38, so arithmetic that flushes
         // such values to zero would lose it.
         const float rotation[3] = {0.5f, -0.0f, 1e-40f};
         msBone_SetRotation(bone, rotation);
         msBone_SetFlags(bone, 3);
         // This bone loses its whole comment, and with it any ImpQuatDat line, while the two bones
         // added below have one with unusable numbers.
         msBone_SetComment(bone, "not a joint");
         msBone* zero = msModel_GetBoneAt(model, msModel_AddBone(model));
         // The first four numbers have length 0, so dividing by the length to get a unit
         // quaternion is impossible.
         msBone_SetComment(zero, "ImpQuatDat: 0 0 0 0 1 2 3\r\n");
         msBone* huge = msModel_GetBoneAt(model, msModel_AddBone(model));
         // Squaring 1e30 gives 1e60, past the float range, so a length computed in floats becomes
         // infinite. The nan and inf test the numbers after it.
         msBone_SetComment(huge, "ImpQuatDat: 1e30 1e30 1e30 1e30 nan inf 3\r\n");
     }},
    {"odd-weights", Plain(true),
     [](msModel* model) {
         msMesh* mesh = Mesh(model, 0);
         // Taken at run time, so that `bones` itself is the first index beyond the skeleton,
         // whatever size the generator gave it.
         const int bones = msModel_GetBoneCount(model);
         // Each row holds three pairs of bone index and weight, one pair for each slot, and -1
         // stands for no bone. In the last row every weight fits an int, but two of them already
         // add up to 4000000000, past the 2147483647 a 32-bit sum can hold.
         const int table[][6] = {
             {0, 99, 0, 2, -1, 0},         // sums below 100, same bone twice
             {0, 60, 0, 60, 0, 60},        // the same bone in every slot
             {0, -40, bones, 50, -1, 0},   // negative, beyond the skeleton
             {-1, 0, -1, 0, -1, 0},        // bound to nothing
             {bones + 7, 100, 0, 0, 0, 0}, // only a bone beyond the skeleton
             {0, 2000000000, 0, 2000000000, 0, 2000000000},
         };
         // One vertex takes one row. The second condition leaves out the last rows if the mesh has
         // fewer than six vertices.
         for (int v = 0; v < 6 && v < msMesh_GetVertexCount(mesh); ++v) {
             msVertexEx* ex = msMesh_GetVertexExAt(mesh, v);
             for (int s = 0; s < 3; ++s) {
                 msVertexEx_SetBoneIndices(ex, s, table[v][2 * s]);
                 msVertexEx_SetBoneWeights(ex, s, table[v][2 * s + 1]);
             }
             // The vertex has a single bone index apart from the three slots above, and it has to
             // survive as well. Neither 300 nor -5 fits an unsigned byte.
             msVertex_SetBoneIndex(msMesh_GetVertexAt(mesh, v), v == 3 ? 300 : -5);
         }
     }},
    {"three-hundred-bones", Plain(true),
     [](msModel* model) {
         // Joint numbers above 255 do not fit the byte form of a joints accessor, so this many
         // bones force the wider one.
         while (msModel_GetBoneCount(model) < 300) {
             msBone* bone = msModel_GetBoneAt(model, msModel_AddBone(model));
             msBone_SetComment(bone, "ImpQuatDat: 0.5 0.5 0.5 0.5 1 2 3\r\n");
         }
         msMesh* mesh = Mesh(model, 0);
         for (int v = 0; v < msMesh_GetVertexCount(mesh); ++v) {
             // Vertex 0 goes to bone 299, vertex 1 to bone 298 and so on, so the highest joint
             // numbers are really used. The mesh must not have more than 300 vertices, or the
             // index would turn negative.
             msVertexEx_SetBoneIndices(msMesh_GetVertexExAt(mesh, v), 0, 299 - v);
             msVertexEx_SetBoneWeights(msMesh_GetVertexExAt(mesh, v), 0, 100);
         }
     }},
    {"smoothing-groups", Plain(false),
     [](msModel* model) {
         msMesh* mesh = Mesh(model, 0);
         // The groups repeat -1, 0, 1, 2 over the triangles, so neighbours in the list differ and
         // a negative value is among them.
         for (int t = 0; t < msMesh_GetTriangleCount(mesh); ++t)
             msTriangle_SetSmoothingGroup(msMesh_GetTriangleAt(mesh, t), t % 4 - 1);
     }},
};

TEST(GltfExact, OddModelsComeBackWhole) {
    for (const EdgeCase& c : kEdgeCases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new model, because the edits add meshes and bones that would otherwise
        // pile up.
        ModelPtr model = NewModel();
        GenerateModel(model.get(), 5, c.options);
        c.edit(model.get());
        ExpectExact(model.get(), std::string("odd-") + c.name);
    }
}

// --- what the files hold ---

std::vector<unsigned char> Glb(msModel* model) {
    gmdc_host::Result<std::vector<unsigned char>> bytes = gmdc_gltf::WriteGltfBytes(model, true);
    EXPECT_TRUE(bytes.ok()) << bytes.message();
    // The empty result after a failed write makes the following Parse fail too, instead of reading
    // a value that is not there.
    return bytes.ok() ? std::move(bytes.value()) : std::vector<unsigned char>();
}

TEST(GltfExact, MorphMeshesAreTargetsNamedAfterTheirMorphNames) {
    ModelPtr model = NewModel();
    GenerateModel(model.get(), 5, Plain(true));
    MorphBase(model.get(), 3);
    AddMorphCopy(model.get(), 0, "~03MORPHMOD.0", "MorphNames: fat fatmorph\r\n");
    // Just one blank after the colon belongs to the separator. The second one is part of the name,
    // which is why " preg" is expected below.
    AddMorphCopy(model.get(), 0, "~03MORPHMOD.1", "MorphNames:  preg\r\n");
    const tinygltf::Model gltf = Parse(Glb(model.get()));
    ASSERT_GE(gltf.meshes.size(), 1u);
    const tinygltf::Mesh& mesh = gltf.meshes[0];
    // The base was mesh 0 and stays first, so its copies are looked for on its first primitive, in
    // the order they were added.
    ASSERT_EQ(mesh.primitives[0].targets.size(), 2u);
    const tinygltf::Value& names = mesh.extras.Get("targetNames");
    ASSERT_EQ(names.ArrayLen(), 2u);
    EXPECT_EQ(names.Get(0).Get<std::string>(), "fat fatmorph");
    EXPECT_EQ(names.Get(1).Get<std::string>(), " preg");
    // One node per mesh that is no target: the morph meshes have none.
    size_t meshNodes = 0;
    // A node without a mesh holds -1, so each comparison adds 0 or 1.
    for (const tinygltf::Node& node : gltf.nodes)
        meshNodes += node.mesh >= 0;
    EXPECT_EQ(meshNodes, static_cast<size_t>(msModel_GetMeshCount(model.get()) - 2));
}

TEST(GltfExact, AFileChangedElsewhereIsReadAsForeignOrKeepsItsEdit) {
    ModelPtr model = NewModel();
    GenerateModel(model.get(), 3, Plain(true));
    const std::vector<unsigned char> bytes = Glb(model.get());
    tinygltf::Model gltf = Parse(bytes);
    const tinygltf::Primitive& p = gltf.meshes[0].primitives[0];

    auto rewrite = [](tinygltf::Model& g) {
        tinygltf::TinyGLTF writer;
        std::ostringstream out;
        writer.WriteGltfSceneToStream(&g, out, false, true);
        const std::string s = out.str();
        return std::vector<unsigned char>(s.begin(), s.end());
    };
    auto element = [&](tinygltf::Model& g, int accessor) {
        const tinygltf::Accessor& a = g.accessors[static_cast<size_t>(accessor)];
        const tinygltf::BufferView& v = g.bufferViews[static_cast<size_t>(a.bufferView)];
        return reinterpret_cast<float*>(&g.buffers[0].data[v.byteOffset + a.byteOffset]);
    };

    // A moved vertex: the edit is kept, and so are the names of the records.
    {
        tinygltf::Model moved = gltf;
        float* position = element(moved, p.attributes.at("POSITION"));
        position[0] = 0.5f;
        tinygltf::Accessor& a = moved.accessors[static_cast<size_t>(p.attributes.at("POSITION"))];
        a.minValues[0] = std::min(a.minValues[0], 0.5);
        a.maxValues[0] = std::max(a.maxValues[0], 0.5);
        const std::vector<unsigned char> changed = rewrite(moved);
        ModelPtr back = NewModel();
        gmdc_gltf::ReadReport report;
        const gmdc_host::Status read =
            gmdc_gltf::ReadGltfBytes(changed.data(), changed.size(), nullptr, back.get(), &report);
        ASSERT_TRUE(read.ok()) << read.message();
        EXPECT_FALSE(report.ours);
        EXPECT_EQ(msModel_GetMeshCount(back.get()), msModel_GetMeshCount(model.get()));
        char name[32], expected[32];
        msMesh_GetName(Mesh(back.get(), 0), name, sizeof name);
        msMesh_GetName(Mesh(model.get(), 0), expected, sizeof expected);
        EXPECT_STREQ(name, expected);
        float readBack[3];
        msVertex_GetVertex(msMesh_GetVertexAt(Mesh(back.get(), 0), 0), readBack);
        EXPECT_EQ(readBack[0], 0.5f);
    }
    // Weights that no longer match the exact skin: the mesh is read as edited.
    {
        tinygltf::Model reweighted = gltf;
        float* weights = element(reweighted, p.attributes.at("WEIGHTS_0"));
        weights[0] = 0.25f;
        weights[1] = 0.75f;
        const std::vector<unsigned char> changed = rewrite(reweighted);
        ModelPtr back = NewModel();
        gmdc_gltf::ReadReport report;
        const gmdc_host::Status read =
            gmdc_gltf::ReadGltfBytes(changed.data(), changed.size(), nullptr, back.get(), &report);
        ASSERT_TRUE(read.ok()) << read.message();
        EXPECT_FALSE(report.ours);
        ASSERT_FALSE(report.warnings.empty());
        EXPECT_NE(report.warnings[0].find("since gmdc-host wrote them"), std::string::npos)
            << report.warnings[0];
        EXPECT_EQ(msModel_GetMeshCount(back.get()), msModel_GetMeshCount(model.get()));
    }
}

} // namespace

namespace {

// What a rewriting tool does to a file while keeping its extras: accessors
// renumbered (reversed) and those nothing uses dropped, buffer views and nodes
// in another order.
std::vector<unsigned char> Rewritten(const std::vector<unsigned char>& glb) {
    tinygltf::Model g = Parse(glb);
    // Accessors: the used ones, reversed.
    std::vector<int> used;
    auto note = [&](int a) {
        // Negative numbers mean no accessor. Repeats are skipped because a shared accessor would
        // otherwise be copied twice into the new list.
        if (a >= 0 && std::find(used.begin(), used.end(), a) == used.end())
            used.push_back(a);
    };
    for (const tinygltf::Mesh& mesh : g.meshes)
        for (const tinygltf::Primitive& p : mesh.primitives) {
            for (const auto& a : p.attributes)
                note(a.second);
            note(p.indices);
            for (const auto& t : p.targets)
                for (const auto& a : t)
                    note(a.second);
        }
    for (const tinygltf::Skin& skin : g.skins)
        note(skin.inverseBindMatrices);
    // Sorting through reverse iterators puts the numbers in descending order. Used accessors 0, 2
    // and 5 become 5, 2, 0 and get the new numbers 2, 1 and 0.
    std::sort(used.rbegin(), used.rend());
    std::map<int, int> accessorOf;
    std::vector<tinygltf::Accessor> accessors;
    for (int a : used) {
        accessorOf[a] = static_cast<int>(accessors.size());
        accessors.push_back(g.accessors[static_cast<size_t>(a)]);
    }
    // Uses at(), which throws for a number that was not noted. This walk therefore has to visit
    // the same kinds of reference as the one that filled the list.
    auto renumber = [&](int& a) {
        if (a >= 0)
            a = accessorOf.at(a);
    };
    for (tinygltf::Mesh& mesh : g.meshes)
        for (tinygltf::Primitive& p : mesh.primitives) {
            for (auto& a : p.attributes)
                renumber(a.second);
            renumber(p.indices);
            for (auto& t : p.targets)
                for (auto& a : t)
                    renumber(a.second);
        }
    for (tinygltf::Skin& skin : g.skins)
        renumber(skin.inverseBindMatrices);
    // Buffer views reversed.
    const int views = static_cast<int>(g.bufferViews.size());
    std::reverse(g.bufferViews.begin(), g.bufferViews.end());
    // The view at index i has moved to views - 1 - i: of ten views, 0 is now 9. The kept accessors
    // have to follow, or they would point at other data.
    for (tinygltf::Accessor& a : accessors)
        a.bufferView = views - 1 - a.bufferView;
    g.accessors = accessors;
    // Nodes reversed.
    const int nodes = static_cast<int>(g.nodes.size());
    // Every number that refers to a node has to be mirrored along with this: children, scene
    // roots, joints and the skeleton root.
    std::reverse(g.nodes.begin(), g.nodes.end());
    for (tinygltf::Node& node : g.nodes)
        for (int& child : node.children)
            child = nodes - 1 - child;
    for (tinygltf::Scene& scene : g.scenes)
        for (int& n : scene.nodes)
            n = nodes - 1 - n;
    for (tinygltf::Skin& skin : g.skins) {
        for (int& j : skin.joints)
            j = nodes - 1 - j;
        // The skeleton root is optional and negative when absent. Mirroring that would turn it
        // into a number past the last node.
        if (skin.skeleton >= 0)
            skin.skeleton = nodes - 1 - skin.skeleton;
    }
    tinygltf::TinyGLTF writer;
    std::ostringstream out;
    EXPECT_TRUE(writer.WriteGltfSceneToStream(&g, out, false, true));
    const std::string s = out.str();
    return std::vector<unsigned char>(s.begin(), s.end());
}

TEST(GltfExact, ARewriteThatKeepsExtrasGivesTheSameModel) {
    std::vector<std::string> messages;
    ModelPtr example = NewModel();
    ASSERT_NO_FATAL_FAILURE(ImportExample(example.get(), &messages));
    ModelPtr rich = NewModel();
    GenerateModel(rich.get(), 2, kVariants[0].options);
    ModelPtr odd = NewModel();
    GenerateModel(odd.get(), 5, kEdgeCases[0].options);
    kEdgeCases[0].edit(odd.get());
    for (msModel* model : {example.get(), rich.get(), odd.get()}) {
        const std::string expected = ModelJsonText(model);
        ASSERT_NO_FATAL_FAILURE(ExpectReadsBackExactly(Rewritten(Glb(model)), expected));
    }
}

// The reader takes the records' strings out of the JSON before it is parsed:
// however a tool escapes them, and wherever else a "gmdc" member appears, the
// model is the same; a record string that is not valid JSON is refused as
// any other.
TEST(GltfExact, RecordStringsReadTheSameHoweverTheyAreEscaped) {
    std::vector<std::string> messages;
    ModelPtr model = NewModel();
    ASSERT_NO_FATAL_FAILURE(ImportExample(model.get(), &messages));
    // A name beyond ASCII, and one with the characters JSON escapes.
    msMesh_SetName(msModel_GetMeshAt(model.get(), 0), "caf\xe9 \"bar\\\"");
    const std::string expected = ModelJsonText(model.get());
    const gmdc_host::Result<std::vector<unsigned char>> written =
        gmdc_gltf::WriteGltfBytes(model.get(), false);
    ASSERT_TRUE(written.ok()) << written.message();
    const std::string text(written.value().begin(), written.value().end());

    auto replaced = [](std::string in, const std::string& from, const std::string& to) {
        for (size_t at = 0; (at = in.find(from, at)) != std::string::npos; at += to.size())
            in.replace(at, from.size(), to);
        return in;
    };
    Json doc = Json::parse(text);
    doc["scenes"][0]["extras"]["gmdc"] = "#0";
    doc["asset"]["extras"]["other"] = {{"gmdc", "not a record"}};
    const std::string compact = doc.dump();
    std::string badByte = text;
    badByte[badByte.find("\"gmdc\": \"{") + 12] = '\xff';
    const struct {
        const char* name;
        std::string text;
        bool reads;
    } cases[] = {
        {"as written", text, true},
        {"quotes as \\u0022", replaced(text, "\\\"", "\\u0022"), true},
        {"slashes as \\/ and a tab between member and value",
         replaced(replaced(text, "/", "\\/"), "\"gmdc\": ", "\"gmdc\":\t"), true},
        {"other gmdc members, compact", compact, true},
        {"a byte that is not UTF-8 in a record", badByte, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> bytes(c.text.begin(), c.text.end());
        if (c.reads) {
            ASSERT_NO_FATAL_FAILURE(ExpectReadsBackExactly(bytes, expected));
        } else {
            ModelPtr back = NewModel();
            gmdc_gltf::ReadReport report;
            EXPECT_FALSE(
                gmdc_gltf::ReadGltfBytes(bytes.data(), bytes.size(), nullptr, back.get(), &report)
                    .ok());
        }
    }
}

// An accessor's bytes as our writer lays them out (one tight view each).
template <typename T> T* Elements(tinygltf::Model& g, int accessor) {
    // Nothing checks T against the accessor's component type, so the caller has to name the right
    // one. The pointer is good only until the buffer's data grows.
    const tinygltf::Accessor& a = g.accessors[static_cast<size_t>(accessor)];
    const tinygltf::BufferView& v = g.bufferViews[static_cast<size_t>(a.bufferView)];
    return reinterpret_cast<T*>(&g.buffers[0].data[v.byteOffset + a.byteOffset]);
}

// What a modelling tool does to a file it imports and exports unchanged:
// positions and texture coordinates moved by float noise, normals
// re-encoded, target normals recomputed (vertices that stay turned by 0.1),
// a vertex's joints written heaviest first. The model comes back to the bit
// and without a word; a vertex really moved among the noise is an edit.
TEST(GltfExact, AToolsFloatNoiseGivesTheRecordedModel) {
    ModelPtr model = NewModel();
    GenerateModel(model.get(), 2, kVariants[0].options);
    const std::string expected = ModelJsonText(model.get());
    for (bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "a vertex moved" : "noise only");
        tinygltf::Model g = Parse(Glb(model.get()));
        auto shake = [&](int accessor, float amount, bool relative) {
            if (accessor < 0)
                return;
            const tinygltf::Accessor& a = g.accessors[static_cast<size_t>(accessor)];
            float* v = Elements<float>(g, accessor);
            const size_t n = a.count * static_cast<size_t>(tinygltf::GetNumComponentsInType(
                                           static_cast<uint32_t>(a.type)));
            for (size_t i = 0; i < n; ++i)
                v[i] += (i % 2 ? amount : -amount) * (relative ? 1.0f + std::fabs(v[i]) : 1.0f);
        };
        size_t targets = 0, skinned = 0;
        for (tinygltf::Mesh& mesh : g.meshes)
            for (tinygltf::Primitive& p : mesh.primitives) {
                auto at = [&](const std::map<std::string, int>& m, const char* key) {
                    const auto it = m.find(key);
                    return it == m.end() ? -1 : it->second;
                };
                shake(at(p.attributes, "POSITION"), 1.2e-7f, true);
                shake(at(p.attributes, "NORMAL"), 1e-4f, false);
                shake(at(p.attributes, "TEXCOORD_0"), 1e-6f, false);
                for (auto& t : p.targets) {
                    shake(at(t, "POSITION"), 1e-7f, false);
                    shake(at(t, "NORMAL"), 0.1f, false);
                    ++targets;
                }
                const int joints = at(p.attributes, "JOINTS_0");
                if (joints < 0)
                    continue;
                ++skinned;
                uint8_t* j = Elements<uint8_t>(g, joints);
                float* w = Elements<float>(g, at(p.attributes, "WEIGHTS_0"));
                for (size_t v = 0; v < g.accessors[static_cast<size_t>(joints)].count; ++v) {
                    for (size_t a = 0; a < 4; ++a)
                        for (size_t b = a + 1; b < 4; ++b)
                            if (w[4 * v + b] > w[4 * v + a]) {
                                std::swap(w[4 * v + a], w[4 * v + b]);
                                std::swap(j[4 * v + a], j[4 * v + b]);
                            }
                }
            }
        ASSERT_GT(targets, 0u);
        ASSERT_GT(skinned, 0u);
        const int firstPosition = g.meshes[0].primitives[0].attributes.at("POSITION");
        if (moved)
            Elements<float>(g, firstPosition)[0] += 1e-3f;
        const std::vector<unsigned char> bytes = Written(g);
        ModelPtr back = NewModel();
        gmdc_gltf::ReadReport report;
        const gmdc_host::Status read =
            gmdc_gltf::ReadGltfBytes(bytes.data(), bytes.size(), nullptr, back.get(), &report);
        ASSERT_TRUE(read.ok()) << read.message();
        if (!moved) {
            EXPECT_TRUE(report.ours);
            EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();
            const std::string actual = ModelJsonText(back.get());
            EXPECT_EQ(expected, actual) << FirstDifference(expected, actual);
            continue;
        }
        EXPECT_FALSE(report.ours);
        ASSERT_EQ(report.warnings.size(), 1u);
        EXPECT_EQ(report.warnings[0].find("1 meshes were edited"), 0u) << report.warnings[0];
        float want[3], got[3];
        msVertex_GetVertex(msMesh_GetVertexAt(Mesh(model.get(), 0), 0), want);
        msVertex_GetVertex(msMesh_GetVertexAt(Mesh(back.get(), 0), 0), got);
        EXPECT_NEAR(got[0], want[0] + 1e-3f, 1e-5f);
    }
}

// A mesh with a new morph target and the mesh nodes in another order (a tool
// that sorts its objects by name): the recorded meshes keep their places, the
// new morph mesh comes right after its base, named for a new morph reference.
// A morph target of the primitive whose POSITION deltas are delta (a lift
// along y of at most lift), in a view of its own at the buffer's end.
void AddTarget(tinygltf::Model& g, tinygltf::Primitive* p, const std::vector<float>& delta,
               double lift) {
    tinygltf::Buffer& buffer = g.buffers[0];
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = buffer.data.size();
    view.byteLength = delta.size() * sizeof(float);
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(delta.data());
    buffer.data.insert(buffer.data.end(), raw, raw + view.byteLength);
    g.bufferViews.push_back(view);
    tinygltf::Accessor a;
    a.bufferView = static_cast<int>(g.bufferViews.size() - 1);
    a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    a.type = TINYGLTF_TYPE_VEC3;
    a.count = delta.size() / 3;
    a.minValues = {0, 0, 0};
    a.maxValues = {0, lift, 0};
    g.accessors.push_back(a);
    p->targets.push_back({{"POSITION", static_cast<int>(g.accessors.size() - 1)}});
}

TEST(GltfExact, ANewTargetLeavesTheRecordedMeshesInPlace) {
    // The first generated model with at least three meshes.
    ModelPtr model = NewModel();
    for (uint32_t seed = 3; seed < 100 && msModel_GetMeshCount(model.get()) < 3; ++seed) {
        model = NewModel();
        GenerateModel(model.get(), seed, Plain(true));
    }
    const int count = msModel_GetMeshCount(model.get());
    ASSERT_GE(count, 3);
    tinygltf::Model g = Parse(Glb(model.get()));
    std::reverse(g.scenes[0].nodes.begin(), g.scenes[0].nodes.end());
    tinygltf::Primitive& p = g.meshes[1].primitives[0];
    const tinygltf::Accessor& position =
        g.accessors[static_cast<size_t>(p.attributes.at("POSITION"))];
    std::vector<float> delta(3 * position.count, 0.0f);
    delta[1] = 0.03f;
    AddTarget(g, &p, delta, 0.03);
    tinygltf::Value::Object extras;
    extras["targetNames"] =
        tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(std::string("wink wink2"))});
    g.meshes[1].extras = tinygltf::Value(extras);

    const std::vector<unsigned char> bytes = Written(g);
    ModelPtr back = NewModel();
    gmdc_gltf::ReadReport report;
    const gmdc_host::Status read =
        gmdc_gltf::ReadGltfBytes(bytes.data(), bytes.size(), nullptr, back.get(), &report);
    ASSERT_TRUE(read.ok()) << read.message();
    ASSERT_EQ(msModel_GetMeshCount(back.get()), count + 1);
    auto name = [](msModel* m, int i) {
        char text[32];
        msMesh_GetName(Mesh(m, i), text, sizeof text);
        return std::string(text);
    };
    for (int i = 0, j = 0; i < count + 1; ++i) {
        SCOPED_TRACE(i);
        if (i == 2) {
            EXPECT_EQ(name(back.get(), i).compare(0, 1, "~"), 0) << name(back.get(), i);
            EXPECT_EQ(name(back.get(), i).find("MORPHMOD.0"), 3u) << name(back.get(), i);
            continue;
        }
        EXPECT_EQ(name(back.get(), i), name(model.get(), j++));
    }
    char comment[512];
    msMesh_GetComment(Mesh(back.get(), 1), comment, sizeof comment);
    EXPECT_NE(std::string(comment).find("MorphRefNum: "), std::string::npos) << comment;
}

// A recorded mesh node given a second primitive with a morph target of its
// own: the first primitive keeps the record's texts; the second is a fresh
// base whose target is its own morph mesh. The record's morph naming never
// reaches into the second primitive's meshes.
TEST(GltfExact, ASecondPrimitiveKeepsItsOwnMorphMeshes) {
    ModelPtr model = NewModel();
    GenerateModel(model.get(), 3, Plain(true));
    const int count = msModel_GetMeshCount(model.get());
    tinygltf::Model g = Parse(Glb(model.get()));
    tinygltf::Mesh& mesh = g.meshes[0];
    ASSERT_EQ(mesh.primitives.size(), 1u);
    ASSERT_TRUE(mesh.primitives[0].targets.empty());
    mesh.primitives.push_back(mesh.primitives[0]);
    tinygltf::Primitive& second = mesh.primitives[1];
    const size_t vertices =
        g.accessors[static_cast<size_t>(second.attributes.at("POSITION"))].count;
    std::vector<float> delta(3 * vertices, 0.0f);
    delta[1] = 0.03f;
    AddTarget(g, &second, delta, 0.03);
    tinygltf::Value::Object extras;
    extras["targetNames"] =
        tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(std::string("wink wink2"))});
    mesh.extras = tinygltf::Value(extras);

    const std::vector<unsigned char> bytes = Written(g);
    ModelPtr back = NewModel();
    gmdc_gltf::ReadReport report;
    const gmdc_host::Status read =
        gmdc_gltf::ReadGltfBytes(bytes.data(), bytes.size(), nullptr, back.get(), &report);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_FALSE(report.ours);
    ASSERT_EQ(msModel_GetMeshCount(back.get()), count + 2);
    auto text = [](msModel* m, int i, bool comment) {
        char out[512];
        if (comment)
            msMesh_GetComment(Mesh(m, i), out, sizeof out);
        else
            msMesh_GetName(Mesh(m, i), out, sizeof out);
        return std::string(out);
    };
    // The recorded meshes in their places, the first primitive with its record's texts.
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(text(back.get(), i, false), text(model.get(), i, false));
        EXPECT_EQ(text(back.get(), i, true), text(model.get(), i, true));
    }
    // The second primitive and its morph mesh after them.
    const std::string base = text(back.get(), count, false);
    EXPECT_EQ(base.substr(base.size() - 2), "_1") << base;
    const std::string comment = text(back.get(), count, true);
    const size_t at = comment.find("MorphRefNum: ");
    ASSERT_NE(at, std::string::npos) << comment;
    char morph[32];
    std::snprintf(morph, sizeof morph, "~%02dMORPHMOD.0", std::atoi(comment.c_str() + at + 13));
    EXPECT_EQ(text(back.get(), count + 1, false), morph);
    EXPECT_EQ(text(back.get(), count + 1, true), "MorphNames: wink wink2\r\n");
}

// An edit is taken vertex by vertex: the moved vertex takes its new position,
// every other value of the mesh (and of the others) comes back to the bit,
// the moved vertex's normals, texture coordinates and weights included.
TEST(GltfExact, AnEditKeepsEveryUntouchedValueToTheBit) {
    ModelPtr model = NewModel();
    GenerateModel(model.get(), 3, Plain(true));
    tinygltf::Model g = Parse(Glb(model.get()));
    const int accessor = g.meshes[0].primitives[0].attributes.at("POSITION");
    Elements<float>(g, accessor)[0] = 0.5f;
    tinygltf::Accessor& a = g.accessors[static_cast<size_t>(accessor)];
    a.minValues[0] = std::min(a.minValues[0], 0.5);
    a.maxValues[0] = std::max(a.maxValues[0], 0.5);
    const std::vector<unsigned char> bytes = Written(g);

    ModelPtr expected = NewModel();
    GenerateModel(expected.get(), 3, Plain(true));
    float p[3];
    msVertex_GetVertex(msMesh_GetVertexAt(Mesh(expected.get(), 0), 0), p);
    SetPosition(Mesh(expected.get(), 0), 0, 0.5f, p[1], p[2]);

    ModelPtr back = NewModel();
    gmdc_gltf::ReadReport report;
    const gmdc_host::Status read =
        gmdc_gltf::ReadGltfBytes(bytes.data(), bytes.size(), nullptr, back.get(), &report);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_FALSE(report.ours);
    ASSERT_EQ(report.warnings.size(), 1u);
    EXPECT_EQ(report.warnings[0].find("1 meshes were edited"), 0u) << report.warnings[0];
    const std::string want = ModelJsonText(expected.get()), got = ModelJsonText(back.get());
    EXPECT_EQ(want, got) << FirstDifference(want, got);
}

// A new target on vertices that already move in four recorded morphs: the
// vertices keep the four they move in the most, with records as without, so
// the exporter never meets a fifth; what the others do not lose stays exact.
TEST(GltfExact, ANewTargetOnCrowdedVerticesKeepsFourAndExports) {
    ModelPtr model = NewModel();
    GenerateModel(model.get(), 5, Plain(true));
    MorphBase(model.get(), 3);
    const int morphs = msModel_GetMeshCount(model.get());
    msMesh* base = Mesh(model.get(), 0);
    for (int k = 0; k < 4; ++k) {
        const std::string name = "~03MORPHMOD." + std::to_string(k);
        const std::string comment =
            "MorphNames: m" + std::to_string(k) + " m" + std::to_string(k) + "\r\n";
        msMesh* morph = AddMorphCopy(model.get(), 0, name.c_str(), comment.c_str());
        // Vertices 0 to 2 rise by 1 to 4 cm; the others stay (their normals turn).
        for (int v = 0; v < msMesh_GetVertexCount(base); ++v) {
            float p[3];
            msVertex_GetVertex(msMesh_GetVertexAt(base, v), p);
            if (v < 3)
                p[1] += 0.01f * static_cast<float>(k + 1);
            SetPosition(morph, v, p[0], p[1], p[2]);
        }
    }
    tinygltf::Model g = Parse(Glb(model.get()));
    tinygltf::Primitive& p = g.meshes[0].primitives[0];
    ASSERT_EQ(p.targets.size(), 4u);
    const size_t count = g.accessors[static_cast<size_t>(p.attributes.at("POSITION"))].count;
    std::vector<float> delta(3 * count, 0.0f);
    for (size_t v = 0; v < 3; ++v)
        delta[3 * v + 1] = 0.05f;
    AddTarget(g, &p, delta, 0.05);
    tinygltf::Value::Array names =
        g.meshes[0].extras.Get("targetNames").Get<tinygltf::Value::Array>();
    names.emplace_back(std::string("lift lift"));
    tinygltf::Value::Object extras;
    extras["targetNames"] = tinygltf::Value(names);
    g.meshes[0].extras = tinygltf::Value(extras);

    const std::vector<unsigned char> bytes = Written(g);
    ModelPtr back = NewModel();
    gmdc_gltf::ReadReport report;
    const gmdc_host::Status read =
        gmdc_gltf::ReadGltfBytes(bytes.data(), bytes.size(), nullptr, back.get(), &report);
    ASSERT_TRUE(read.ok()) << read.message();
    ASSERT_EQ(report.warnings.size(), 2u);
    EXPECT_NE(report.warnings[0].find("3 vertices move in more than four morph targets"),
              std::string::npos)
        << report.warnings[0];
    ASSERT_EQ(msModel_GetMeshCount(back.get()), morphs + 5);

    auto position = [](msMesh* mesh, int v) {
        float q[3];
        msVertex_GetVertex(msMesh_GetVertexAt(mesh, v), q);
        return std::vector<float>(q, q + 3);
    };
    msMesh* backBase = Mesh(back.get(), 0);
    // The recorded meshes in their places, the new one after them.
    msMesh* least = Mesh(back.get(), morphs);
    msMesh* most = Mesh(back.get(), morphs + 3);
    msMesh* lift = Mesh(back.get(), morphs + 4);
    for (int v = 0; v < msMesh_GetVertexCount(base); ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(position(backBase, v), position(base, v));
        EXPECT_EQ(position(most, v), position(Mesh(model.get(), morphs + 3), v));
        // The smallest rise gives way to the new target's.
        EXPECT_EQ(position(least, v),
                  v < 3 ? position(base, v) : position(Mesh(model.get(), morphs), v));
        if (v < 3) {
            EXPECT_NEAR(position(lift, v)[1], position(base, v)[1] + 0.05f, 1e-6f);
        }
    }
    ForEachCorner(least, [&](int t, int c) {
        unsigned short indices[3];
        msTriangle_GetVertexIndices(msMesh_GetTriangleAt(least, t), indices);
        float got[3], want[3];
        msTriangleEx_GetNormal(msMesh_GetTriangleExAt(least, t), c, got);
        msTriangleEx_GetNormal(
            msMesh_GetTriangleExAt(indices[c] < 3 ? base : Mesh(model.get(), morphs), t), c, want);
        EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << t << "/" << c;
    });

    // And the exporter takes it.
    TempDir dir;
    std::vector<std::string> messages;
    EXPECT_EQ(ExportContainer(back.get(), dir.Path("crowded.5gd"), &messages), 0);
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// A mesh node is named with the group's full name when the host's 31 bytes
// are its beginning, so a tool that drops extras still has it; a comment
// whose name is another keeps the host's name.
TEST(GltfExact, MeshNodesCarryTheFullGroupName) {
    // The name has 44 characters. Its first 31, "bed_frame_with_a_name_longer_th", are what the
    // mesh is given below.
    const std::string full = "bed_frame_with_a_name_longer_than_thirty_one";
    // The first two cases differ only in where the name line stands in the comment. The last two
    // offer no name that continues the mesh's own, so the cut one is expected.
    struct Case {
        const char* comment;
        std::string node;
    } cases[] = {
        {"ModelName: bed_frame_with_a_name_longer_than_thirty_one\r\nOpacity: -1\r\n", full},
        {"Opacity: -1\r\nModelName: bed_frame_with_a_name_longer_than_thirty_one\r\n", full},
        {"ModelName: something_else_entirely_and_long\r\n", full.substr(0, 31)},
        {"Opacity: -1\r\n", full.substr(0, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comment);
        ModelPtr model = NewModel();
        GenerateModel(model.get(), 3, Plain(false));
        msMesh_SetName(Mesh(model.get(), 0), full.substr(0, 31).c_str());
        msMesh_SetComment(Mesh(model.get(), 0), c.comment);
        const tinygltf::Model gltf = Parse(Glb(model.get()));
        bool found = false;
        // Names are compared whole, so a node with the full name does not pass where the cut one
        // is expected.
        for (const tinygltf::Node& node : gltf.nodes)
            found = found || node.name == c.node;
        EXPECT_TRUE(found);
        ExpectExact(model.get(), "full-name");
    }
}

// Written joints form the game's hierarchy: a child's node is local to its
// parent's, and the world transforms are the bones' frames.
TEST(GltfExact, JointNodesFormTheGamesHierarchy) {
    ModelPtr model = NewModel();
    GenerateModel(model.get(), 2, kVariants[0].options);
    const tinygltf::Model gltf = Parse(Glb(model.get()));
    // Gives the first node of that name, or -1 when there is none. The assertions below have to
    // rule out -1 before the result is used as an index.
    auto nodeNamed = [&](const std::string& name) {
        for (size_t n = 0; n < gltf.nodes.size(); ++n)
            if (gltf.nodes[n].name == name)
                return static_cast<int>(n);
        return -1;
    };
    // Each pair is a child and its direct parent. The names exist only with the standard skeleton,
    // which is why this test needs the "rich" options.
    for (const auto& [child, parent] : std::vector<std::pair<std::string, std::string>>{
             {"r_hand", "r_wrist"}, {"head", "neck"}, {"pelvis", "root_rot"}, {"b_hair", "head"}}) {
        SCOPED_TRACE(child);
        const int c = nodeNamed(child), p = nodeNamed(parent);
        ASSERT_GE(c, 0);
        ASSERT_GE(p, 0);
        const auto& children = gltf.nodes[static_cast<size_t>(p)].children;
        EXPECT_NE(std::find(children.begin(), children.end(), c), children.end());
    }
}

} // namespace
