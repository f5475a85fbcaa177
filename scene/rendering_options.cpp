/*
 * Gives the scene's rendering options their reflection, their serialization and a clone that drops
 * the render target. The field table describes the options to reflection, while visit reads or
 * writes the same six fields under names of its own. Reflective cloning goes through the custom
 * info class to clone_without_render_target, whereas plain C++ copying still shares the texture.
 */
#include "scene/rendering_options.hpp"
#include "scene/rendering_options_meta.hpp"

#include "core/color_meta.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "graphics/pipeline_state_meta.hpp"
#include "resource/resource_reflect.hpp"

// Declares two field types' infos without instantiating them here, so the link needs their
// definitions from another translation unit.
extern template const tesmo::TypeInfo& tesmo::reflect_info<std::optional<tesmo::TextureResource>>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::PolygonFillMode>();

// The descriptions are runtime strings, so rewording one changes what reflection reports. Adjacent
// literals are joined as they stand, so each piece carries its own space at the break.
TESMO_DESCRIBE(
    tesmo::SceneRenderingOptions, "tesmo_impl::scene::SceneRenderingOptions", "tesmo-impl",
    " Rendering options of a scene. It allows you to specify a render target to render the scene "
    "to, change its clear color, etc.",
    TESMO_FIELD(render_target,
                .description =
                    " A texture to draw the scene to. If empty, then the scene will be drawn on "
                    "screen directly. It is useful to \"embed\" some scene into other by drawing a "
                    "quad with this texture. This can be used to make in-game video conference - "
                    "you can make separate scene with your characters and draw scene into a "
                    "texture, then in the main scene you can attach this texture to some quad "
                    "which will be used as a monitor. Other usage could be a previewer of models, "
                    "like a pictogram of character in real-time strategies, in other words there "
                    "are plenty of possible uses."),
    TESMO_FIELD(clear_color,
                .description = " Default color of the render target. Default is [`None`], which "
                               "forces the renderer to use clear color of the back buffer. Could "
                               "be set to transparent to make background transparent."),
    TESMO_FIELD(polygon_rasterization_mode,
                .description = " Defines how polygons of the scene will be rasterized. By default "
                               "it set to [`PolygonFillMode::Fill`], [`PolygonFillMode::Line`] "
                               "could be used to render the scene in wireframe mode."),
    TESMO_FIELD(ambient_lighting_color,
                .description = " Color of the ambient lighting. This color is only used if "
                               "`environment_lighting_source` is set to "
                               "[`EnvironmentLightingSource::AmbientColor`]."),
    TESMO_FIELD(environment_lighting_source,
                .description = " A switch, that allows selecting the source of environment "
                               "lighting. By default, it is set to "
                               "[`EnvironmentLightingSource::SkyBox`]."),
    TESMO_FIELD(environment_lighting_brightness,
                .description = " Environment lighting brightness. Default is 1.0. Environment "
                               "lighting will be multiplied by this coefficient."))

namespace tesmo {

SceneRenderingOptions SceneRenderingOptions::clone_without_render_target() const {
  SceneRenderingOptions copy = *this;
  // Resets only the copy's handle; the source keeps its target, and the other five fields stay
  // equal.
  copy.render_target.reset();
  return copy;
}

VisitResult SceneRenderingOptions::visit(std::string_view name, Visitor& visitor) {
  // The region object stays in scope until the return, so the fields are visited inside it. A
  // failure in one of the first five returns at once and leaves the fields before it already
  // visited: if AmbientLightingColor fails on a read, the first three may hold new values while
  // the last two are untouched.
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(tesmo::visit(render_target, "RenderTarget", visitor));
  TESMO_TRY_VOID(tesmo::visit(clear_color, "ClearColor", visitor));
  TESMO_TRY_VOID(tesmo::visit(polygon_rasterization_mode, "PolygonRasterizationMode", visitor));
  TESMO_TRY_VOID(tesmo::visit(ambient_lighting_color, "AmbientLightingColor", visitor));
  TESMO_TRY_VOID(tesmo::visit(environment_lighting_source, "EnvironmentLightingSource", visitor));
  (void)tesmo::visit(environment_lighting_brightness, "EnvironmentLightingBrightness", visitor);
  // The brightness result is discarded in both directions, so success vouches only for the first
  // five fields.
  return {};
}

void debug_form(DebugFormatter& f, const SceneRenderingOptions& options) { debug_record(f, options); }

// A copy never draws into the render target of the options it was copied from.
class SceneRenderingOptionsInfo final : public RecordInfo<SceneRenderingOptions> {
 public:
  // The cast is unchecked, so p must point to a SceneRenderingOptions. The box receives the newly
  // allocated copy together with this info.
  std::optional<ReflectBox> clone_boxed(const void* p) const override {
    return ReflectBox(
        new SceneRenderingOptions(static_cast<const SceneRenderingOptions*>(p)->clone_without_render_target()),
        this);
  }
};
// Must be declared before anything instantiates InfoOf for this type, hence its place ahead of the
// macros below; without it the clone override above would not be selected.
template <>
struct InfoOf<SceneRenderingOptions> {
  using type = SceneRenderingOptionsInfo;
};

}  // namespace tesmo

// Both macros stand at global scope and take qualified names.
TESMO_REFLECT(tesmo::EnvironmentLightingSource)
TESMO_REFLECT_VISIT(tesmo::SceneRenderingOptions)
