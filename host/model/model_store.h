// The records behind the model library's opaque handles. Meshes, bones,
// vertices and triangles live in deques: appending is amortised O(1), indexing
// is O(1) and a handle (the record's address) stays valid while more records
// are appended. The extended vertex and triangle handles are the same records
// seen through another handle type.
#pragma once

#include "format_limits.h"
#include "host_model.h"

#include <deque>

// Names keep 31 characters and the terminator, comments 1023 and the terminator.
using gmdc::kHostCommentSize;
using gmdc::kHostNameSize;

struct msVertex {
    float position[3] = {0, 0, 0};
    int boneIndex = -1;
    int boneIndices[3] = {-1, -1, -1};
    int boneWeights[3] = {0, 0, 0};
};

struct msTriangle {
    unsigned short vertices[3] = {0, 0, 0};
    int smoothingGroup = 0;
    float normals[3][3] = {};
    float texCoords[3][2] = {};
};

struct msMesh {
    char name[kHostNameSize] = "";
    char comment[kHostCommentSize] = "";
    int flags = 0;
    std::deque<msVertex> vertices;
    std::deque<msTriangle> triangles;
};

struct msBone {
    char name[kHostNameSize] = "";
    char comment[kHostCommentSize] = "";
    int flags = 0;
    float position[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};
};

struct msModel {
    std::deque<msMesh> meshes;
    std::deque<msBone> bones;
};

namespace model_store {

// Copies at most size - 1 characters of text into a fixed buffer of that size
// and terminates it (the cut every name and comment setter makes).
void CopyCut(char* target, int size, const char* text);

// A model made by new that the registry now counts as live; null when memory
// runs out (the model is then freed).
msModel* Register(msModel* model);

} // namespace model_store
