// The game's skeleton as glTF joints: which bone index a joint name stands
// for, the parent of each game joint, and the small matrix and quaternion
// arithmetic the reader and the writer share (double precision throughout).
#pragma once

#include <array>
#include <string>

namespace gmdc_gltf {

// The game joint a name is (0 to 64), else -1.
int GameJointIndex(const std::string& name);
// The parent game joint of joint (-1 for a root of the game's skeleton).
int GameJointParent(int joint);
// NN of a name "Joint@NNh" as the importer names numbered bones (upper-case
// hexadecimal, at least two digits, at most four), else -1.
int NumberedJointIndex(const std::string& name);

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
