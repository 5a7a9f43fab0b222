/*
 * Looks up skeleton joints by name or number and does the rotation arithmetic for placing them, in
 * double precision. The functions share no mutable state and can be called in any order.
 * Quaternions are stored x, y, z, w. Matrices are column-major and act on column vectors, so in
 * both Product and Multiply the right-hand operand is applied first.
 */
#include "gltf_skeleton.h"

#include "comment_keys.h"

#include <cmath>
#include <cstring>

namespace gmdc_gltf {

namespace {

// Parent of each game joint, by index (the game's own skeleton).
constexpr int kParents[gmdc::kStandardJointCount] = {
    -1, 0,  1,  2,  3,  4,  5,  6,  -1, 5,  9,  10, 11, 12, 13, 14, 15, 16, 14, 18, 14, 20,
    14, 22, 5,  24, 25, 26, 27, 28, 29, 30, 31, 29, 33, 29, 35, 29, 37, 3,  2,  40, 41, 42,
    43, 40, 45, 46, 47, 40, 12, 10, 27, 25, 42, 41, 46, 45, -1, 4,  7,  7,  7,  7,  7,
};

} // namespace

// The match is exact, case included; a name outside the table gives -1.
int GameJointIndex(const std::string& name) {
    for (int i = 0; i < gmdc::kStandardJointCount; ++i)
        if (name == gmdc::kJointNames[i])
            return i;
    return -1;
}

// A joint without a parent and an index out of range both give -1, so the result alone does not
// tell them apart. Joint 9, for example, has parent 5, while joint 8 has none.
int GameJointParent(int joint) {
    return joint >= 0 && joint < gmdc::kStandardJointCount ? kParents[joint] : -1;
}

// Accepts the prefix, two to four uppercase hex digits and a closing 'h': "Joint@1Fh" gives 1 * 16
// + 15 = 31, while "Joint@01Fh" is refused for its needless zero. The result is not checked
// against the game's joint count.
int NumberedJointIndex(const std::string& name) {
    static const char kPrefix[] = "Joint@";
    const size_t prefix = sizeof kPrefix - 1;
    if (name.size() < prefix + 3 || name.compare(0, prefix, kPrefix) != 0 || name.back() != 'h')
        return -1;
    const size_t digits = name.size() - prefix - 1;
    // Four digits keep the value within 65535, so the sum below cannot overflow.
    if (digits > 4)
        return -1;
    int value = 0;
    for (size_t i = prefix; i < name.size() - 1; ++i) {
        const char c = name[i];
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    // The importer writes at least two digits, no more than the number needs.
    if (digits > 2 && name[prefix] == '0')
        return -1;
    return value;
}

// A zero, infinite or NaN length gives a default Quaternion instead of a division by it; the
// negated test is what catches NaN.
Quaternion Normalised(const Quaternion& q) {
    const double n =
        std::sqrt(q.v[0] * q.v[0] + q.v[1] * q.v[1] + q.v[2] * q.v[2] + q.v[3] * q.v[3]);
    Quaternion out;
    if (!(n > 0) || !std::isfinite(n))
        return out;
    for (int i = 0; i < 4; ++i)
        out.v[i] = q.v[i] / n;
    return out;
}

// This is the inverse rotation only when q has unit length.
Quaternion Conjugate(const Quaternion& q) {
    Quaternion out;
    out.v[0] = -q.v[0];
    out.v[1] = -q.v[1];
    out.v[2] = -q.v[2];
    out.v[3] = q.v[3];
    return out;
}

Quaternion Product(const Quaternion& a, const Quaternion& b) {
    const double ax = a.v[0], ay = a.v[1], az = a.v[2], aw = a.v[3];
    const double bx = b.v[0], by = b.v[1], bz = b.v[2], bw = b.v[3];
    Quaternion out;
    out.v[0] = aw * bx + ax * bw + ay * bz - az * by;
    out.v[1] = aw * by - ax * bz + ay * bw + az * bx;
    out.v[2] = aw * bz + ax * by - ay * bx + az * bw;
    out.v[3] = aw * bw - ax * bx - ay * by - az * bz;
    return out;
}

// Expects a unit quaternion, as the matrix built from it is a pure rotation only then. A quarter
// turn about z takes (1, 0, 0) to (0, 1, 0).
void Rotate(const Quaternion& q, const double in[3], double out[3]) {
    const double x = q.v[0], y = q.v[1], z = q.v[2], w = q.v[3];
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    // The result is gathered here first, so in and out may be the same array.
    double v[3];
    for (int row = 0; row < 3; ++row)
        v[row] = r[row][0] * in[0] + r[row][1] * in[1] + r[row][2] * in[2];
    std::memcpy(out, v, sizeof v);
}

Matrix Identity() {
    Matrix m{};
    m[0] = m[5] = m[10] = m[15] = 1.0;
    return m;
}

Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (size_t col = 0; col < 4; ++col)
        for (size_t row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (size_t k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[col * 4 + k];
            out[col * 4 + row] = sum;
        }
    return out;
}

// Scale is removed by dividing each column by its length, and translation is ignored. A column
// with no usable length is replaced by its identity axis.
Quaternion RotationOf(const Matrix& m) {
    double r[3][3];
    for (size_t col = 0; col < 3; ++col) {
        double length = 0.0;
        for (size_t row = 0; row < 3; ++row)
            length += m[col * 4 + row] * m[col * 4 + row];
        length = std::sqrt(length);
        for (size_t row = 0; row < 3; ++row)
            r[row][col] = length > 0 && std::isfinite(length) ? m[col * 4 + row] / length
                                                              : (row == col ? 1.0 : 0.0);
    }
    Quaternion q;
    const double trace = r[0][0] + r[1][1] + r[2][2];
    // Each branch takes the root for a component that is large enough to divide by. A half turn
    // about x has diagonal (1, -1, -1) and trace -1, so the next branch gets s = 4, x = 1 and w =
    // 0.
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        q.v[3] = 0.25 * s;
        q.v[0] = (r[2][1] - r[1][2]) / s;
        q.v[1] = (r[0][2] - r[2][0]) / s;
        q.v[2] = (r[1][0] - r[0][1]) / s;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double s = std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]) * 2;
        q.v[3] = (r[2][1] - r[1][2]) / s;
        q.v[0] = 0.25 * s;
        q.v[1] = (r[0][1] + r[1][0]) / s;
        q.v[2] = (r[0][2] + r[2][0]) / s;
    } else if (r[1][1] > r[2][2]) {
        const double s = std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]) * 2;
        q.v[3] = (r[0][2] - r[2][0]) / s;
        q.v[0] = (r[0][1] + r[1][0]) / s;
        q.v[1] = 0.25 * s;
        q.v[2] = (r[1][2] + r[2][1]) / s;
    } else {
        const double s = std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]) * 2;
        q.v[3] = (r[1][0] - r[0][1]) / s;
        q.v[0] = (r[0][2] + r[2][0]) / s;
        q.v[1] = (r[1][2] + r[2][1]) / s;
        q.v[2] = 0.25 * s;
    }
    // Columns that were not perpendicular can leave the length off 1.
    q = Normalised(q);
    // q and -q are the same rotation; this settles on the one with w not negative.
    if (q.v[3] < 0)
        for (double& c : q.v)
            c = -c;
    return q;
}

} // namespace gmdc_gltf
