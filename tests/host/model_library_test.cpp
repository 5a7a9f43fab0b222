// The in-memory model library as the plug-ins meet it: handles, limits, null
// and out-of-range safety, stable handles, copies and the live-model registry.
#include "model_host.h"
#include "model_ptr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using testing_support::ModelPtr;

// Fills output arrays before a getter runs, so an untouched element can be told from a written
// one. 12345.5 is exact in binary, so EXPECT_EQ can compare it without a tolerance.
const float kSentinel = 12345.5f;

// Calls that return a value are checked on the spot: 0 for counts, adds and field getters, null
// for the At lookups, -1 for the name search. Void calls are judged at the end by the arrays they
// were given. An add on a null handle returns 0, which is also the index of a first record, so the
// result alone does not tell a caller that the add failed.
TEST(ModelLibrary, NullHandlesDoNothingAndReturnZero) {
    // Seven characters and the terminator fill all 8 bytes, so the string check further down stays
    // valid when no getter writes to it.
    char buffer[8] = "xxxxxxx";
    float three[3] = {kSentinel, kSentinel, kSentinel};
    float two[2] = {kSentinel, kSentinel};
    // Serves as the source for the setter and the target for the getter, so it must still hold 7s
    // after both.
    unsigned short indices[3] = {7, 7, 7};
    const float values[3] = {1, 2, 3};

    EXPECT_EQ(msModel_GetMeshCount(nullptr), 0);
    EXPECT_EQ(msModel_GetMeshAt(nullptr, 0), nullptr);
    EXPECT_EQ(msModel_AddMesh(nullptr), 0);
    EXPECT_EQ(msModel_FindMeshByName(nullptr, "a"), -1);
    EXPECT_EQ(msModel_GetBoneCount(nullptr), 0);
    EXPECT_EQ(msModel_AddBone(nullptr), 0);
    EXPECT_EQ(msModel_GetBoneAt(nullptr, 0), nullptr);

    msMesh_SetName(nullptr, "a");
    msMesh_GetName(nullptr, buffer, sizeof buffer);
    msMesh_SetComment(nullptr, "a");
    msMesh_GetComment(nullptr, buffer, sizeof buffer);
    msMesh_SetFlags(nullptr, 5);
    EXPECT_EQ(msMesh_GetFlags(nullptr), 0);
    EXPECT_EQ(msMesh_GetVertexCount(nullptr), 0);
    EXPECT_EQ(msMesh_GetTriangleCount(nullptr), 0);
    EXPECT_EQ(msMesh_AddVertex(nullptr), 0);
    EXPECT_EQ(msMesh_AddTriangle(nullptr), 0);
    EXPECT_EQ(msMesh_GetVertexAt(nullptr, 0), nullptr);
    EXPECT_EQ(msMesh_GetVertexExAt(nullptr, 0), nullptr);
    EXPECT_EQ(msMesh_GetTriangleAt(nullptr, 0), nullptr);
    EXPECT_EQ(msMesh_GetTriangleExAt(nullptr, 0), nullptr);

    msVertex_SetVertex(nullptr, values);
    msVertex_GetVertex(nullptr, three);
    msVertex_SetBoneIndex(nullptr, 3);
    EXPECT_EQ(msVertex_GetBoneIndex(nullptr), 0);
    msVertexEx_SetBoneIndices(nullptr, 0, 3);
    EXPECT_EQ(msVertexEx_GetBoneIndices(nullptr, 0), 0);
    msVertexEx_SetBoneWeights(nullptr, 0, 3);
    EXPECT_EQ(msVertexEx_GetBoneWeights(nullptr, 0), 0);

    msTriangle_SetVertexIndices(nullptr, indices);
    msTriangle_GetVertexIndices(nullptr, indices);
    msTriangle_SetSmoothingGroup(nullptr, 3);
    EXPECT_EQ(msTriangle_GetSmoothingGroup(nullptr), 0);
    msTriangleEx_SetNormal(nullptr, 0, values);
    msTriangleEx_GetNormal(nullptr, 0, three);
    msTriangleEx_SetTexCoord(nullptr, 0, values);
    msTriangleEx_GetTexCoord(nullptr, 0, two);

    msBone_SetName(nullptr, "a");
    msBone_GetName(nullptr, buffer, sizeof buffer);
    msBone_SetFlags(nullptr, 3);
    EXPECT_EQ(msBone_GetFlags(nullptr), 0);
    msBone_SetComment(nullptr, "a");
    msBone_GetComment(nullptr, buffer, sizeof buffer);
    msBone_SetPosition(nullptr, values);
    msBone_GetPosition(nullptr, three);
    msBone_SetRotation(nullptr, values);
    msBone_GetRotation(nullptr, three);

    // Nothing was written into the caller's arrays.
    EXPECT_STREQ(buffer, "xxxxxxx");
    // One check covers the vertex, normal, bone position and bone rotation getters, since all four
    // were handed the same array.
    for (float f : three)
        EXPECT_EQ(f, kSentinel);
    for (float f : two)
        EXPECT_EQ(f, kSentinel);
    for (unsigned short i : indices)
        EXPECT_EQ(i, 7);

    // Null text and array arguments on live handles are ignored too.
    ModelPtr model(msHost_CreateModel());
    // An add returns the index of the new record, which goes straight into the matching At lookup
    // to get the handle.
    msMesh* mesh = msModel_GetMeshAt(model.get(), msModel_AddMesh(model.get()));
    msMesh_SetName(mesh, "kept");
    // Null text must leave the old name in place, not clear it; the read-back of "kept" below
    // shows the difference.
    msMesh_SetName(mesh, nullptr);
    // The size is positive here, so the null buffer itself has to stop the write.
    msMesh_GetName(mesh, nullptr, 32);
    msVertex* vertex = msMesh_GetVertexAt(mesh, msMesh_AddVertex(mesh));
    msVertex_SetVertex(vertex, nullptr);
    msVertex_GetVertex(vertex, nullptr);
    // The model holds a named mesh at this point, so -1 comes from the null search text and not
    // from an empty model.
    EXPECT_EQ(msModel_FindMeshByName(model.get(), nullptr), -1);
    msMesh_GetName(mesh, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "kept");
}

// Every buffer is filled with something other than the expected value first. A getter that wrote
// nothing would therefore fail here instead of passing by luck.
TEST(ModelLibrary, NewRecordsStartCleared) {
    ModelPtr model(msHost_CreateModel());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(msModel_GetMeshCount(model.get()), 0);
    EXPECT_EQ(msModel_GetBoneCount(model.get()), 0);

    EXPECT_EQ(msModel_AddMesh(model.get()), 0);
    EXPECT_EQ(msModel_AddMesh(model.get()), 1);
    // Reads the second mesh, index 1, so a default that is right only for the first record would
    // be noticed.
    msMesh* mesh = msModel_GetMeshAt(model.get(), 1);
    char text[64] = "garbage";
    msMesh_GetName(mesh, text, sizeof text);
    EXPECT_STREQ(text, "");
    // The name getter has just left an empty string in the buffer; without the refill the comment
    // check would pass even if nothing were written.
    std::strcpy(text, "garbage");
    msMesh_GetComment(mesh, text, sizeof text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(msMesh_GetFlags(mesh), 0);

    EXPECT_EQ(msMesh_AddVertex(mesh), 0);
    float position[3] = {kSentinel, kSentinel, kSentinel};
    msVertex_GetVertex(msMesh_GetVertexAt(mesh, 0), position);
    for (float f : position)
        EXPECT_EQ(f, 0.0f);
    // An unset bone index is -1, because 0 is the index of a real first bone. This differs from
    // the 0 that a null vertex handle gives.
    EXPECT_EQ(msVertex_GetBoneIndex(msMesh_GetVertexAt(mesh, 0)), -1);
    // The extended record has no add call of its own: one msMesh_AddVertex makes both kinds of
    // handle available under the same index.
    msVertexEx* ex = msMesh_GetVertexExAt(mesh, 0);
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(msVertexEx_GetBoneIndices(ex, slot), -1);
        EXPECT_EQ(msVertexEx_GetBoneWeights(ex, slot), 0);
    }

    EXPECT_EQ(msMesh_AddTriangle(mesh), 0);
    unsigned short indices[3] = {9, 9, 9};
    msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, 0), indices);
    for (unsigned short i : indices)
        EXPECT_EQ(i, 0);
    EXPECT_EQ(msTriangle_GetSmoothingGroup(msMesh_GetTriangleAt(mesh, 0)), 0);
    // As with vertices, the single msMesh_AddTriangle above also provides the extended record at
    // index 0.
    msTriangleEx* tex = msMesh_GetTriangleExAt(mesh, 0);
    for (int corner = 0; corner < 3; ++corner) {
        float normal[3] = {kSentinel, kSentinel, kSentinel};
        float uv[2] = {kSentinel, kSentinel};
        msTriangleEx_GetNormal(tex, corner, normal);
        msTriangleEx_GetTexCoord(tex, corner, uv);
        EXPECT_EQ(normal[0], 0.0f);
        EXPECT_EQ(normal[1], 0.0f);
        EXPECT_EQ(normal[2], 0.0f);
        EXPECT_EQ(uv[0], 0.0f);
        EXPECT_EQ(uv[1], 0.0f);
    }

    EXPECT_EQ(msModel_AddBone(model.get()), 0);
    msBone* bone = msModel_GetBoneAt(model.get(), 0);
    std::strcpy(text, "garbage");
    msBone_GetName(bone, text, sizeof text);
    EXPECT_STREQ(text, "");
    std::strcpy(text, "garbage");
    msBone_GetComment(bone, text, sizeof text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(msBone_GetFlags(bone), 0);
    float values[3] = {kSentinel, kSentinel, kSentinel};
    msBone_GetPosition(bone, values);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[2], 0.0f);
    // The position getter left 0 in this element, so it is set again before the rotation getter
    // has to prove that it writes.
    values[0] = kSentinel;
    msBone_GetRotation(bone, values);
    EXPECT_EQ(values[0], 0.0f);
}

// Setters and getters of one text field of a mesh or bone.
struct TextField {
    // Goes into SCOPED_TRACE, so a failure inside the shared loop says which field it belongs to.
    const char* name;
    // The terminator is not counted: a getter needs a buffer of limit + 1 bytes to hand back a
    // full text, 32 for a limit of 31.
    int limit; // characters kept
    // Both pointers take the model, not a mesh or bone, so that one loop can drive either kind of
    // record. The lambdas in the table must stay free of captures to convert to these plain
    // function pointers.
    void (*set)(msModel*, const char*);
    void (*get)(msModel*, char*, int);
};

// Gives null until a mesh has been added. The setters ignore a null handle, so a test must add the
// mesh before it uses a mesh entry of the table.
msMesh* FirstMesh(msModel* m) {
    return msModel_GetMeshAt(m, 0);
}
// Needs a bone in the model first, for the same reason as FirstMesh.
msBone* FirstBone(msModel* m) {
    return msModel_GetBoneAt(m, 0);
}

const TextField kTextFields[] = {
    {"mesh name", 31, [](msModel* m, const char* t) { msMesh_SetName(FirstMesh(m), t); },
     [](msModel* m, char* b, int n) { msMesh_GetName(FirstMesh(m), b, n); }},
    {"mesh comment", 1023, [](msModel* m, const char* t) { msMesh_SetComment(FirstMesh(m), t); },
     [](msModel* m, char* b, int n) { msMesh_GetComment(FirstMesh(m), b, n); }},
    {"bone name", 31, [](msModel* m, const char* t) { msBone_SetName(FirstBone(m), t); },
     [](msModel* m, char* b, int n) { msBone_GetName(FirstBone(m), b, n); }},
    {"bone comment", 1023, [](msModel* m, const char* t) { msBone_SetComment(FirstBone(m), t); },
     [](msModel* m, char* b, int n) { msBone_GetComment(FirstBone(m), b, n); }},
};

// Runs the same four steps on each field: an overlong text, a text of exactly the limit, small
// buffers, and sizes that leave no room at all. Later steps read the text stored by the second
// one.
TEST(ModelLibrary, TextsAreCutToTheirLimitAndGettersRespectTheBuffer) {
    for (const TextField& field : kTextFields) {
        SCOPED_TRACE(field.name);
        ModelPtr model(msHost_CreateModel());
        msModel_AddMesh(model.get());
        msModel_AddBone(model.get());
        const size_t limit = static_cast<size_t>(field.limit);

        std::string text;
        // The running alphabet makes a shifted or wrongly cut text visible. With a limit of 31 the
        // part kept is a to z followed by a to e.
        for (size_t i = 0; i < limit + 40; ++i)
            text += static_cast<char>('a' + i % 26);
        text += "\r\n";
        // Larger than the whole input, which is limit + 42 characters long, so any cut must come
        // from the stored field and not from the buffer.
        std::string out(limit + 100, '#');

        field.set(model.get(), text.c_str());
        field.get(model.get(), out.data(), static_cast<int>(out.size()));
        // Going through c_str() stops at the terminator and drops the '#' filler behind it.
        EXPECT_EQ(std::string(out.c_str()), text.substr(0, limit));

        // Exactly the limit is kept whole; "\r\n" inside is kept.
        const std::string exact = std::string(limit - 2, 'k') + "\r\n";
        // For a limit of 31 this is 29 times 'k' plus the two line-end characters, so cutting one
        // character too early would lose the '\n'.
        field.set(model.get(), exact.c_str());
        field.get(model.get(), out.data(), static_cast<int>(out.size()));
        EXPECT_EQ(std::string(out.c_str()), exact);

        // A small buffer gets size - 1 characters and the terminator, and no
        // byte beyond.
        std::string small(8, '#');
        field.get(model.get(), small.data(), 5);
        // The length 8 has to be given because the literal contains a '\0'; without it the string
        // would end after "kkkk".
        EXPECT_EQ(small, std::string("kkkk\0###", 8));
        // Size 1 leaves room for the terminator only, so the second byte is still the 'k' of the
        // call before.
        field.get(model.get(), small.data(), 1);
        EXPECT_EQ(small[0], '\0');
        EXPECT_EQ(small[1], 'k');
        small.assign(8, '#');
        // With a size of zero or less not even the terminator may be written.
        field.get(model.get(), small.data(), 0);
        field.get(model.get(), small.data(), -3);
        EXPECT_EQ(small, "########");
    }
}

TEST(ModelLibrary, IndicesOutOfRangeGiveNullAndBadSlotsAreIgnored) {
    ModelPtr model(msHost_CreateModel());
    EXPECT_EQ(msModel_GetMeshAt(model.get(), 0), nullptr);
    msMesh* mesh = msModel_GetMeshAt(model.get(), msModel_AddMesh(model.get()));
    // The mesh list has one entry and the others are empty, so 1 is just past the end for meshes
    // and beyond it for the rest. The last value is the smallest int, written as a subtraction
    // because 2147483648 does not fit an int and the list needs a single type.
    for (int index : {-1, 1, 1 << 30, -2147483647 - 1}) {
        EXPECT_EQ(msModel_GetMeshAt(model.get(), index), nullptr);
        EXPECT_EQ(msModel_GetBoneAt(model.get(), index), nullptr);
        EXPECT_EQ(msMesh_GetVertexAt(mesh, index), nullptr);
        EXPECT_EQ(msMesh_GetVertexExAt(mesh, index), nullptr);
        EXPECT_EQ(msMesh_GetTriangleAt(mesh, index), nullptr);
        EXPECT_EQ(msMesh_GetTriangleExAt(mesh, index), nullptr);
    }
    // With one record in each list, index 1 becomes the off-by-one case for vertices and triangles
    // too.
    msMesh_AddVertex(mesh);
    msMesh_AddTriangle(mesh);
    EXPECT_EQ(msMesh_GetVertexAt(mesh, 1), nullptr);
    EXPECT_EQ(msMesh_GetTriangleAt(mesh, 1), nullptr);

    msVertexEx* vertex = msMesh_GetVertexExAt(mesh, 0);
    msTriangleEx* triangle = msMesh_GetTriangleExAt(mesh, 0);
    const float normal[3] = {1, 2, 3};
    const float uv[2] = {4, 5};
    // Slots run from 0 to 2, so 3 is the first one past the end.
    for (int slot : {-1, 3, 100}) {
        msVertexEx_SetBoneIndices(vertex, slot, 9);
        msVertexEx_SetBoneWeights(vertex, slot, 9);
        // A bad slot reads as 0, while an unset good slot holds -1. The 0 therefore shows that the
        // index was refused, not moved onto a neighbouring slot.
        EXPECT_EQ(msVertexEx_GetBoneIndices(vertex, slot), 0);
        EXPECT_EQ(msVertexEx_GetBoneWeights(vertex, slot), 0);
        msTriangleEx_SetNormal(triangle, slot, normal);
        msTriangleEx_SetTexCoord(triangle, slot, uv);
        float out3[3] = {kSentinel, kSentinel, kSentinel};
        float out2[2] = {kSentinel, kSentinel};
        msTriangleEx_GetNormal(triangle, slot, out3);
        msTriangleEx_GetTexCoord(triangle, slot, out2);
        // Array getters report a bad slot only by leaving the output alone, so callers must fill
        // it beforehand if they need to know.
        EXPECT_EQ(out3[0], kSentinel);
        EXPECT_EQ(out2[1], kSentinel);
    }
    // The good slots were not touched by the bad ones.
    for (int slot = 0; slot < 3; ++slot) {
        // Had a bad slot been clamped or wrapped, one of these would now hold the 9 written above,
        // for example slot 3 landing on slot 0.
        EXPECT_EQ(msVertexEx_GetBoneIndices(vertex, slot), -1);
        EXPECT_EQ(msVertexEx_GetBoneWeights(vertex, slot), 0);
        float out3[3] = {kSentinel, kSentinel, kSentinel};
        msTriangleEx_GetNormal(triangle, slot, out3);
        EXPECT_EQ(out3[0], 0.0f);
    }
}

TEST(ModelLibrary, ValuesComeBackAsSetAndSlotsAreIndependent) {
    ModelPtr model(msHost_CreateModel());
    msMesh* mesh = msModel_GetMeshAt(model.get(), msModel_AddMesh(model.get()));
    msMesh_SetFlags(mesh, 32);
    EXPECT_EQ(msMesh_GetFlags(mesh), 32);
    msVertex* vertex = msMesh_GetVertexAt(mesh, msMesh_AddVertex(mesh));
    // The bone index is kept as the int it was given, not cut to 8 bits.
    for (int bone : {255, -1, 70000, -2147483647 - 1}) {
        // As a byte, 255 and -1 would be the same value, and 70000 does not fit in 16 bits either.
        msVertex_SetBoneIndex(vertex, bone);
        EXPECT_EQ(msVertex_GetBoneIndex(vertex), bone);
    }
    msVertexEx* ex = msMesh_GetVertexExAt(mesh, 0);
    for (int slot = 0; slot < 3; ++slot) {
        // All slots are written before any is read, so a setter that spills into the next slot is
        // caught. Indices 10 to 12 and weights 20 to 22 do not overlap, which also exposes a
        // mix-up of the two arrays.
        msVertexEx_SetBoneIndices(ex, slot, 10 + slot);
        msVertexEx_SetBoneWeights(ex, slot, 20 + slot);
    }
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(msVertexEx_GetBoneIndices(ex, slot), 10 + slot);
        EXPECT_EQ(msVertexEx_GetBoneWeights(ex, slot), 20 + slot);
    }
    msTriangle* triangle = msMesh_GetTriangleAt(mesh, msMesh_AddTriangle(mesh));
    // The mesh has a single vertex, so 65535 and 40000 refer to none: the setter stores indices
    // without checking them against the vertex count.
    const unsigned short indices[3] = {0, 65535, 40000};
    msTriangle_SetVertexIndices(triangle, indices);
    unsigned short back[3] = {};
    msTriangle_GetVertexIndices(triangle, back);
    EXPECT_EQ(back[1], 65535);
    EXPECT_EQ(back[2], 40000);
    msTriangleEx* tex = msMesh_GetTriangleExAt(mesh, 0);
    for (int corner = 0; corner < 3; ++corner) {
        const float normal[3] = {static_cast<float>(corner), 2, 3};
        // The values 0, 0.5 and 1 are exact in binary, so they can be compared for equality below.
        const float uv[2] = {0.5f * static_cast<float>(corner), -1};
        msTriangleEx_SetNormal(tex, corner, normal);
        msTriangleEx_SetTexCoord(tex, corner, uv);
    }
    for (int corner = 0; corner < 3; ++corner) {
        float normal[3] = {};
        float uv[2] = {};
        msTriangleEx_GetNormal(tex, corner, normal);
        msTriangleEx_GetTexCoord(tex, corner, uv);
        EXPECT_EQ(normal[0], static_cast<float>(corner));
        EXPECT_EQ(uv[0], 0.5f * static_cast<float>(corner));
    }
}

TEST(ModelLibrary, FindMeshByNameMatchesTheStoredNameExactly) {
    ModelPtr model(msHost_CreateModel());
    // "body" and "Body" differ only in case. The last name has 33 characters, two more than a mesh
    // name keeps.
    const char* names[] = {"body", "~01_00", "Body", "a23456789012345678901234567890123"};
    for (const char* name : names)
        msMesh_SetName(msModel_GetMeshAt(model.get(), msModel_AddMesh(model.get())), name);
    EXPECT_EQ(msModel_FindMeshByName(model.get(), "body"), 0);
    EXPECT_EQ(msModel_FindMeshByName(model.get(), "~01_00"), 1);
    EXPECT_EQ(msModel_FindMeshByName(model.get(), "Body"), 2);
    // A prefix of a stored name is no match.
    EXPECT_EQ(msModel_FindMeshByName(model.get(), "bod"), -1);
    EXPECT_EQ(msModel_FindMeshByName(model.get(), ""), -1);
    // The long name was stored cut: only the cut form is found.
    EXPECT_EQ(msModel_FindMeshByName(model.get(), "a234567890123456789012345678901"), 3);
    // The search text is not cut before the comparison, so the full 33 characters miss the 31 that
    // were stored. Code that looks up long names must cut them itself.
    EXPECT_EQ(msModel_FindMeshByName(model.get(), names[3]), -1);
}

// Takes one handle of each kind, grows all the lists far beyond their first size, then checks the
// addresses and the contents behind them. Storage that moves its records when it grows would break
// both.
TEST(ModelLibrary, HandlesStayValidWhileMoreAreAdded) {
    ModelPtr model(msHost_CreateModel());
    msMesh* first = msModel_GetMeshAt(model.get(), msModel_AddMesh(model.get()));
    msBone* bone = msModel_GetBoneAt(model.get(), msModel_AddBone(model.get()));
    msMesh_SetName(first, "first");
    msBone_SetName(bone, "root");
    msVertex* vertex = msMesh_GetVertexAt(first, msMesh_AddVertex(first));
    msTriangle* triangle = msMesh_GetTriangleAt(first, msMesh_AddTriangle(first));
    const float position[3] = {1, 2, 3};
    msVertex_SetVertex(vertex, position);
    msTriangle_SetSmoothingGroup(triangle, 7);

    // Starts at 1 because record 0 exists already, so i is also the index each add must return.
    // ASSERT stops at the first mismatch instead of reporting thousands. The count goes well
    // beyond the 65536 vertices that unsigned short indices can address.
    for (int i = 1; i < 200000; ++i) {
        ASSERT_EQ(msMesh_AddVertex(first), i);
        ASSERT_EQ(msMesh_AddTriangle(first), i);
    }
    for (int i = 1; i < 2000; ++i) {
        ASSERT_EQ(msModel_AddMesh(model.get()), i);
        ASSERT_EQ(msModel_AddBone(model.get()), i);
    }
    EXPECT_EQ(msMesh_GetVertexCount(first), 200000);
    EXPECT_EQ(msMesh_GetTriangleCount(first), 200000);
    EXPECT_EQ(msModel_GetMeshAt(model.get(), 0), first);
    EXPECT_EQ(msModel_GetBoneAt(model.get(), 0), bone);
    EXPECT_EQ(msMesh_GetVertexAt(first, 0), vertex);
    EXPECT_EQ(msMesh_GetTriangleAt(first, 0), triangle);
    float back[3] = {};
    // Reads through the old handle, since an equal address alone would not show that the data
    // survived.
    msVertex_GetVertex(vertex, back);
    EXPECT_EQ(back[2], 3.0f);
    EXPECT_EQ(msTriangle_GetSmoothingGroup(triangle), 7);
    char name[32] = "";
    msMesh_GetName(first, name, sizeof name);
    EXPECT_STREQ(name, "first");
}

TEST(ModelLibrary, CopiesAreDeepAndIndependent) {
    ModelPtr model(msHost_CreateModel());
    msMesh* mesh = msModel_GetMeshAt(model.get(), msModel_AddMesh(model.get()));
    msMesh_SetName(mesh, "body");
    msMesh_AddVertex(mesh);
    msModel_AddBone(model.get());

    ModelPtr copy(msHost_CopyModel(model.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), model.get());
    EXPECT_EQ(msHost_IsLive(copy.get()), 1);
    msMesh* copyMesh = msModel_GetMeshAt(copy.get(), 0);
    // Different addresses come first: if the meshes were shared, every change below would reach
    // the original as well.
    EXPECT_NE(copyMesh, mesh);
    msMesh_SetName(copyMesh, "changed");
    msMesh_AddVertex(copyMesh);
    // The copied vertex started with -1; the original must still read -1 after this.
    msVertex_SetBoneIndex(msMesh_GetVertexAt(copyMesh, 0), 4);
    msModel_AddMesh(copy.get());
    msModel_AddBone(copy.get());

    char name[32] = "";
    msMesh_GetName(mesh, name, sizeof name);
    EXPECT_STREQ(name, "body");
    EXPECT_EQ(msModel_GetMeshCount(model.get()), 1);
    EXPECT_EQ(msModel_GetBoneCount(model.get()), 1);
    EXPECT_EQ(msMesh_GetVertexCount(mesh), 1);
    EXPECT_EQ(msVertex_GetBoneIndex(msMesh_GetVertexAt(mesh, 0)), -1);

    // The copy outlives its original.
    model.reset();
    // Two vertices: the one copied from the original and the one added to the copy afterwards.
    EXPECT_EQ(msMesh_GetVertexCount(msModel_GetMeshAt(copy.get(), 0)), 2);

    EXPECT_EQ(msHost_CopyModel(nullptr), nullptr);
    // Held as a raw pointer because the handle is used again after the model is freed.
    msModel* dead = msHost_CreateModel();
    msHost_FreeModel(dead);
    EXPECT_EQ(msHost_CopyModel(dead), nullptr);
}

TEST(ModelLibrary, RegistryTracksLiveModelsAndCountsEveryDestroy) {
    // The counters are shared with whatever ran earlier in the process, so the checks compare
    // against these starting values, not against zero.
    const int liveBefore = msHost_LiveModelCount();
    const int destroysBefore = msHost_DestroyCallCount();

    msModel* a = msHost_CreateModel();
    msModel* b = msHost_CreateModel();
    EXPECT_EQ(msHost_IsLive(a), 1);
    EXPECT_EQ(msHost_LiveModelCount(), liveBefore + 2);

    msModel_Destroy(a);
    EXPECT_EQ(msHost_IsLive(a), 0);
    EXPECT_EQ(msHost_DestroyCallCount(), destroysBefore + 1);
    // A second destroy of the same handle, and a null one, are ignored but
    // counted.
    msModel_Destroy(a);
    msModel_Destroy(nullptr);
    // One real destroy, one repeated and one null make three calls, but only the first lowered the
    // live count, which still includes b.
    EXPECT_EQ(msHost_DestroyCallCount(), destroysBefore + 3);
    EXPECT_EQ(msHost_LiveModelCount(), liveBefore + 1);

    // Freeing is the host's own release: not counted, and idempotent.
    msHost_FreeModel(b);
    msHost_FreeModel(b);
    msHost_FreeModel(nullptr);
    EXPECT_EQ(msHost_IsLive(b), 0);
    EXPECT_EQ(msHost_IsLive(nullptr), 0);
    EXPECT_EQ(msHost_DestroyCallCount(), destroysBefore + 3);
    // Both models are gone, a by destroy and b by free, and the repeated calls did not push the
    // count below its start.
    EXPECT_EQ(msHost_LiveModelCount(), liveBefore);
}

} // namespace
