#include "sample_container.h"

#include <string>

#include "container_builder.h"

namespace gmdc_example {
namespace {

using gmdc_test::Bytes4;
using gmdc_test::ContainerPlan;
using gmdc_test::GroupPlan;
using gmdc_test::JointItem;
using gmdc_test::Vec2;
using gmdc_test::Vec3;

// Everything is laid out in the host's axes (y up) and stored in the file's.
Vec3 ToFile(const Vec3& host) {
    return {-host[0], host[2], host[1]};
}

// The unit circle in eight steps, written out so the bytes never depend on a
// maths library.
constexpr float kHalfRoot2 = 0.70710677f;
constexpr float kCircle[8][2] = {
    {1, 0},  {kHalfRoot2, kHalfRoot2},   {0, 1},  {-kHalfRoot2, kHalfRoot2},
    {-1, 0}, {-kHalfRoot2, -kHalfRoot2}, {0, -1}, {kHalfRoot2, -kHalfRoot2}};
constexpr int kSegments = 8;

struct JointPlace {
    float x, y, z; // rest position in model space
    float qz, qw;  // rotation about the model's z axis
    float qx;      // rotation about the model's x axis (feet)
};

// Rest positions of the standard skeleton, in its joint order.
const JointPlace kSkeleton[65] = {
    {0, 0, 0, 0, 1, 0},                             // auskel
    {0, 1.0f, 0, 0, 1, 0},                          // root_trans
    {0, 1.0f, 0, 0, 1, 0},                          // root_rot
    {0, 1.1f, 0, 0, 1, 0},                          // spine0
    {0, 1.25f, 0, 0, 1, 0},                         // spine1
    {0, 1.4f, 0, 0, 1, 0},                          // spine2
    {0, 1.55f, 0, 0, 1, 0},                         // neck
    {0, 1.65f, 0, 0, 1, 0},                         // head
    {0, 1.8f, 0, 0, 1, 0},                          // joint08
    {-0.05f, 1.5f, 0, 0, 1, 0},                     // r_clavicle
    {-0.18f, 1.48f, 0, -kHalfRoot2, kHalfRoot2, 0}, // r_upperarm
    {-0.3f, 1.48f, 0, -kHalfRoot2, kHalfRoot2, 0},  // r_bicep
    {-0.45f, 1.48f, 0, -kHalfRoot2, kHalfRoot2, 0}, // r_forearm
    {-0.6f, 1.48f, 0, -kHalfRoot2, kHalfRoot2, 0},  // r_wrist
    {-0.7f, 1.48f, 0, -kHalfRoot2, kHalfRoot2, 0},  // r_hand
    {-0.65f, 1.46f, 0.03f, 0, 1, 0},                // r_thumb0
    {-0.68f, 1.45f, 0.05f, 0, 1, 0},                // r_thumb1
    {-0.71f, 1.44f, 0.06f, 0, 1, 0},                // r_thumb2
    {-0.75f, 1.48f, 0.02f, 0, 1, 0},                // r_index0
    {-0.79f, 1.48f, 0.02f, 0, 1, 0},                // r_index1
    {-0.76f, 1.48f, 0, 0, 1, 0},                    // r_mid0
    {-0.8f, 1.48f, 0, 0, 1, 0},                     // r_mid1
    {-0.74f, 1.48f, -0.02f, 0, 1, 0},               // r_pinky0
    {-0.77f, 1.48f, -0.02f, 0, 1, 0},               // r_pinky1
    {0.05f, 1.5f, 0, 0, 1, 0},                      // l_clavicle
    {0.18f, 1.48f, 0, kHalfRoot2, kHalfRoot2, 0},   // l_upperarm
    {0.3f, 1.48f, 0, kHalfRoot2, kHalfRoot2, 0},    // l_bicep
    {0.45f, 1.48f, 0, kHalfRoot2, kHalfRoot2, 0},   // l_forearm
    {0.6f, 1.48f, 0, kHalfRoot2, kHalfRoot2, 0},    // l_wrist
    {0.7f, 1.48f, 0, kHalfRoot2, kHalfRoot2, 0},    // l_hand
    {0.65f, 1.46f, 0.03f, 0, 1, 0},                 // l_thumb0
    {0.68f, 1.45f, 0.05f, 0, 1, 0},                 // l_thumb1
    {0.71f, 1.44f, 0.06f, 0, 1, 0},                 // l_thumb2
    {0.75f, 1.48f, 0.02f, 0, 1, 0},                 // l_index0
    {0.79f, 1.48f, 0.02f, 0, 1, 0},                 // l_index1
    {0.76f, 1.48f, 0, 0, 1, 0},                     // l_mid0
    {0.8f, 1.48f, 0, 0, 1, 0},                      // l_mid1
    {0.74f, 1.48f, -0.02f, 0, 1, 0},                // l_pinky0
    {0.77f, 1.48f, -0.02f, 0, 1, 0},                // l_pinky1
    {0, 1.3f, 0.05f, 0, 1, 0},                      // breathe_trans
    {0, 0.95f, 0, 0, 1, 0},                         // pelvis
    {-0.1f, 0.9f, 0, 0, 1, 0},                      // r_thigh
    {-0.1f, 0.5f, 0, 0, 1, 0},                      // r_calf
    {-0.1f, 0.08f, 0, 0, kHalfRoot2, kHalfRoot2},   // r_foot
    {-0.1f, 0.02f, 0.12f, 0, 1, 0},                 // r_toe
    {0.1f, 0.9f, 0, 0, 1, 0},                       // l_thigh
    {0.1f, 0.5f, 0, 0, 1, 0},                       // l_calf
    {0.1f, 0.08f, 0, 0, kHalfRoot2, kHalfRoot2},    // l_foot
    {0.1f, 0.02f, 0.12f, 0, 1, 0},                  // l_toe
    {0, 0.8f, 0, 0, 1, 0},                          // dress
    {-0.45f, 1.48f, 0, 0, 1, 0},                    // r_longsleeve
    {-0.25f, 1.48f, 0, 0, 1, 0},                    // r_shortsleeve
    {0.45f, 1.48f, 0, 0, 1, 0},                     // l_longsleeve
    {0.25f, 1.48f, 0, 0, 1, 0},                     // l_shortsleeve
    {-0.1f, 0.3f, 0, 0, 1, 0},                      // r_pantsleg
    {-0.1f, 0.7f, 0, 0, 1, 0},                      // r_shorts
    {0.1f, 0.3f, 0, 0, 1, 0},                       // l_pantsleg
    {0.1f, 0.7f, 0, 0, 1, 0},                       // l_shorts
    {0, 1.0f, -0.1f, 0, 1, 0},                      // joint58
    {0, 1.3f, -0.15f, 0, 1, 0},                     // backtarget_surface
    {0, 1.8f, 0, 0, 1, 0},                          // c_hair
    {0, 1.75f, 0.1f, 0, 1, 0},                      // f_hair
    {-0.1f, 1.75f, 0, 0, 1, 0},                     // r_hair
    {0.1f, 1.75f, 0, 0, 1, 0},                      // l_hair
    {0, 1.75f, -0.1f, 0, 1, 0},                     // b_hair
};

// A joint maps a model point v into its frame as R(q) v + t; at rest the
// joint's own position maps to the origin, so t = -R(q) p.
JointItem MakeJoint(const JointPlace& j) {
    const float x = j.qx, y = 0.0f, z = j.qz, w = j.qw;
    const float r[3][3] = {
        {1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * w * z, 2 * x * z + 2 * w * y},
        {2 * x * y + 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * w * x},
        {2 * x * z - 2 * w * y, 2 * y * z + 2 * w * x, 1 - 2 * x * x - 2 * y * y}};
    const float p[3] = {j.x, j.y, j.z};
    float t[3];
    for (int row = 0; row < 3; ++row) {
        t[row] = -(r[row][0] * p[0] + r[row][1] * p[1] + r[row][2] * p[2]);
    }
    // Host (x, y, z, w, tx, ty, tz) is stored as (-x, z, y, w, -tx, tz, ty).
    return {-x, z, y, w, -t[0], t[2], t[1]};
}

// A tube of kSegments around the y axis: ring r at height heights[r] with
// radius radii[r], centred at (cx, cz). Vertex r * kSegments + s. Its
// triangles are counter-clockwise seen from outside, where the normals point,
// whether the rings go up (body, head) or down (hair).
void MakeTube(GroupPlan& g, float cx, float cz, const std::vector<float>& heights,
              const std::vector<float>& radii) {
    const int rings = static_cast<int>(heights.size());
    const bool rising = heights.back() > heights.front();
    for (size_t r = 0; r < heights.size(); ++r) {
        for (int s = 0; s < kSegments; ++s) {
            const float c = kCircle[s][0], d = kCircle[s][1];
            g.positions.push_back(ToFile({cx + radii[r] * c, heights[r], cz + radii[r] * d}));
            g.normals.push_back(ToFile({c, 0, d}));
            g.uvs.push_back(Vec2{static_cast<float>(s) / kSegments,
                                 static_cast<float>(r) / static_cast<float>(rings - 1)});
        }
    }
    for (int r = 0; r + 1 < rings; ++r) {
        for (int s = 0; s < kSegments; ++s) {
            const uint32_t a = static_cast<uint32_t>(r * kSegments + s);
            const uint32_t b = static_cast<uint32_t>(r * kSegments + (s + 1) % kSegments);
            const uint32_t c = a + kSegments, d = b + kSegments;
            if (rising)
                g.faces.insert(g.faces.end(), {a, d, b, a, c, d});
            else
                g.faces.insert(g.faces.end(), {a, b, d, a, d, c});
        }
    }
}

// A tube lying along the x axis (an arm): the same rings turned a quarter.
void MakeArm(GroupPlan& g, const std::vector<float>& xs, float y, float radius) {
    const int rings = static_cast<int>(xs.size());
    for (size_t r = 0; r < xs.size(); ++r) {
        for (int s = 0; s < kSegments; ++s) {
            const float c = kCircle[s][0], d = kCircle[s][1];
            g.positions.push_back(ToFile({xs[r], y + radius * c, radius * d}));
            g.normals.push_back(ToFile({0, c, d}));
            g.uvs.push_back(Vec2{static_cast<float>(s) / kSegments,
                                 static_cast<float>(r) / static_cast<float>(rings - 1)});
        }
    }
    for (int r = 0; r + 1 < rings; ++r) {
        for (int s = 0; s < kSegments; ++s) {
            const uint32_t a = static_cast<uint32_t>(r * kSegments + s);
            const uint32_t b = static_cast<uint32_t>(r * kSegments + (s + 1) % kSegments);
            g.faces.insert(g.faces.end(), {a, b, b + kSegments, a, b + kSegments, a + kSegments});
        }
    }
}

GroupPlan Body() {
    GroupPlan g;
    g.name = "body";
    g.opacity = -1;
    MakeTube(g, 0, 0, {0.95f, 1.05f, 1.15f, 1.25f, 1.35f, 1.45f},
             {0.16f, 0.15f, 0.15f, 0.17f, 0.18f, 0.14f});
    // Two bones a vertex: spine0 fading into spine2 with height.
    g.weightsPerVertex = 2;
    g.boneMap = {3, 5};
    const float lower[6] = {1.0f, 0.8f, 0.6f, 0.4f, 0.2f, 0.0f};
    for (int r = 0; r < 6; ++r) {
        for (int s = 0; s < kSegments; ++s) {
            g.boneBytes.push_back(Bytes4{0, 1, 0xFF, 0xFF});
            g.weights.push_back(lower[r]);
            g.weights.push_back(1.0f - lower[r]);
        }
    }
    return g;
}

// The head: one bone, a tangent array and two morphs. Morph 0 ("smile")
// widens the lower front; morph 1 ("blink") lowers the upper front; each
// moves only the vertices its map marks.
GroupPlan Head() {
    GroupPlan g;
    g.name = "head";
    g.opacity = 255;
    MakeTube(g, 0, 0, {1.55f, 1.6f, 1.68f, 1.76f, 1.82f}, {0.05f, 0.09f, 0.1f, 0.09f, 0.04f});
    g.weightsPerVertex = 1;
    g.boneMap = {7};
    const size_t n = g.positions.size();
    for (size_t v = 0; v < n; ++v) {
        g.boneBytes.push_back(Bytes4{0, 0xFF, 0xFF, 0xFF});
        g.weights.push_back(1.0f);
        const int s = static_cast<int>(v % kSegments);
        g.tangents.push_back(ToFile({-kCircle[s][1], 0, kCircle[s][0]}));
    }
    std::vector<Vec3> smile(n, Vec3{0, 0, 0}), blink(n, Vec3{0, 0, 0});
    std::vector<Vec3> smileNormals(n, Vec3{0, 0, 0}), blinkNormals(n, Vec3{0, 0, 0});
    g.morphMap.assign(n, 0);
    for (size_t v = 0; v < n; ++v) {
        const int r = static_cast<int>(v / kSegments);
        const int s = static_cast<int>(v % kSegments);
        const bool front = s >= 1 && s <= 3; // +z side
        if (front && r == 1) {
            smile[v] = ToFile({kCircle[s][0] * 0.02f, 0.005f, 0.01f});
            smileNormals[v] = ToFile({0, 0.125f, 0});
            g.morphMap[v] |= 0x01u;
        }
        if (front && r == 3) {
            blink[v] = ToFile({0, -0.01f, 0.002f});
            blinkNormals[v] = ToFile({0, -0.25f, 0});
            g.morphMap[v] |= 0x0200u;
        }
    }
    g.morphDeltas = {smile, blink};
    g.morphNormalDeltas = {smileNormals, blinkNormals};
    return g;
}

// The left arm: three bones a vertex (upper arm, forearm, wrist).
GroupPlan LeftArm() {
    GroupPlan g;
    g.name = "l_arm";
    MakeArm(g, {0.18f, 0.3f, 0.42f, 0.54f, 0.66f, 0.72f}, 1.48f, 0.04f);
    g.weightsPerVertex = 3;
    g.boneMap = {25, 27, 28};
    const float mix[6][3] = {{1.0f, 0.0f, 0.0f}, {0.7f, 0.3f, 0.0f}, {0.3f, 0.6f, 0.1f},
                             {0.1f, 0.7f, 0.2f}, {0.0f, 0.4f, 0.6f}, {0.0f, 0.0f, 1.0f}};
    for (int r = 0; r < 6; ++r) {
        for (int s = 0; s < kSegments; ++s) {
            g.boneBytes.push_back(Bytes4{0, 1, 2, 0xFF});
            g.weights.insert(g.weights.end(), {mix[r][0], mix[r][1], mix[r][2]});
        }
    }
    return g;
}

GroupPlan Hair() {
    GroupPlan g;
    g.name = "hair_ponytail";
    MakeTube(g, 0, -0.1f, {1.8f, 1.7f, 1.6f}, {0.05f, 0.04f, 0.02f});
    g.weightsPerVertex = 1;
    g.boneMap = {64};
    for (size_t v = 0; v < g.positions.size(); ++v) {
        g.boneBytes.push_back(Bytes4{0, 0xFF, 0xFF, 0xFF});
        g.weights.push_back(1.0f);
    }
    return g;
}

} // namespace

std::vector<uint8_t> MakeSampleContainer() {
    ContainerPlan plan;
    plan.resourceName = "sample_tslocator_gmdc";
    plan.groups = {Body(), Head(), LeftArm(), Hair()};
    for (const JointPlace& j : kSkeleton) {
        plan.joints.push_back(MakeJoint(j));
    }
    plan.morphNamePairs = {{"", ""}, {"smile", "head_smile"}, {"blink", "head_blink"}};
    return gmdc_test::BuildContainer(plan);
}

} // namespace gmdc_example
