// The quaternion and matrix arithmetic of joint frames that the glTF reader
// and writer share, in double precision throughout.
#pragma once

#include <array>

namespace gmdc_gltf {

struct Quaternion {
    double v[4] = {0, 0, 0, 1}; // x, y, z, w
};

Quaternion Normalised(const Quaternion& q); // the identity for a zero one
Quaternion Conjugate(const Quaternion& q);
Quaternion Product(const Quaternion& a, const Quaternion& b);
void Rotate(const Quaternion& q, const double in[3], double out[3]);

using Matrix = std::array<double, 16>; // column-major

Matrix Identity();
Matrix Multiply(const Matrix& a, const Matrix& b);
// The rotation of a matrix's upper 3x3 with its columns normalised.
Quaternion RotationOf(const Matrix& m);

} // namespace gmdc_gltf
