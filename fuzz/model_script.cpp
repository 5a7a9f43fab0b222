/*
 * Turns a run of input bytes into a model and an output path, so that a fuzzer can reach model
 * states by changing bytes. BuildModel hands the byte source to a Script, which first picks a
 * start (empty, generated or imported) and then applies edits, each chosen by one byte and fed by
 * the bytes after it. All steps draw from the same source in turn, so the order of the reads is
 * the input format: moving one changes what saved inputs build. The script also keeps running
 * totals of vertices and triangles, which the larger edits test against the budgets before they
 * add anything.
 */
#include "model_script.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "comment_keys.h"
#include "fuzz_common.h"
#include "import_driver.h"
#include "model_generator.h"

namespace gmdc_fuzz {
namespace {

// Budgets that keep one input fast while still reaching past every limit the
// exporter checks (200 meshes, 60000 vertices, 255 bone index items).
constexpr int kMaxMeshes = 210;
// AddBone tests this limit. The bulk edit tops up to 256 bones at most, so the bones beyond that
// come from single adds or from the start.
constexpr int kMaxBones = 270;
// This counts the vertices of all meshes together. From an empty start two bulk runs of 65536 fit
// (131072) and a third is refused.
constexpr long kMaxVertices = 140000;
constexpr long kMaxTriangles = 140000;
// Bounds the work when a long input still has bytes left, since an edit can cost as little as a
// few bytes and yet copy a whole mesh.
constexpr int kMaxEdits = 4096;

// The exact rotations the round-trip generator uses too, so a valid joint
// comment survives the trip without rounding.
constexpr float kExactQuaternions[][4] = {
    {0, 0, 0, 1},
    {1, 0, 0, 0},
    {0, 1, 0, 0},
    {0, 0, 1, 0},
    {0.5f, 0.5f, 0.5f, 0.5f},
    {-0.5f, 0.5f, 0.5f, 0.5f},
    {0.5f, -0.5f, 0.5f, -0.5f},
    {0.70710677f, 0, 0, 0.70710677f},
};

// KeyLine picks from this table with a literal modulo of 7, so the table and that number must
// change together.
constexpr const char* kKeys[] = {
    gmdc::kModelNameKey,   gmdc::kOpacityKey,    gmdc::kHasTangentArrayKey, gmdc::kNumSkinWgtsKey,
    gmdc::kMorphRefNumKey, gmdc::kMorphNamesKey, gmdc::kImpQuatDatKey,
};

// Borrows the byte source and the model, which must both outlive it. One object serves one Run:
// Start adds the model's geometry to the totals, so a second Run would count it twice.
class Script {
  public:
    Script(ByteSource& in, msModel* model) : in_(in), model_(model) {}

    ScriptedModel Run() {
        ScriptedModel result;
        result.path = "fuzz.simpe";
        Start(result);
        for (int edit = 0; edit < kMaxEdits && !in_.Empty(); ++edit) {
            // The modulo maps any byte to a value below kEditCount. A change in the number or
            // order of the edits gives the bytes of saved inputs another meaning.
            Apply(static_cast<Edit>(in_.U8() % kEditCount), result);
        }
        return result;
    }

  private:
    void Start(ScriptedModel& result) {
        switch (in_.U8() % 3) {
        case 0:
            result.start = StartKind::Empty;
            break;
        case 1: {
            result.start = StartKind::Generated;
            // Seed and options are read in separate statements, which fixes their order. The low
            // four option bits are independent switches and the high four are ignored: 5 asks for
            // bones and morphs, without the standard skeleton or tangents.
            const uint32_t seed = in_.U32();
            const uint8_t options = in_.U8();
            testing_support::GeneratorOptions generator;
            generator.bones = (options & 1) != 0;
            generator.standardSkeleton = (options & 2) != 0;
            generator.morphs = (options & 4) != 0;
            generator.tangents = (options & 8) != 0;
            testing_support::GenerateModel(model_, seed, generator);
            break;
        }
        default: {
            result.start = StartKind::Imported;
            // The length is clipped to the bytes that are left. A length of 65535 with 100 bytes
            // remaining imports those 100 and leaves nothing for edits.
            const std::vector<uint8_t> container = in_.Bytes(in_.U16());
            // Whatever the import left in the model is the start; its text is
            // the import target's business.
            if (const gmdc::importer::ImportContextPtr context =
                    gmdc::importer::NewImportContext()) {
                gmdc::importer::ImportBytes(*context, container.data(), container.size(), model_,
                                            gmdc::importer::BlendGroups::kCreate);
            }
            break;
        }
        }
        // A generated or imported start may already hold geometry, so the totals begin with it.
        // The start itself is not cut down to the budgets; only later edits are held to them.
        for (int m = 0; m < msModel_GetMeshCount(model_); ++m) {
            msMesh* mesh = msModel_GetMeshAt(model_, m);
            vertices_ += msMesh_GetVertexCount(mesh);
            triangles_ += msMesh_GetTriangleCount(mesh);
        }
    }

    // Values.

    float Coord() {
        // Bytes 0 to 247 give exact eighths from -15.5 to 15.375, with 124 as zero. The last eight
        // values are kept for special cases, so a single byte is enough to reach a NaN or an
        // infinity.
        const uint8_t c = in_.U8();
        switch (c) {
        case 248:
            return std::numeric_limits<float>::quiet_NaN();
        case 249:
            return std::numeric_limits<float>::infinity();
        case 250:
            return -std::numeric_limits<float>::infinity();
        case 251:
            return 1e30f;
        case 252:
            return -0.0f;
        case 253:
            return 1e-40f; // subnormal
        case 254:
            return 70000.0f;
        case 255: {
            // The four bytes become the float's bit pattern, so any value can occur, including
            // NaNs with odd payloads. Such a coordinate uses five input bytes instead of one.
            const uint32_t bits = in_.U32();
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        default:
            return static_cast<float>(static_cast<int>(c) - 124) / 8.0f;
        }
    }

    void Coords(float* out, int count) {
        for (int i = 0; i < count; ++i) {
            out[i] = Coord();
        }
    }

    std::string Token(int maxLength) {
        static const char kChars[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
        static const char kSpecial[] = {' ', '\t', '\r', '\n', '~', ':', '%', '.', '\x80', '\xff'};
        // The length runs from 0 to maxLength inclusive. It comes from one byte, so a maxLength
        // above 255 would not give longer tokens.
        const int length = in_.U8() % (maxLength + 1);
        std::string text;
        for (int i = 0; i < length; ++i) {
            const uint8_t b = in_.U8();
            // kChars holds exactly 64 characters, so the modulo stays clear of its terminator.
            // Bytes from 220 up pick a special character: 225 % 10 is 5, a colon. No choice is a
            // zero byte, so the token survives c_str() whole.
            text += b < 220 ? kChars[b % 64] : kSpecial[b % sizeof kSpecial];
        }
        return text;
    }

    std::string NumberText() {
        char text[64];
        switch (in_.U8() % 8) {
        case 0:
            // The byte is taken as signed, so 200 prints as -56.
            std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<int8_t>(in_.U8())));
            break;
        case 1:
            return "-1";
        case 2:
            return "ffffffff";
        case 3:
            std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(in_.U32()));
            break;
        case 4:
            return "abc";
        case 5:
            // Too large for a 64-bit integer, so a parser of this value has to deal with overflow.
            return "99999999999999999999999";
        case 6:
            std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(in_.U32()));
            break;
        default:
            return "";
        }
        return text;
    }

    std::string JointLine() {
        float q[4];
        // Below 160 each exact rotation is chosen by 20 of the byte values. From 160 up the four
        // numbers are free coordinates, so the rotation need not have unit length or even be
        // finite.
        const uint8_t kind = in_.U8();
        if (kind < 160) {
            std::memcpy(q, kExactQuaternions[kind % 8], sizeof q);
        } else {
            Coords(q, 4);
        }
        float t[3];
        Coords(t, 3);
        char line[512];
        // Raw floats can print very long with some formats; snprintf then cuts the line to fit and
        // still terminates it.
        std::snprintf(line, sizeof line, gmdc::kImpQuatDatFormat, q[0], q[1], q[2], q[3], t[0],
                      t[1], t[2]);
        return line;
    }

    std::string KeyLine() {
        switch (in_.U8() % 11) {
        case 0:
            return std::string("ModelName: ") + Token(140);
        case 1:
            return std::string("Opacity: ") + NumberText();
        case 2:
            return "HasTangentArray:";
        case 3:
            // Bytes below 200 lead to a small count from -2 to 4, on both sides of zero; the
            // others lead to the odd number texts.
            return std::string("NumSkinWgts: ") +
                   (in_.U8() < 200 ? std::to_string(static_cast<int>(in_.U8() % 7) - 2)
                                   : NumberText());
        case 4:
            // The usual range 0 to 7 is the same one Reference favours, so a comment's number and
            // a morph mesh's name often match by chance.
            return std::string("MorphRefNum: ") +
                   (in_.U8() < 200 ? std::to_string(in_.U8() % 8) : NumberText());
        case 5:
            return std::string("MorphNames: ") + Token(140) + " " + Token(140);
        case 6:
            return Token(60);
        case 7:
            return JointLine();
        case 8:
            // A filler line of up to 1275 characters (255 * 5), so that a few of them make a long
            // comment.
            return std::string(static_cast<size_t>(in_.U8()) * 5, 'x');
        case 9:
            return kKeys[in_.U8() % 7];
        default:
            // A long token right after the key, with no blank between.
            return std::string(kKeys[in_.U8() % 7]) + Token(250);
        }
    }

    std::string Comment() {
        std::string comment;
        // Zero to five lines. A token may itself hold a carriage return or line feed, so the
        // finished comment can have more line breaks than this count.
        const int lines = in_.U8() % 6;
        for (int i = 0; i < lines; ++i) {
            comment += KeyLine();
            comment += "\r\n";
        }
        return comment;
    }

    std::string MorphName(int reference, int k) {
        char name[64];
        std::snprintf(name, sizeof name, gmdc::kMorphMeshNameFormat, reference, k);
        return name;
    }

    int Reference() {
        const uint8_t r = in_.U8();
        // Bytes below 200 give 0 to 7, and 200 to 249 give 95 to 104, which crosses from two
        // digits to three. The rest read two more bytes for any 16-bit number.
        return r < 200 ? r % 8 : r < 250 ? 95 + r % 10 : static_cast<int>(in_.U16());
    }

    std::string MeshName() {
        switch (in_.U8() % 4) {
        case 2: {
            // Read into a local first: function arguments may be evaluated in either order, and
            // the reference must come from the bytes before the second number.
            const int reference = Reference();
            return MorphName(reference, in_.U8() % 4);
        }
        case 3:
            return "~" + Token(10);
        default:
            return Token(40);
        }
    }

    std::string BoneComment() {
        // Most values give a plain joint line. From 200 to 229 it is a malformed one, the odd
        // values putting text before the key and the even ones giving three numbers; above that it
        // is a general comment.
        const uint8_t kind = in_.U8();
        if (kind < 200) {
            return JointLine();
        }
        if (kind < 230) {
            // The key not first, or too few numbers.
            return kind & 1 ? " x " + JointLine() : std::string("ImpQuatDat: 1 2 3");
        }
        return Comment();
    }

    // Runs from -20 to 235, so negative weights and weights above 100 both occur.
    int Weight() { return static_cast<int>(in_.U8()) - 20; }
    // Runs from -2 to 253 whatever the number of bones, so an index may name no bone of the model.
    int Bone() { return static_cast<int>(in_.U8()) - 2; }

    // Picks.

    msMesh* PickMesh() {
        // With no mesh the result is null and no byte is read, so the bytes that follow are then
        // taken by the next read instead.
        const int count = msModel_GetMeshCount(model_);
        return count > 0 ? msModel_GetMeshAt(model_, in_.U8() % count) : nullptr;
    }
    msBone* PickBone() {
        const int count = msModel_GetBoneCount(model_);
        // Two bytes are needed here because kMaxBones is above 256 and a single byte could not
        // reach the last bones.
        return count > 0 ? msModel_GetBoneAt(model_, in_.U16() % count) : nullptr;
    }
    int PickIndex(int count) { return count > 0 ? in_.U16() % count : -1; }

    // A corner's vertex index: mostly one the mesh has, now and then one past it.
    unsigned short CornerIndex(int vertexCount) {
        // With 10 vertices, byte 23 gives 3, byte 250 gives 12 and byte 255 gives 65535. With
        // none, whatever byte comes names a vertex the mesh lacks.
        const uint8_t b = in_.U8();
        if (vertexCount > 0 && b < 250) {
            return static_cast<unsigned short>(b % vertexCount);
        }
        return b == 255 ? 65535 : static_cast<unsigned short>(vertexCount + b % 4);
    }

    // Edits.

    msMesh* AddMesh(const std::string& name, const std::string& comment) {
        // The count includes meshes from the start. A caller that goes on to fill the mesh must
        // test for null.
        if (msModel_GetMeshCount(model_) >= kMaxMeshes) {
            return nullptr;
        }
        msMesh* mesh = msModel_GetMeshAt(model_, msModel_AddMesh(model_));
        msMesh_SetName(mesh, name.c_str());
        msMesh_SetComment(mesh, comment.c_str());
        return mesh;
    }

    void AddVertex(msMesh* mesh, const float position[3], int bone, const int bones[3],
                   const int weights[3]) {
        // Does not test the budget, which is left to the callers. The edits add vertices only
        // through here, which keeps vertices_ in step with the model.
        const int index = msMesh_AddVertex(mesh);
        msVertex* vertex = msMesh_GetVertexAt(mesh, index);
        msVertexEx* ex = msMesh_GetVertexExAt(mesh, index);
        msVertex_SetVertex(vertex, position);
        msVertex_SetBoneIndex(vertex, bone);
        for (int slot = 0; slot < 3; ++slot) {
            msVertexEx_SetBoneIndices(ex, slot, bones[slot]);
            msVertexEx_SetBoneWeights(ex, slot, weights[slot]);
        }
        ++vertices_;
    }

    void AddTriangle(msMesh* mesh, const unsigned short corners[3], const float normals[3][3],
                     const float uvs[3][2]) {
        // Like AddVertex, it leaves the budget to its callers and keeps the total. Normals and
        // texture coordinates are stored per corner, not per vertex.
        const int index = msMesh_AddTriangle(mesh);
        msTriangle_SetVertexIndices(msMesh_GetTriangleAt(mesh, index), corners);
        msTriangle_SetSmoothingGroup(msMesh_GetTriangleAt(mesh, index), 1);
        msTriangleEx* ex = msMesh_GetTriangleExAt(mesh, index);
        for (int c = 0; c < 3; ++c) {
            msTriangleEx_SetNormal(ex, c, normals[c]);
            msTriangleEx_SetTexCoord(ex, c, uvs[c]);
        }
        ++triangles_;
    }

    void AddBone(const std::string& name, const float position[3], const std::string& comment) {
        if (msModel_GetBoneCount(model_) >= kMaxBones) {
            return;
        }
        msBone* bone = msModel_GetBoneAt(model_, msModel_AddBone(model_));
        msBone_SetName(bone, name.c_str());
        msBone_SetPosition(bone, position);
        msBone_SetComment(bone, comment.c_str());
    }

    // A morph mesh copied from a base mesh, with some vertices moved; now and
    // then with a triangle or half its vertices missing, or one triangle more.
    void AddMorphCopy() {
        msMesh* base = PickMesh();
        // All parameters are read before the size checks, so a copy refused for its size uses the
        // same bytes as one that is made, and the later edits keep their meaning.
        const int reference = Reference();
        const int k = in_.U8() % 4;
        const uint8_t shape = in_.U8();
        const uint8_t moveSeed = in_.U8();
        const bool linkBase = (in_.U8() & 1) != 0;
        if (base == nullptr) {
            return;
        }
        const int vertexCount = msMesh_GetVertexCount(base);
        const int triangleCount = msMesh_GetTriangleCount(base);
        // Tested before anything changes. The extra 1 leaves room for the added triangle of shapes
        // 245 to 249.
        if (vertices_ + vertexCount > kMaxVertices ||
            triangles_ + triangleCount + 1 > kMaxTriangles) {
            return;
        }
        // The base is linked before the morph mesh is made. If AddMesh then refuses, the base
        // keeps a reference with no mesh from this edit behind it.
        if (linkBase) {
            char comment[gmdc::kHostCommentSize];
            msMesh_GetComment(base, comment, sizeof comment);
            std::string text = comment;
            text += "MorphRefNum: " + std::to_string(reference) + "\r\n";
            msMesh_SetComment(base, text.c_str());
        }
        msMesh* morph = AddMesh(MorphName(reference, k), "MorphNames: up down\r\n");
        if (morph == nullptr) {
            return;
        }
        // From shape 250 up half the vertices are copied but all the triangles, so corners may
        // point past the end: of 10 vertices 5 remain, while a corner can still say 9.
        const int copiedVertices = shape >= 250 ? vertexCount / 2 : vertexCount;
        for (int v = 0; v < copiedVertices; ++v) {
            msVertex* from = msMesh_GetVertexAt(base, v);
            float position[3];
            msVertex_GetVertex(from, position);
            // Every fifth vertex moves, since 37 leaves 2 when divided by 5. With a moveSeed of 1
            // these are vertices 2, 7, 12 and so on.
            if ((v * 37 + moveSeed) % 5 == 0) {
                position[0] += 0.125f;
            }
            const int none[3] = {-1, -1, -1};
            const int zero[3] = {0, 0, 0};
            AddVertex(morph, position, 255, none, zero);
        }
        const int copiedTriangles =
            shape >= 240 && shape < 245 && triangleCount > 0 ? triangleCount - 1 : triangleCount;
        for (int t = 0; t < copiedTriangles; ++t) {
            unsigned short corners[3];
            msTriangle_GetVertexIndices(msMesh_GetTriangleAt(base, t), corners);
            msTriangleEx* ex = msMesh_GetTriangleExAt(base, t);
            float normals[3][3];
            float uvs[3][2];
            for (int c = 0; c < 3; ++c) {
                msTriangleEx_GetNormal(ex, c, normals[c]);
                msTriangleEx_GetTexCoord(ex, c, uvs[c]);
            }
            AddTriangle(morph, corners, normals, uvs);
        }
        if (shape >= 245 && shape < 250) {
            const unsigned short corners[3] = {0, 0, 0};
            const float normals[3][3] = {};
            const float uvs[3][2] = {};
            AddTriangle(morph, corners, normals, uvs);
        }
    }

    void AddManyVertices() {
        // The sizes crowd around 60000 and the 16-bit index limit. They are added to what the mesh
        // holds, so the limits are met exactly only when it was empty.
        static const int kCounts[] = {1000, 20000, 59999, 60000, 60001, 65535, 65536};
        msMesh* mesh = PickMesh();
        const int count = kCounts[in_.U8() % 7];
        const int triangleShape = in_.U8() % 3;
        const int boneCount = msModel_GetBoneCount(model_);
        if (mesh == nullptr || vertices_ + count > kMaxVertices) {
            return;
        }
        const int first = msMesh_GetVertexCount(mesh);
        for (int v = 0; v < count; ++v) {
            // The first two coordinates form a grid 97 wide, so no two vertices of one run
            // coincide. Vertex 100 lies at 0.375, 0.125, 1.125.
            const float position[3] = {static_cast<float>(v % 97) / 8.0f,
                                       static_cast<float>(v / 97) / 8.0f,
                                       static_cast<float>(v % 13) / 8.0f};
            const int bone = boneCount > 0 ? v % boneCount : -1;
            const int bones[3] = {bone, -1, -1};
            const int weights[3] = {bone >= 0 ? 100 : 0, 0, 0};
            AddVertex(mesh, position, bone, bones, weights);
        }
        const int total = first + count;
        // For 20000 vertices the three shapes give no triangles, 6666 separate ones, or 20000
        // overlapping ones that each start one vertex further on.
        const int triangles = triangleShape == 0 ? 0 : triangleShape == 1 ? count / 3 : count;
        // The vertices are already in place here, so a run over the triangle budget still leaves
        // them behind without triangles.
        if (triangles_ + triangles > kMaxTriangles) {
            return;
        }
        const float normals[3][3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        const float uvs[3][2] = {{0, 0}, {1, 0}, {0, 1}};
        for (int t = 0; t < triangles; ++t) {
            const int a = triangleShape == 1 ? first + 3 * t : first + t;
            // The modulo wraps the last overlapping triangles round to the start of the mesh: with
            // 1000 vertices in all, the one starting at 999 uses 999, 0 and 1.
            const unsigned short corners[3] = {static_cast<unsigned short>(a % total),
                                               static_cast<unsigned short>((a + 1) % total),
                                               static_cast<unsigned short>((a + 2) % total)};
            AddTriangle(mesh, corners, normals, uvs);
        }
    }

    void Apply(Edit edit, ScriptedModel& result) {
        switch (edit) {
        case kAddMesh: {
            // The name is held in a local so that its bytes are read before those of the comment;
            // as two arguments their order would be open.
            const std::string name = MeshName();
            AddMesh(name, Comment());
            break;
        }
        case kSetMeshName: {
            msMesh* mesh = PickMesh();
            const std::string name = MeshName();
            msMesh_SetName(mesh, name.c_str());
            break;
        }
        case kSetMeshComment: {
            msMesh* mesh = PickMesh();
            const std::string comment = Comment();
            msMesh_SetComment(mesh, comment.c_str());
            break;
        }
        case kAppendCommentLine: {
            msMesh* mesh = PickMesh();
            const std::string line = KeyLine() + "\r\n";
            // Starts as an empty string, so the join below is still well defined if the call
            // writes nothing.
            char comment[gmdc::kHostCommentSize] = "";
            msMesh_GetComment(mesh, comment, sizeof comment);
            msMesh_SetComment(mesh, (comment + line).c_str());
            break;
        }
        case kAddVertices: {
            msMesh* mesh = PickMesh();
            const int count = in_.U8() % 17;
            // The bytes of each vertex are read even when there is no mesh to take it, so the
            // count byte alone decides how much is used until the budget ends the loop.
            for (int i = 0; i < count && vertices_ < kMaxVertices; ++i) {
                float position[3];
                Coords(position, 3);
                const int bone = Bone();
                int bones[3], weights[3];
                for (int slot = 0; slot < 3; ++slot) {
                    bones[slot] = Bone();
                    weights[slot] = Weight();
                }
                if (mesh != nullptr) {
                    AddVertex(mesh, position, bone, bones, weights);
                }
            }
            break;
        }
        case kAddTriangles: {
            msMesh* mesh = PickMesh();
            const int count = in_.U8() % 17;
            const int vertexCount = msMesh_GetVertexCount(mesh);
            for (int i = 0; i < count && triangles_ < kMaxTriangles; ++i) {
                unsigned short corners[3];
                for (unsigned short& corner : corners) {
                    corner = CornerIndex(vertexCount);
                }
                // One byte sets all three corners, two bits to a field. 0xE4 gives corner 0 the
                // normal (-1, 0, 1) and the coordinates (0.5, 0.75); corner 1 gets (0, 0, 1) and
                // (0.5, 0). The normals are not of unit length in general.
                const uint8_t d = in_.U8();
                float normals[3][3], uvs[3][2];
                for (int c = 0; c < 3; ++c) {
                    normals[c][0] = static_cast<float>((d + c) & 3) - 1.0f;
                    normals[c][1] = static_cast<float>((d >> 2) & 3) - 1.0f;
                    normals[c][2] = 1.0f;
                    uvs[c][0] = static_cast<float>((d >> 4) & 3) / 4.0f;
                    uvs[c][1] = static_cast<float>(((d >> 6) + c) & 3) / 4.0f;
                }
                if (mesh != nullptr) {
                    AddTriangle(mesh, corners, normals, uvs);
                }
            }
            break;
        }
        case kMoveVertex: {
            msMesh* mesh = PickMesh();
            const int v = PickIndex(msMesh_GetVertexCount(mesh));
            float position[3];
            Coords(position, 3);
            msVertex_SetVertex(msMesh_GetVertexAt(mesh, v), position);
            break;
        }
        case kSetCorner: {
            msMesh* mesh = PickMesh();
            msTriangle* triangle =
                msMesh_GetTriangleAt(mesh, PickIndex(msMesh_GetTriangleCount(mesh)));
            const int corner = in_.U8() % 3;
            const unsigned short value = CornerIndex(msMesh_GetVertexCount(mesh));
            // The setter takes all three corners at once, so the present ones are fetched and just
            // one is replaced.
            unsigned short corners[3] = {0, 0, 0};
            msTriangle_GetVertexIndices(triangle, corners);
            corners[corner] = value;
            msTriangle_SetVertexIndices(triangle, corners);
            break;
        }
        case kSetSkin: {
            msMesh* mesh = PickMesh();
            const int v = PickIndex(msMesh_GetVertexCount(mesh));
            const int slot = in_.U8() % 4;
            const int bone = Bone();
            // Read for slot 3 too, where it goes unused, so the edit takes the same number of
            // bytes for every slot.
            const int weight = Weight();
            if (slot == 3) {
                msVertex_SetBoneIndex(msMesh_GetVertexAt(mesh, v), bone);
            } else {
                msVertexEx_SetBoneIndices(msMesh_GetVertexExAt(mesh, v), slot, bone);
                msVertexEx_SetBoneWeights(msMesh_GetVertexExAt(mesh, v), slot, weight);
            }
            break;
        }
        case kAddBone: {
            const std::string name = Token(40);
            float position[3];
            Coords(position, 3);
            AddBone(name, position, BoneComment());
            break;
        }
        case kSetBoneComment: {
            msBone* bone = PickBone();
            const std::string comment = BoneComment();
            msBone_SetComment(bone, comment.c_str());
            break;
        }
        case kMoveBone: {
            msBone* bone = PickBone();
            float position[3];
            Coords(position, 3);
            msBone_SetPosition(bone, position);
            break;
        }
        case kAddMorphCopy:
            AddMorphCopy();
            break;
        case kAddManyVertices:
            AddManyVertices();
            break;
        case kAddManyBones: {
            static const int kCounts[] = {65, 200, 201, 255, 256};
            const int count = kCounts[in_.U8() % 5];
            // Tops the model up to the chosen count: with 60 bones and a target of 65 it adds
            // five, and with more than the target it adds none.
            for (int i = msModel_GetBoneCount(model_); i < count; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, gmdc::kNumberedBoneFormat, i);
                const float position[3] = {static_cast<float>(i % 7), static_cast<float>(i / 7), 0};
                char comment[256];
                // The comment holds the identity rotation and the negated position, so it agrees
                // with where the bone is put. Bone 10 sits at (3, 1, 0) and its comment says -3,
                // -1, 0.
                std::snprintf(comment, sizeof comment, gmdc::kImpQuatDatFormat, 0.0, 0.0, 0.0, 1.0,
                              -static_cast<double>(position[0]), -static_cast<double>(position[1]),
                              0.0);
                AddBone(name, position, comment);
            }
            break;
        }
        case kSetCornerData: {
            msMesh* mesh = PickMesh();
            msTriangleEx* ex =
                msMesh_GetTriangleExAt(mesh, PickIndex(msMesh_GetTriangleCount(mesh)));
            const int corner = in_.U8() % 3;
            float normal[3], uv[2];
            Coords(normal, 3);
            Coords(uv, 2);
            msTriangleEx_SetNormal(ex, corner, normal);
            msTriangleEx_SetTexCoord(ex, corner, uv);
            break;
        }
        case kSetPath: {
            static const char* const kPaths[] = {
                "out.5gd",  "C:\\models\\hair.simpe", "dir/sub/name.with.dots.simpe", "", "noext",
                "trailing/"};
            const uint8_t kind = in_.U8() % 7;
            // The seventh choice builds a path of up to 265 characters: 4 for the directory, 255
            // for the name and 6 for the ending.
            result.path = kind < 6 ? kPaths[kind] : "dir/" + std::string(in_.U8(), 'n') + ".simpe";
            break;
        }
        // The modulo in Run cannot yield this value; the case completes the switch over the
        // enumeration.
        case kEditCount:
            break;
        }
    }

    ByteSource& in_;
    msModel* model_;
    // Totals over all meshes, the start's included. Code that adds geometry without updating them
    // would let the budgets be overrun.
    long vertices_ = 0;
    long triangles_ = 0;
};

} // namespace

uint16_t ByteSource::U16() {
    // Low byte first, in a statement of its own because the operands of an OR may be evaluated in
    // either order. Bytes 0x34, 0x12 give 0x1234.
    const uint16_t low = U8();
    return static_cast<uint16_t>(low | (U8() << 8));
}

uint32_t ByteSource::U32() {
    // The low half comes first here too: bytes 0x78, 0x56, 0x34, 0x12 give 0x12345678. The cast
    // before the shift keeps the high half from reaching a sign bit.
    const uint32_t low = U16();
    return low | (static_cast<uint32_t>(U16()) << 16);
}

std::vector<uint8_t> ByteSource::Bytes(size_t count) {
    // The comparison comes first because the unsigned subtraction would wrap to a huge count if
    // the position were past the end.
    const size_t left = pos_ < size_ ? size_ - pos_ : 0;
    const size_t take = count < left ? count : left;
    // Returns before any pointer is formed from data_, which matters when the source is empty and
    // has no buffer.
    if (take == 0) {
        return {};
    }
    std::vector<uint8_t> bytes(data_ + pos_, data_ + pos_ + take);
    pos_ += take;
    return bytes;
}

// The model is changed in place and stays the caller's; only the path and the kind of start are
// returned. The source is left where the script stopped, with bytes unread if the edit limit ended
// it.
ScriptedModel BuildModel(ByteSource& in, msModel* model) {
    return Script(in, model).Run();
}

} // namespace gmdc_fuzz
