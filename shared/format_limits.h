// The limits the container format and the host fix, defined once for both
// plug-ins: the importer refuses what goes beyond them where it reads the
// data, and the exporter never writes beyond them.
#pragma once

namespace gmdc {

// P1 sections (element data blocks): a count of 200 or more is refused.
constexpr int kMaxP1Sections = 199;
// P2 sections (element reference lists): more than 200 are refused.
constexpr int kMaxP2Sections = 200;
// P3 sections (groups, one base mesh each): more than 200 are refused.
constexpr int kMaxGroups = 200;
// Items of one element reference list: more than 32 are refused.
constexpr int kMaxListItems = 32;
// A group's bone map: a bone byte names one of 256 entries, and a group lists
// at most 255 of them (a count of 256 or more is refused).
constexpr int kBoneMapSize = 256;
constexpr int kMaxBoneMapItems = kBoneMapSize - 1;
// Joints of block A: more than 200 are refused.
constexpr int kMaxJoints = 200;
// A morph map word holds one key byte for each of at most four delta sets, and
// a key byte names one of 256 morph name pairs of block B.
constexpr int kMaxDeltaSets = 4;
constexpr int kMorphKeyCount = 256;
// Skin weights of one vertex: a SkinWeightBlock item holds one to three.
constexpr int kMaxSkinWeights = 3;
// Vertices of all base meshes of one container together.
constexpr int kMaxVertexTotal = 60000;
// A joint mesh section indexes its positions in 16 bits.
constexpr unsigned kMaxJointMeshPositions = 65536;

// Triangles name their vertices by 16-bit index: a mesh has at most this
// many vertices.
constexpr int kMaxMeshVertices = 65536;

// Host text limits: mesh and bone names keep 31 characters, comments 1023.
constexpr int kHostNameSize = 32;
constexpr int kHostCommentSize = 1024;

// Whether text shows the number n in decimal, as a whole number (not part of
// a longer one): the texts that state a limit are checked against it at
// compile time, static_assert(ShowsNumber(text, limit)).
constexpr bool ShowsNumber(const char* text, unsigned long long n) {
    char digits[24] = {};
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (int at = 0; text[at] != '\0'; ++at) {
        const bool startsHere = at == 0 || text[at - 1] < '0' || text[at - 1] > '9';
        int k = 0;
        while (startsHere && k < length && text[at + k] == digits[length - 1 - k]) {
            ++k;
        }
        const char after = k == length ? text[at + k] : '0';
        if (k == length && (after < '0' || after > '9')) {
            return true;
        }
    }
    return false;
}

} // namespace gmdc
