// SceneRenderingOptions: where a scene is drawn, with which clear colour, whether as a
// wireframe, and where its ambient and environment light come from.
#pragma once

#include <cstdint>
#include <optional>

#include "core/color.hpp"
#include "core/reflect/reflect.hpp"
#include "core/visitor/error.hpp"
#include "graphics/pipeline_state.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

class Visitor;
class DebugFormatter;

enum class EnvironmentLightingSource : uint8_t { SkyBox = 0, AmbientColor = 1 };

struct SceneRenderingOptions {
  // None: the scene is drawn into the frame.
  std::optional<TextureResource> render_target;
  // None: the renderer's own clear colour.
  std::optional<Color> clear_color;
  PolygonFillMode polygon_rasterization_mode = PolygonFillMode::Fill;
  // Used only when the environment lighting source is AmbientColor.
  Color ambient_lighting_color{100, 100, 100, 255};
  EnvironmentLightingSource environment_lighting_source = EnvironmentLightingSource::SkyBox;
  float environment_lighting_brightness = 1.0f;

  // A copy that never draws into this one's render target (its reflective copy).
  SceneRenderingOptions clone_without_render_target() const;

  // "RenderTarget" ... "EnvironmentLightingBrightness"; a missing brightness keeps its value, so
  // files written before it existed still load.
  VisitResult visit(std::string_view name, Visitor& visitor);
};

void debug_form(DebugFormatter& f, const SceneRenderingOptions& options);

template <>
struct TypePath<SceneRenderingOptions> {
  static constexpr std::string_view value = "tesmo_impl::scene::SceneRenderingOptions";
};
template <>
struct TypePath<EnvironmentLightingSource> {
  static constexpr std::string_view value = "tesmo_impl::scene::EnvironmentLightingSource";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::SceneRenderingOptions>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::EnvironmentLightingSource>();
