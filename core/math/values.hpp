// Small maths records that engine records embed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tesmo {

// The three vertex indices of one triangle of a mesh.
struct TriangleDefinition {
  std::array<uint32_t, 3> indices{};

  constexpr TriangleDefinition() = default;
  constexpr TriangleDefinition(uint32_t a, uint32_t b, uint32_t c) : indices{a, b, c} {}

  constexpr uint32_t operator[](size_t i) const { return indices[i]; }
  constexpr uint32_t& operator[](size_t i) { return indices[i]; }
  friend constexpr bool operator==(const TriangleDefinition&, const TriangleDefinition&) = default;
};

// An angle with the target it turns toward and the speed it turns at, edited through reflection.
struct SmoothAngle {
  float angle = 0.0f;
  float target = 0.0f;
  float speed = 0.0f;

  friend constexpr bool operator==(const SmoothAngle&, const SmoothAngle&) = default;
};

}  // namespace tesmo
