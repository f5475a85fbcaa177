// What the renderer reads of the nodes that light a scene or capture it. The light kinds answer
// NodeInterface::light_properties and reflection probes NodeInterface::reflection_probe_properties
// with these copies of their fields; every other kind answers none. The renderer reaches lights
// and probes only this way, so it never needs the kinds' own types.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "core/color.hpp"
#include "core/math/types.hpp"
#include "core/visitor/error.hpp"
#include "scene/rendering_options.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

// Where the three cascades end, nearest first. The alternative's position is its stored "Id".
namespace frustum_split {
// Far planes as distances from the camera; a cascade beyond the camera's own far plane is
// discarded.
struct Absolute {
  std::array<float, 3> far_planes{};
  friend bool operator==(const Absolute&, const Absolute&) = default;
};
// Far planes as fractions in [0, 1] of the camera frustum's depth.
struct Relative {
  std::array<float, 3> fractions{};
  friend bool operator==(const Relative&, const Relative&) = default;
};
}  // namespace frustum_split

using FrustumSplitOptions = std::variant<frustum_split::Absolute, frustum_split::Relative>;

// The cascaded shadow options a directional light holds.
struct CsmOptions {
  FrustumSplitOptions split_options = frustum_split::Absolute{{5.0f, 25.0f, 64.0f}};
  float shadow_bias = 0.00025f;

  friend bool operator==(const CsmOptions&, const CsmOptions&) = default;
  VisitResult visit(std::string_view name, Visitor& visitor);
};

struct SpotLightProperties {
  float hotspot_cone_angle = 0.0f;  // full angle, radians
  float falloff_angle_delta = 0.0f;
  float shadow_bias = 0.0f;
  float distance = 0.0f;
  std::optional<TextureResource> cookie_texture;

  // The cone the light reaches at all: the hotspot and the falloff around it.
  float full_cone_angle() const { return hotspot_cone_angle + falloff_angle_delta; }
};

struct PointLightProperties {
  float shadow_bias = 0.0f;
  float radius = 0.0f;
};

struct DirectionalLightProperties {
  CsmOptions csm_options;
};

using LightKindProperties = std::variant<SpotLightProperties, PointLightProperties, DirectionalLightProperties>;

// A light's common part and what its kind adds.
struct LightProperties {
  Color color;
  Vector3 scatter{0.03f};
  bool scatter_enabled = true;
  float intensity = 1.0f;
  LightKindProperties kind;
};

struct ReflectionProbeProperties {
  Vector3 rendering_position{0.0f};  // added to the node's global position, unrotated
  uint64_t resolution = 512;         // cube edge in pixels
  float z_near = 0.001f;
  float z_far = 128.0f;
  Color ambient_lighting_color{120, 120, 120, 255};
  EnvironmentLightingSource environment_lighting_source = EnvironmentLightingSource::SkyBox;
  TextureResource render_target;  // the cube the faces are drawn into
  bool updated = false;           // captured since the last capture was scheduled
};

}  // namespace tesmo
