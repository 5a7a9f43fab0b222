// The reader's pass over the geometry: one triangle primitive of a mesh node
// read into plain values in host space, without any record. The base mesh
// (positions through the node's or the skin's transform, weights as integer
// percents, normals and texture coordinates at the corners, the comment the
// exporter reads), its morph meshes (gltf_morph_read.cpp), and the values a
// record is compared with, glTF vertex by glTF vertex.
#pragma once

#include "gltf_accessors.h"
#include "gltf_skeleton.h"
#include "host_snapshot.h"
#include "quaternion_matrix.h"
#include "status.h"

#include <tiny_gltf.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gmdc_gltf {

struct Influence {
    int bone;
    double weight;
};

// The three heaviest influences as integer percents summing to 100. Returns
// how many slots were filled (0: bound to no bone); more is set when the
// vertex had more than three.
int Percentages(std::vector<Influence>& list, int bones[3], int weights[3], bool* more);

// A primitive as read, glTF vertex by glTF vertex, in host space: what a
// record's values are compared with.
struct PrimitiveValues {
    size_t vertices = 0;
    std::vector<float> positions, normals, texCoords; // 3, 3, 2 a vertex
    bool hasNormals = false, hasTexCoords = false, mirrored = false;
    std::vector<uint32_t> corners; // as the file gives them
    std::vector<std::vector<Influence>> influences;
    std::vector<float> morphPositions, morphNormals; // 3 a vertex a target
    std::vector<char> moves;                         // a vertex a target
    std::vector<std::string> labels;                 // a target; empty without
};

// What a primitive draws: its positions as stored and the corners of its
// triangles (strips and fans unrolled). A primitive that draws no triangles
// has none, and its mode's name.
struct PrimitiveDrawn {
    AccessorValues positions;
    std::vector<uint32_t> corners;
    bool triangles = false;
    std::string mode; // when it draws none
};

// The drawing of p (what names it in messages), or why it cannot be read:
// an accessor out of range, an index beyond the vertices, more vertices
// than a group holds.
gmdc_host::Result<PrimitiveDrawn> ReadDrawn(const tinygltf::Model& gltf,
                                            const tinygltf::Primitive& p, const std::string& what);

// World matrix times inverse bind matrix of every joint of each skin, each
// skin's computed the first time it is asked for.
class SkinMatrices {
  public:
    gmdc_host::Result<const std::vector<Matrix>*> Of(const tinygltf::Model& gltf,
                                                     const std::vector<Matrix>& world, int skin);

  private:
    std::map<int, std::vector<Matrix>> bySkin_;
};

// Where a primitive sits and what it is called.
struct PrimitiveSource {
    const tinygltf::Model* gltf = nullptr;
    const tinygltf::Node* node = nullptr;
    const tinygltf::Mesh* mesh = nullptr;
    const tinygltf::Primitive* primitive = nullptr;
    std::string name;                          // the mesh's name
    const Matrix* world = nullptr;             // the node's world matrix
    const std::vector<Matrix>* skin = nullptr; // the node's skin matrices when skinned
    const std::map<int, int>* boneOfNode = nullptr;
    int ordinal = 0;       // among the meshes read: its smoothing group less one
    int32_t reference = 0; // its morph reference when it has targets
};

struct PrimitiveRead {
    HostMesh base;
    std::vector<HostMesh> morphs;
    PrimitiveValues values;
    std::vector<std::string> warnings;
    std::string extraTexCoords; // the first texture coordinate set beyond the first
    bool moreThanThree = false; // some vertex had more than three joints
};

// The base mesh and morph meshes of a primitive that draws triangles, or why
// it cannot be read.
gmdc_host::Result<PrimitiveRead> ReadPrimitive(const PrimitiveSource& source,
                                               const PrimitiveDrawn& drawn);

// How each vertex goes into host space: through the node's world matrix, or
// through its weighted joint matrices when skinned; normals by the inverse
// transpose with the determinant's sign, renormalised.
class VertexTransform {
  public:
    // matrices: one a vertex when skinned, else the node's world matrix alone.
    VertexTransform(std::vector<Matrix> matrices, bool skinned);

    // in to host space; false when a component is beyond single precision.
    bool Point(size_t vertex, const double* in, float* out) const;
    void Normal(size_t vertex, const double* in, float* out) const;
    // Whether triangle t's corners turn around (a mirroring transform).
    bool Flipped(const std::vector<uint32_t>& corners, size_t t) const;
    bool AnyMirrored() const;

  private:
    const Matrix& MatrixOf(size_t v) const { return matrices_[skinned_ ? v : 0]; }
    std::vector<Matrix> matrices_;
    std::vector<double> normalMatrices_; // 9 a matrix
    std::vector<char> mirrored_;         // a matrix
    bool skinned_ = false, identity_ = false;
};

// Morph targets of a primitive as copies of its base (gltf_morph_read.cpp):
// a vertex keeps the base's position and normal to the bit where it does not
// move in a target; no vertex moves in more than four.
struct MorphsRead {
    std::vector<HostMesh> morphs;
    std::vector<float> positions, normals; // 3 a vertex a target, in host space
    std::vector<char> moves;               // a vertex a target
    std::vector<std::string> labels;       // the targetNames as given, a target
    std::string warning;                   // vertices in more than four, or empty
};

struct MorphSource {
    const PrimitiveSource* primitive = nullptr;
    const VertexTransform* transform = nullptr;
    const AccessorValues* positions = nullptr; // the base's, as stored
    const AccessorValues* normals = nullptr;   // the base's as stored; null without NORMAL
    const HostMesh* base = nullptr;
    const std::vector<float>* baseNormals = nullptr; // host space, 3 a vertex
    std::string what;                                // names the mesh in messages
};

gmdc_host::Result<MorphsRead> ReadMorphs(const MorphSource& source);

// An accessor's values; with a count other than 0, exactly that many.
gmdc_host::Result<AccessorValues> ReadValues(const tinygltf::Model& gltf, int accessor,
                                             const AccessorRule& rule, size_t count,
                                             const std::string& what);

} // namespace gmdc_gltf
