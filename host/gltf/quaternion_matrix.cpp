/*
 * Stateless arithmetic on quaternions, stored x, y, z, w, and on 4x4 matrices, whose element at
 * row and col is at col * 4 + row. Only Normalised and RotationOf deal with degenerate input; the
 * other functions take their arguments as they are.
 */
#include "quaternion_matrix.h"

#include <cmath>
#include <cstring>

namespace gmdc_gltf {

Quaternion Normalised(const Quaternion& q) {
    const double n =
        std::sqrt(q.v[0] * q.v[0] + q.v[1] * q.v[1] + q.v[2] * q.v[2] + q.v[3] * q.v[3]);
    Quaternion out;
    // Written as !(n > 0) so that a NaN length is caught too, which n <= 0 would let through. An
    // infinite length could not be divided by either, and also gives the identity.
    if (!(n > 0) || !std::isfinite(n))
        return out;
    for (int i = 0; i < 4; ++i)
        out.v[i] = q.v[i] / n;
    return out;
}

// The inverse rotation, provided q has unit length.
Quaternion Conjugate(const Quaternion& q) {
    Quaternion out;
    out.v[0] = -q.v[0];
    out.v[1] = -q.v[1];
    out.v[2] = -q.v[2];
    out.v[3] = q.v[3];
    return out;
}

// Order matters: the product turns by b first and then by a.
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

// Expands q into its rotation matrix, which is a pure rotation only for a unit q, so callers
// normalise first. The result is built in v, so in and out may be the same array.
void Rotate(const Quaternion& q, const double in[3], double out[3]) {
    const double x = q.v[0], y = q.v[1], z = q.v[2], w = q.v[3];
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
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

// Applies b first, then a, so a world matrix is Multiply(parent, local).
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

Quaternion RotationOf(const Matrix& m) {
    double r[3][3];
    // Dividing each column by its length takes the scale out: (0, 2, 0) becomes (0, 1, 0). A
    // column of zero or non-finite length is replaced by its own axis.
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
    // Each branch divides by a component known to be large. A half turn about x has the diagonal
    // 1, -1, -1 and the trace -1: the first formula would divide by 0, while the second has s = 4
    // and gives x = 1 and the rest 0.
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
    q = Normalised(q);
    // q and -q are the same rotation; the one with w not negative is returned.
    if (q.v[3] < 0)
        for (double& c : q.v)
            c = -c;
    return q;
}

} // namespace gmdc_gltf
