// Observers: everything one picture of a scene needs to know about the eye that sees it. At the
// start of every scene's frame the enabled cameras and the reflection probes due for a capture
// become a list of observers, six per probe (one per cube face), rendered probes first.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/color.hpp"
#include "core/math/frustum.hpp"
#include "core/math/types.hpp"
#include "core/pool/handle.hpp"
#include "graphics/frame_buffer.hpp"
#include "graphics/types.hpp"
#include "scene/camera.hpp"
#include "scene/render_data.hpp"
#include "scene/rendering_options.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

class Graph;
struct ReflectionProbeProperties;

struct ReflectionProbeData {
  EnvironmentLightingSource environment_lighting_source = EnvironmentLightingSource::SkyBox;
  CubeMapFace cube_map_face = CubeMapFace::PositiveX;
  Color ambient_lighting_color;
};

struct Observer {
  std::optional<ColorGradingLut> color_grading_lut;
  Projection projection;
  Handle<Node> handle;
  std::optional<TextureResource> render_target;
  std::optional<TextureResource> environment_map;
  IRect viewport;
  Frustum frustum;
  Exposure exposure = manual_exposure(1.0f);
  ObserverInfo observer_info;
  std::uint32_t render_mask = UINT32_MAX;
  float hdr_adaptation_speed = 1.0f;
  std::optional<ReflectionProbeData> reflection_probe_data;
  bool color_grading_enabled = false;

  static Observer from_camera(Handle<Node> handle, const Camera& camera, Vector2 frame_size);
  // The observer of one face, or none when the probe has no valid projection (a resolution of 0,
  // or planes that stay equal after they were moved apart).
  static std::optional<Observer> from_probe_face(Handle<Node> handle, const NodeInterface& node,
                                                 const ReflectionProbeProperties& probe, CubeMapFace face);
};

struct ObserversCollection {
  std::vector<Observer> cameras;
  std::vector<Observer> reflection_probes;

  // Marks every probe it lists as captured.
  static ObserversCollection from_scene(Graph& graph, Vector2 frame_size);
};

}  // namespace tesmo
