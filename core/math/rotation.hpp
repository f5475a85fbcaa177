// The rotation nearest to a 3x3 matrix that may carry scale or shear.
#pragma once

#include "core/math/types.hpp"

namespace tesmo {

// Refines `initial` towards the rotation closest to `m` (the rotational part of a deformation,
// after Müller et al., "A Robust Method to Extract the Rotational Part of Deformations"): each
// step turns the estimate about the axis that best aligns its columns with those of `m`, until
// that turn is smaller than `epsilon` radians, at most 16 steps. The result is a unit quaternion;
// any scale of `m` is dropped. A matrix whose columns point opposite to the estimate's gives
// almost no turning axis, so the estimate stays (or drifts off by rounding): start from a guess
// near the answer where a half turn can occur.
UnitQuaternion nearest_rotation(const Matrix3& m, float epsilon, const UnitQuaternion& initial);

// A starting guess for nearest_rotation: the quaternion of `m` with its columns normalised (the
// identity when a column has length zero).
UnitQuaternion rough_rotation(const Matrix3& m);

}  // namespace tesmo
