/*
 * Builds host models from plain plans, exports them into memory, parses the bytes back and works
 * out from the host model which tangents and joint meshes to expect. A plan goes through
 * BuildModel to ExportToMemory, whose bytes ReadContainer splits into a Container that GroupBlock
 * can search. The oracles read the host model itself, so it must still be alive when they run.
 * RandomModel supplies repeatable plans with awkward values. Problems met while exporting or
 * parsing are added as failures to the running test.
 */
#include "export_test_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "export_context.h"
#include "export_driver.h"
#include "joint_record.h"
#include "model_host.h"

namespace export_test {

// Creates everything through the host's own calls, in the plan's order. Normals and texture
// coordinates are set on triangle corners, not on vertices, so two triangles may give one vertex
// different values. A bone gets only a name, a comment and a position here; its rotation travels
// in the comment, in the form ImpQuatDat writes.
ModelPtr BuildModel(const ModelPlan& plan) {
    ModelPtr model(msHost_CreateModel());
    for (const Mesh& m : plan.meshes) {
        msMesh* mesh = msModel_GetMeshAt(model.get(), msModel_AddMesh(model.get()));
        msMesh_SetName(mesh, m.name.c_str());
        msMesh_SetComment(mesh, m.comment.c_str());
        for (const Vertex& v : m.vertices) {
            const int index = msMesh_AddVertex(mesh);
            msVertex* vertex = msMesh_GetVertexAt(mesh, index);
            msVertex_SetVertex(vertex, v.position.data());
            msVertex_SetBoneIndex(vertex, v.boneIndex);
            msVertexEx* ex = msMesh_GetVertexExAt(mesh, index);
            for (int s = 0; s < 3; ++s) {
                msVertexEx_SetBoneIndices(ex, s, v.boneIndices[static_cast<size_t>(s)]);
                msVertexEx_SetBoneWeights(ex, s, v.boneWeights[static_cast<size_t>(s)]);
            }
        }
        for (const Triangle& t : m.triangles) {
            const int index = msMesh_AddTriangle(mesh);
            unsigned short corners[3] = {t.corners[0], t.corners[1], t.corners[2]};
            msTriangle_SetVertexIndices(msMesh_GetTriangleAt(mesh, index), corners);
            msTriangleEx* ex = msMesh_GetTriangleExAt(mesh, index);
            for (int c = 0; c < 3; ++c) {
                msTriangleEx_SetNormal(ex, c, t.normals[static_cast<size_t>(c)].data());
                msTriangleEx_SetTexCoord(ex, c, t.uvs[static_cast<size_t>(c)].data());
            }
        }
    }
    for (const Bone& b : plan.bones) {
        msBone* bone = msModel_GetBoneAt(model.get(), msModel_AddBone(model.get()));
        msBone_SetName(bone, b.name.c_str());
        msBone_SetComment(bone, b.comment.c_str());
        msBone_SetPosition(bone, b.position.data());
    }
    return model;
}

// Derives each corner's normal and texture coordinate from its vertex number, so a value in the
// output can be traced back: number 2 gives the normal (2, 0.5, -2) and the coordinate (0.5, 0.5).
// Triangles that share a vertex agree on its values. Bone fields keep the defaults of Vertex, and
// an empty triangle list leaves loose vertices.
Mesh SimpleMesh(const std::string& name, const std::string& comment,
                const std::vector<Vec3>& positions,
                const std::vector<std::array<uint16_t, 3>>& triangles) {
    Mesh mesh;
    mesh.name = name;
    mesh.comment = comment;
    for (const Vec3& p : positions) {
        Vertex v;
        v.position = p;
        mesh.vertices.push_back(v);
    }
    for (const auto& corners : triangles) {
        Triangle t;
        t.corners = corners;
        for (size_t c = 0; c < 3; ++c) {
            const float k = static_cast<float>(corners[c]);
            t.normals[c] = {k, 0.5f, -k};
            t.uvs[c] = {k / 4.0f, 1.0f - k / 4.0f};
        }
        mesh.triangles.push_back(t);
    }
    return mesh;
}

// Takes the quaternion as x, y, z, w, followed by the translation. %f prints six decimals, so
// 0.7071068 becomes 0.707107 and what is parsed back can differ slightly from the plan.
std::string ImpQuatDat(const std::array<float, 7>& r) {
    char text[256];
    std::snprintf(text, sizeof text, "ImpQuatDat: %f %f %f %f %f %f %f\r\n", r[0], r[1], r[2], r[3],
                  r[4], r[5], r[6]);
    return text;
}

std::vector<Bone> IdentityBones(int n) {
    std::vector<Bone> bones;
    for (int i = 0; i < n; ++i) {
        Bone bone;
        bone.name = "b" + std::to_string(i);
        bone.comment = ImpQuatDat({0, 0, 0, 1, 0, 0, 0});
        bones.push_back(bone);
    }
    return bones;
}

// Uses a new context for every call. ExportModel returns null on success, which leaves the
// result's text without a value; otherwise the text is copied into the result and the bytes are
// expected to be empty.
ExportResult ExportToMemory(msModel* model, const char* path) {
    const gmdc::exporter::ExportContextPtr context = gmdc::exporter::NewExportContext();
    ExportResult result;
    if (!context) {
        ADD_FAILURE() << "no export context";
        result.text = "no export context";
        return result;
    }
    gmdc::exporter::BufferSink sink;
    const char* text = gmdc::exporter::ExportModel(*context, model, path, sink);
    if (text != nullptr) {
        result.text = text;
    }
    result.bytes.assign(sink.data(), sink.data() + sink.size());
    // Every refusal comes before the first byte.
    EXPECT_TRUE(!result.text || result.bytes.empty())
        << "\"" << *result.text << "\" after " << result.bytes.size() << " bytes";
    return result;
}

float FloatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t BitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Reads little-endian order whatever the machine's own order is: 01 00 FF FF gives 0xFFFF0001.
// Each byte is widened first, since shifting it by 24 as a signed int could overflow. at() throws
// when the offset runs past the data.
uint32_t U32At(const Bytes& data, size_t offset) {
    return static_cast<uint32_t>(data.at(offset)) |
           (static_cast<uint32_t>(data.at(offset + 1)) << 8) |
           (static_cast<uint32_t>(data.at(offset + 2)) << 16) |
           (static_cast<uint32_t>(data.at(offset + 3)) << 24);
}

float F32At(const Bytes& data, size_t offset) {
    return FloatFromBits(U32At(data, offset));
}

Vec3 Vec3Item(const Bytes& data, size_t item) {
    return {F32At(data, 12 * item), F32At(data, 12 * item + 4), F32At(data, 12 * item + 8)};
}

namespace {

// A cursor over the bytes that records the first read past the end.
class Cursor {
  public:
    explicit Cursor(const Bytes& bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    size_t offset() const { return offset_; }
    bool AtEnd() const { return offset_ == bytes_.size(); }
    // Failure is sticky: once a read does not fit, every later one fails too and the offset stays
    // where it was. offset_ never passes the size, so the subtraction cannot wrap, while offset_ +
    // n could overflow for a huge n.
    bool Has(size_t n) {
        if (!ok_ || bytes_.size() - offset_ < n) {
            ok_ = false;
        }
        return ok_;
    }
    uint8_t U8() {
        if (!Has(1)) {
            return 0;
        }
        return bytes_[offset_++];
    }
    uint16_t U16() {
        if (!Has(2)) {
            return 0;
        }
        const uint16_t v = static_cast<uint16_t>(bytes_[offset_] | (bytes_[offset_ + 1] << 8));
        offset_ += 2;
        return v;
    }
    uint32_t U32() {
        if (!Has(4)) {
            return 0;
        }
        const uint32_t v = U32At(bytes_, offset_);
        offset_ += 4;
        return v;
    }
    float F32() { return FloatFromBits(U32()); }
    Bytes Take(size_t n) {
        if (!Has(n)) {
            return {};
        }
        Bytes out(bytes_.begin() + static_cast<long>(offset_),
                  bytes_.begin() + static_cast<long>(offset_ + n));
        offset_ += n;
        return out;
    }
    // Uses the low seven bits of the length byte, so a name has at most 127 characters, the length
    // to which the exporter cuts the resource name.
    std::string Counted() {
        const size_t n = U8() & 0x7F;
        const Bytes text = Take(n);
        return std::string(text.begin(), text.end());
    }
    std::vector<uint16_t> U16List(size_t n) {
        std::vector<uint16_t> out;
        for (size_t i = 0; i < n && ok_; ++i) {
            out.push_back(U16());
        }
        return out;
    }
    MeshSection Mesh() {
        MeshSection mesh;
        mesh.vertexCount = U32();
        // A mesh without vertices is its count word alone; reading an index count here would shift
        // everything after it.
        if (mesh.vertexCount == 0 || !ok_) {
            return mesh;
        }
        mesh.indexCount = U32();
        for (uint32_t i = 0; i < mesh.vertexCount && ok_; ++i) {
            const float x = F32(), y = F32(), z = F32();
            mesh.positions.push_back({x, y, z});
        }
        mesh.indices = U16List(mesh.indexCount);
        return mesh;
    }

  private:
    const Bytes& bytes_;
    size_t offset_ = 0;
    bool ok_ = true;
};

} // namespace

// Walks the parts in the order in which the file stores them and notes where the main ones start.
// The loops over stored counts stop when the cursor fails, so one check at the end covers all the
// reads. Bytes left over are a failure too, so a returned container means that the whole input was
// used.
std::optional<Container> ReadContainer(const Bytes& bytes) {
    Cursor in(bytes);
    Container c;
    c.head = in.Take(67);
    c.resourceName = in.Counted();

    c.p1Offset = in.offset();
    const uint32_t p1 = in.U32();
    for (uint32_t s = 0; s < p1 && in.ok(); ++s) {
        P1Section section;
        section.itemCount = in.U32();
        section.chunkId = in.U32();
        section.setIndex = in.U32();
        section.elementFormat = in.U32();
        section.usageCode = in.U32();
        section.dataLength = in.U32();
        section.data = in.Take(section.dataLength);
        section.extensionCount = in.U32();
        // The entries are skipped and only their count is kept. Widening before the multiplication
        // keeps twice a large count from wrapping at 32 bits.
        in.Take(2 * static_cast<size_t>(section.extensionCount));
        c.p1.push_back(section);
    }

    c.p2Offset = in.offset();
    const uint32_t p2 = in.U32();
    for (uint32_t s = 0; s < p2 && in.ok(); ++s) {
        P2Section section;
        const uint32_t length = in.U32();
        section.items = in.U16List(length);
        section.vertexCount = in.U32();
        section.secondLength = in.U32();
        for (uint32_t& word : section.extension) {
            word = in.U32();
        }
        c.p2.push_back(section);
    }

    c.p3Offset = in.offset();
    const uint32_t p3 = in.U32();
    for (uint32_t s = 0; s < p3 && in.ok(); ++s) {
        P3Section section;
        section.kindWord = in.U32();
        section.linkIndex = in.U32();
        section.name = in.Counted();
        section.faces = in.U16List(in.U32());
        section.opacity = static_cast<int32_t>(in.U32());
        section.boneItems = in.U16List(in.U32());
        c.p3.push_back(section);
    }

    c.p4Offset = in.offset();
    const uint32_t joints = in.U32();
    for (uint32_t j = 0; j < joints && in.ok(); ++j) {
        std::array<float, 7> joint{};
        for (float& f : joint) {
            f = in.F32();
        }
        c.joints.push_back(joint);
    }
    const uint32_t pairs = in.U32();
    for (uint32_t p = 0; p < pairs && in.ok(); ++p) {
        // Read into locals because the order in which function arguments are evaluated is not
        // fixed, and the first name must be read first.
        std::string first = in.Counted();
        std::string second = in.Counted();
        c.morphNames.emplace_back(first, second);
    }
    c.blockC = in.Mesh();

    c.trailingOffset = in.offset();
    const uint32_t sections = in.U32();
    for (uint32_t s = 0; s < sections && in.ok(); ++s) {
        c.jointMeshes.push_back(in.Mesh());
    }
    if (!in.ok()) {
        ADD_FAILURE() << "the container ends early (at " << in.offset() << " of " << bytes.size()
                      << " bytes)";
        return std::nullopt;
    }
    if (!in.AtEnd()) {
        ADD_FAILURE() << (bytes.size() - in.offset()) << " bytes follow the trailing sections";
        return std::nullopt;
    }
    return c;
}

// An element list holds slot numbers into p1, and n picks among those of the wanted kind, starting
// at 0. With the list 8, 9, 10, the kind of block 8 and n = 0, the result is p1[8]. seen grows
// only for slots of that kind, because the earlier conditions cut the test short. The pointer is
// valid only while the container and its p1 stay unchanged.
const P1Section* GroupBlock(const Container& container, size_t group, uint32_t chunkId, int n) {
    if (group >= container.p2.size()) {
        ADD_FAILURE() << "no element list " << group;
        return nullptr;
    }
    int seen = 0;
    for (uint16_t slot : container.p2[group].items) {
        if (slot < container.p1.size() && container.p1[slot].chunkId == chunkId && seen++ == n) {
            return &container.p1[slot];
        }
    }
    ADD_FAILURE() << "list " << group << " names no block " << n << " of kind " << std::hex
                  << chunkId;
    return nullptr;
}

namespace {

// Single-precision vector helpers of the oracles, written out from the maths.
Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 CrossOf(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 Normalized(Vec3 v) {
    const float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is returned as it is, not divided by zero; a NaN length passes the test and
    // spreads to all three parts.
    if (length != 0.0f) {
        v = {v[0] / length, v[1] / length, v[2] / length};
    }
    return v;
}
// Turns host axes into the file's: (1, 2, 3) becomes (-1, 3, 2).
Vec3 ToFile(const Vec3& v) {
    return {-v[0], v[2], v[1]};
}

Vec3 HostPosition(msMesh* mesh, int index) {
    float p[3] = {0, 0, 0};
    msVertex_GetVertex(msMesh_GetVertexAt(mesh, index), p);
    return {p[0], p[1], p[2]};
}

std::array<uint16_t, 3> Corners(msMesh* mesh, int t) {
    unsigned short c[3] = {0, 0, 0};
    msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, t), c);
    return {c[0], c[1], c[2]};
}

// R(q) transposed times v with the rotation both plug-ins share: the oracle
// below checks which corners and positions a joint mesh lists, while the
// rotation itself is checked against quaternion products
// (WriteJointMeshes.CornersLandInTheJointsFrame).
Vec3 InverseRotated(const std::array<float, 7>& q, const Vec3& v) {
    const gmdc::JointRecord joint{q[0], q[1], q[2], q[3], q[4], q[5], q[6]};
    float out[3] = {v[0], v[1], v[2]};
    gmdc::RotateByTransposed(joint, out);
    return {out[0], out[1], out[2]};
}

} // namespace

// For each vertex, sums the unnormalised face normals of the triangles that name it, in file axes,
// and crosses a reference direction with the normalised result. The reference is the vertex's own
// position unless boneDirections supplies one. positions needs an entry for each vertex;
// boneDirections is either empty or long enough for every bone number below 65 in use, as it is
// indexed without a check.
std::vector<Vec3> OracleTangents(msModel* model, int meshIndex, const std::vector<Vec3>& positions,
                                 const std::vector<Vec3>& boneDirections) {
    msMesh* mesh = msModel_GetMeshAt(model, meshIndex);
    const int vertices = msMesh_GetVertexCount(mesh);
    const int triangles = msMesh_GetTriangleCount(mesh);
    std::vector<Vec3> tangents;
    for (int j = 0; j < vertices; ++j) {
        Vec3 sum{0, 0, 0};
        int added = 0;
        for (int t = 0; t < triangles; ++t) {
            const auto c = Corners(mesh, t);
            if (c[0] != j && c[1] != j && c[2] != j) {
                continue;
            }
            const Vec3 p0 = ToFile(HostPosition(mesh, c[0]));
            const Vec3 p1 = ToFile(HostPosition(mesh, c[1]));
            const Vec3 p2 = ToFile(HostPosition(mesh, c[2]));
            const Vec3 n = CrossOf(Sub(p1, p0), Sub(p2, p0));
            sum = {sum[0] + n[0], sum[1] + n[1], sum[2] + n[2]};
            ++added;
        }
        if (added >= 2) {
            const float d = static_cast<float>(added);
            sum = {sum[0] / d, sum[1] / d, sum[2] / d};
        }
        const Vec3 normal = Normalized(sum);
        Vec3 reference = Normalized(positions.at(static_cast<size_t>(j)));
        // Masking to a byte turns -1 into 255, which is not below 65, so a vertex without a bone
        // keeps its position as the reference.
        const unsigned bone =
            static_cast<unsigned>(msVertex_GetBoneIndex(msMesh_GetVertexAt(mesh, j))) & 0xFFu;
        if (!boneDirections.empty() && bone < 65) {
            reference = boneDirections[bone];
        }
        tangents.push_back(Normalized(CrossOf(reference, normal)));
    }
    return tangents;
}

// Returns one section per joint, empty ones included, so section and joint numbers match. A
// triangle belongs to a joint as soon as one corner is bound to it, and then all three corners are
// listed; a triangle across two bones therefore appears in both sections.
std::vector<MeshSection> OracleJointMeshes(msModel* model,
                                           const std::vector<std::array<float, 7>>& joints) {
    std::vector<MeshSection> sections;
    // Every base mesh (a name not beginning with '~'), in model order.
    std::vector<msMesh*> bases;
    for (int i = 0; i < msModel_GetMeshCount(model); ++i) {
        msMesh* mesh = msModel_GetMeshAt(model, i);
        char name[32] = {};
        msMesh_GetName(mesh, name, sizeof name);
        if (name[0] != '~') {
            bases.push_back(mesh);
        }
    }
    for (size_t j = 0; j < joints.size(); ++j) {
        std::array<float, 7> q = joints[j];
        // Negating x, y and z reverses the rotation, and InverseRotated reverses it again, so a
        // corner is turned by the joint's own quaternion before the translation is added. q is a
        // copy; the caller's joints stay as they are.
        q[0] = -q[0];
        q[1] = -q[1];
        q[2] = -q[2];
        std::vector<Vec3> listed;
        std::vector<uint16_t> indices;
        for (msMesh* mesh : bases) {
            const int triangles = msMesh_GetTriangleCount(mesh);
            for (int t = 0; t < triangles; ++t) {
                const auto c = Corners(mesh, t);
                bool passes = false;
                for (size_t k = 0; k < 3; ++k) {
                    const unsigned bone = static_cast<unsigned>(msVertex_GetBoneIndex(
                                              msMesh_GetVertexAt(mesh, c[k]))) &
                                          0xFFu;
                    passes = passes || bone == j;
                }
                if (!passes) {
                    continue;
                }
                for (size_t k = 0; k < 3; ++k) {
                    Vec3 v = InverseRotated(q, ToFile(HostPosition(mesh, c[k])));
                    v = {v[0] + q[4], v[1] + q[5], v[2] + q[6]};
                    // Starts as the next free number and changes only if an equal position is
                    // found, so two triangles sharing an edge give four positions and six indices.
                    // Comparison is by value: 0 and -0 match and the first one stays, while NaN
                    // equals nothing, itself included, so such a corner gets a new entry each
                    // time.
                    size_t found = listed.size();
                    for (size_t e = 0; e < listed.size(); ++e) {
                        if (listed[e][0] == v[0] && listed[e][1] == v[1] && listed[e][2] == v[2]) {
                            found = e;
                            break;
                        }
                    }
                    if (found == listed.size()) {
                        listed.push_back(v);
                    }
                    indices.push_back(static_cast<uint16_t>(found));
                }
            }
        }
        MeshSection section;
        if (!indices.empty()) {
            // The count includes the marker appended below, which no index names: one triangle
            // with distinct corners gives 4 vertices and 3 indices.
            section.vertexCount = static_cast<uint32_t>(listed.size() + 1);
            section.indexCount = static_cast<uint32_t>(indices.size());
            section.positions = listed;
            section.positions.push_back({0, 0, 0}); // the marker vertex
            section.indices = indices;
        }
        sections.push_back(section);
    }
    return sections;
}

// The same seed gives the same plan. Every draw comes from one engine in a fixed order, so adding,
// removing or moving one changes what is drawn after it. The mesh names do not begin with '~', so
// OracleJointMeshes takes every mesh as a base.
ModelPlan RandomModel(uint32_t seed) {
    // The engine's numbers are the same under every standard library; its
    // distributions are not, so the range is taken here.
    std::mt19937 random(seed);
    auto uniform = [&](int low, int high) {
        const uint32_t span = static_cast<uint32_t>(high - low) + 1u;
        return low + static_cast<int>(static_cast<uint32_t>(random()) % span);
    };
    // Values from a small pool, so that positions repeat, with +0 and -0 both
    // present and now and then a NaN.
    const float pool[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 0.25f, 3.0f, -2.5f, 0.1f, 7.75f};
    auto value = [&]() {
        if (uniform(0, 200) == 0) {
            return std::nanf("");
        }
        return pool[uniform(0, 9)];
    };

    ModelPlan plan;
    const int bones = uniform(0, 1) == 0 ? 65 : uniform(1, 12);
    for (int b = 0; b < bones; ++b) {
        Bone bone;
        bone.name = "b" + std::to_string(b);
        const float half = 0.5f;
        // Three unit quaternions: no turn, 120 degrees about the diagonal (1, 1, 1) and 90 degrees
        // about z.
        const std::array<float, 7> quats[] = {{0, 0, 0, 1, 0, 0, 0},
                                              {half, half, half, half, 0, 0, 0},
                                              {0, 0, 0.7071068f, 0.7071068f, 0, 0, 0}};
        std::array<float, 7> record = quats[uniform(0, 2)];
        record[4] = value();
        record[5] = static_cast<float>(uniform(-3, 3));
        record[6] = 0.25f * static_cast<float>(uniform(-8, 8));
        bone.comment = ImpQuatDat(record);
        bone.position = {value(), value(), static_cast<float>(uniform(0, 4))};
        plan.bones.push_back(bone);
    }

    const int meshes = uniform(1, 3);
    for (int m = 0; m < meshes; ++m) {
        Mesh mesh;
        mesh.name = "mesh" + std::to_string(m);
        mesh.comment = "ModelName: group" + std::to_string(m) + "\r\nOpacity: -1\r\n";
        if (uniform(0, 1) == 0) {
            mesh.comment += "HasTangentArray:\r\n";
        }
        mesh.comment += "NumSkinWgts: " + std::to_string(uniform(0, 3)) + "\r\n";
        // At least one vertex is needed, since the triangle corners below are drawn from 0 to
        // vertices - 1.
        const int vertices = uniform(1, 60);
        for (int v = 0; v < vertices; ++v) {
            Vertex vertex;
            vertex.position = {value(), value(), value()};
            // Bone numbers beyond the skeleton and "none" (-1) as well.
            vertex.boneIndex = uniform(0, 5) == 0 ? -1 : uniform(0, bones + 2);
            for (size_t s = 0; s < 3; ++s) {
                // The range goes one past either end: neither -1 nor the bone count itself is the
                // number of a bone in the plan. The weights below can be negative as well.
                vertex.boneIndices[s] = uniform(-1, bones);
                vertex.boneWeights[s] = uniform(-10, 120);
            }
            mesh.vertices.push_back(vertex);
        }
        const int triangles = uniform(0, 120);
        for (int t = 0; t < triangles; ++t) {
            Triangle triangle;
            for (size_t c = 0; c < 3; ++c) {
                // Degenerate triangles that name a vertex twice happen too.
                triangle.corners[c] = static_cast<uint16_t>(uniform(0, vertices - 1));
                triangle.normals[c] = {value(), value(), value()};
                triangle.uvs[c] = {value(), value()};
            }
            mesh.triangles.push_back(triangle);
        }
        plan.meshes.push_back(mesh);
    }
    return plan;
}

} // namespace export_test
