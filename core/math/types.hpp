// The engine's names for the maths library's vectors, matrices and rotations. Code outside this
// header names these aliases only, so the library behind them can change in one place.
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat2x2.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace tesmo {

template <class T>
using Vector2T = glm::vec<2, T, glm::defaultp>;
template <class T>
using Vector3T = glm::vec<3, T, glm::defaultp>;
template <class T>
using Vector4T = glm::vec<4, T, glm::defaultp>;

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Vector4 = glm::vec4;
using Matrix2 = glm::mat2;
using Matrix3 = glm::mat3;
using Matrix4 = glm::mat4;
using UnitQuaternion = glm::quat;
// Integer grid positions and sizes: chunk and tile coordinates, texel counts.
using IVector2 = Vector2T<int32_t>;
using UVector2 = Vector2T<uint32_t>;
using I16Vector2 = Vector2T<int16_t>;

}  // namespace tesmo
