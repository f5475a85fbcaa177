/*
 * Describes a reflection probe to the reflection system, loads and saves it, builds it and decides
 * when its cube texture is due for another capture. The resolution and the render target are a
 * pair: the constructor, the setter, loading and the builder each make a new cube for the
 * resolution they store. Two flags carry the capture state. request_capture() raises one and drops
 * the other, and update() then turns them into a single recapture or one per call, depending on
 * the update mode. Writes by field name are routed so that a new resolution takes the same path as
 * the setter.
 */
#include "scene/probe.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "core/color_meta.hpp"
#include "core/log.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/graph/graph.hpp"
#include "scene/kind_reflect.hpp"
#include "scene/rendering_options_meta.hpp"
#include "texture/texture_meta.hpp"

// An enumerator added here also needs its own branch in ReflectionProbe::update(), which treats
// everything but EachFrame as Once.
TESMO_DESCRIBE_ENUM(tesmo::UpdateMode, "tesmo_impl::scene::probe::UpdateMode", "tesmo-impl",
                    {tesmo::UpdateMode::Once, "Once"}, {tesmo::UpdateMode::EachFrame, "EachFrame"})
TESMO_DESCRIBE_ENUM_DOC(tesmo::UpdateMode, " Update mode of reflection probes.")

// Every key is optional: a probe reads what it can of a damaged or older file.
TESMO_DESCRIBE(
    tesmo::ReflectionProbe, "tesmo_impl::scene::probe::ReflectionProbe", "tesmo-impl",
    " Reflection probe is an object that allows \"capturing\" a scene content in a cube texture, that can later be "
    "used to render reflections and be used as a source of ambient lighting for a scene.\n\n # Update Mode\n\n "
    "Reflection probe can be updated either once or every frame. The default mode is [`UpdateMode::Once`]: the "
    "probe is captured once after it was made, after it was loaded and after its resolution changed, and shows "
    "that picture until the next such change. It is meant for static scenes, where nothing around the probe "
    "moves. [`UpdateMode::EachFrame`] captures the probe every frame, which gives dynamic reflections of moving "
    "objects at a price in speed.\n\n # Performance\n\n Each capture renders the scene six times, once for every "
    "face of the cube, so a probe captured every frame costs about as much as six more cameras. Frustum culling "
    "applies to every face; lowering the far clipping plane leaves distant objects out of the captures and makes "
    "them cheaper, and a lower resolution makes every face cheaper to draw.\n\n # Interaction With Cameras\n\n A "
    "camera uses the probe whose box contains the camera's position: the box is the node's unit cube from -0.5 "
    "to 0.5 on each axis, placed, rotated and scaled by the node's transform. Scale the probe so that its box "
    "covers the room it captures. When several boxes contain the camera the last probe of the scene wins; a "
    "camera inside no box uses no probe. The point from which a probe captures is its position plus the "
    "rendering position, whatever the box's rotation and scale.\n\n # Example\n\n "
    "ReflectionProbeBuilder(BaseBuilder().with_name(\"Hall\")).with_resolution(256).build(graph) makes a probe of "
    "256 pixels a face that captures once; scale its node to the size of the hall.",
    TESMO_FIELD(base, .optional = true),
    TESMO_MEMBER(rendering_position,
                 .description = " Defines rendering position in local coordinate space of the probe. The scene will "
                                "be captured from the point ignoring the orientation of the probe.",
                 .optional = true),
    TESMO_MEMBER(resolution,
                 .description = " Resolution of the probe. It defines the size of the cube map face and thus the "
                                "overall quality of the image. The larger the value, the more detailed reflections "
                                "will be. Large values may slow down rendering of the probe.",
                 .min = 16.0, .max = 2048.0, .optional = true),
    TESMO_MEMBER(z_near, .description = " Position of the near clipping plane.", .min = 0.0, .optional = true),
    TESMO_MEMBER(z_far,
                 .description = " Position of the far clipping plane. This parameter can be decreased to improve "
                                "performance.",
                 .min = 0.0, .optional = true),
    TESMO_MEMBER(update_mode, .description = " Update mode of the probe. See [`UpdateMode`] docs for more info.",
                 .optional = true),
    TESMO_MEMBER(ambient_lighting_color,
                 .description = " Ambient lighting of the reflection probe. This value is used only if the "
                                "`environment` is set to [`EnvironmentLightingSource::AmbientColor`].",
                 .optional = true),
    TESMO_MEMBER(environment_lighting_source,
                 .description = " Environment lighting source of the reflection probe.", .optional = true),
    TESMO_MEMBER(need_update, .hidden = true, .skip_visit = true),
    TESMO_MEMBER(updated, .hidden = true, .skip_visit = true),
    TESMO_MEMBER(render_target, .hidden = true, .optional = true))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::ReflectionProbe)

namespace tesmo {

namespace {

// A bare cast would turn 4294967552 (2^32 + 256) into 256; the min makes it 4294967295 instead.
// There is no lower bound here, so zero goes through as zero.
TextureResource cube_target(uint64_t resolution) {
  // Sizes past the texture's 32 bits saturate rather than wrap to a small cube.
  return texture_resource::new_cube_render_target(
      static_cast<uint32_t>(std::min<uint64_t>(resolution, std::numeric_limits<uint32_t>::max())));
}

}  // namespace

// The 512 given to the resolution and the 512 given to the target must stay equal, since nothing
// later compares the two.
ReflectionProbe::ReflectionProbe()
    : rendering_position_(InheritableVariable<Vector3>::new_modified(Vector3(0.0f))),
      resolution_(InheritableVariable<uint64_t>::new_modified(512)),
      z_near_(InheritableVariable<float>::new_modified(0.001f)),
      z_far_(InheritableVariable<float>::new_modified(128.0f)),
      update_mode_(InheritableVariable<UpdateMode>::new_modified(UpdateMode::Once)),
      ambient_lighting_color_(InheritableVariable<Color>::new_modified(Color(120, 120, 120, 255))),
      environment_lighting_source_(
          InheritableVariable<EnvironmentLightingSource>::new_modified(EnvironmentLightingSource::SkyBox)),
      render_target_(cube_target(512)) {}

// Both flags are needed. Dropping updated_ takes effect at once, while need_update_ makes the next
// update() in Once mode drop it again, even if it was set in between.
void ReflectionProbe::request_capture() {
  need_update_ = true;
  updated_ = false;
}

// The value is stored as given and the cube is replaced even when the resolution is the same as
// before. The returned previous value is what set_field() hands back to its caller.
uint64_t ReflectionProbe::set_resolution(uint64_t resolution) {
  const uint64_t previous = resolution_.set_value_and_mark_modified(resolution);
  render_target_ = cube_target(resolution);
  request_capture();
  return previous;
}

// In Once mode a request is used up by one call: the first update() after it clears both flags,
// and the second finds need_update_ false and leaves updated_ alone. EachFrame clears updated_ on
// every call and does not touch need_update_, so a request made in that mode is still pending if
// the mode changes to Once.
void ReflectionProbe::update(NodeUpdateContext&) {
  if (*update_mode_ == UpdateMode::EachFrame) {
    updated_ = false;
  } else if (need_update_) {
    updated_ = false;
    need_update_ = false;
  }
}

// A region that cannot be entered ends the visit with its error. The result of the fields is
// dropped, so a field that fails to read does not fail the whole probe.
VisitResult ReflectionProbe::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  (void)visit_fields(*this, visitor);
  // The rest is for loading only; saving is done once the fields are visited. The two capture
  // flags are not in the file, so they have to be set here.
  if (visitor.is_reading()) {
    // The resolution sizes a GPU cube: a file does not get to ask for an unbounded one.
    const uint64_t stored = *resolution_;
    const uint64_t bounded = std::clamp(stored, MIN_PROBE_RESOLUTION, MAX_PROBE_RESOLUTION);
    // The clamp returns an in-range value unchanged, so a difference means the file's value was
    // out of range.
    if (bounded != stored) {
      Log::warn(fmt::format("Reflection probe {} has the resolution {}, outside {}..{}; {} is used instead.",
                            base.name_view(), stored, MIN_PROBE_RESOLUTION, MAX_PROBE_RESOLUTION, bounded));
      // The variable must take the bounded value too, or it would disagree with the cube made from
      // it just below.
      resolution_.set_value_silent(bounded);
    }
    // Needed even when nothing was clamped: a default probe that reads a resolution of 256 still
    // has the 512 cube from its constructor. It also replaces whatever the render target field
    // read from the file.
    render_target_ = cube_target(bounded);
    request_capture();
  }
  return {};
}

// The base is moved out of the builder, so a builder is good for one probe; the other settings are
// copied. Each variable is replaced by a fresh one marked modified, as in the default constructor.
ReflectionProbe ReflectionProbeBuilder::build_probe() {
  ReflectionProbe probe;
  probe.base = std::move(base_builder_).build_base();
  probe.rendering_position_ = InheritableVariable<Vector3>::new_modified(rendering_position_);
  probe.resolution_ = InheritableVariable<uint64_t>::new_modified(resolution_);
  probe.z_near_ = InheritableVariable<float>::new_modified(z_near_);
  probe.z_far_ = InheritableVariable<float>::new_modified(z_far_);
  probe.update_mode_ = InheritableVariable<UpdateMode>::new_modified(update_mode_);
  probe.ambient_lighting_color_ = InheritableVariable<Color>::new_modified(ambient_lighting_color_);
  probe.environment_lighting_source_ =
      InheritableVariable<EnvironmentLightingSource>::new_modified(environment_lighting_source_);
  // The default constructor has already made a 512 cube, which has to give way to one of the
  // builder's resolution.
  probe.render_target_ = cube_target(resolution_);
  probe.request_capture();
  return probe;
}

Handle<Node> ReflectionProbeBuilder::build(Graph& graph) { return graph.add_node(build_node()); }

namespace {

constexpr std::array<NodeKindVariant, 1> PROBE_VARIANTS = {{
    {"Reflection Probe", [] { return ReflectionProbeBuilder(BaseBuilder().with_name("Reflection Probe")).build_node(); }},
}};

}  // namespace

// The span points into an array of static storage, so it stays valid for the whole run.
std::span<const NodeKindVariant> reflection_probe_variants() { return PROBE_VARIANTS; }

// Goes past the builder, so unlike the variant above it sets no name on the base.
Node new_default_reflection_probe() { return Node::make(ReflectionProbe()); }

// A new resolution makes a new cube target and asks for a capture; the other fields go through
// their variables' own replace.
class ReflectionProbeInfo final : public RecordInfo<ReflectionProbe> {
 public:
  // `self` must point to a ReflectionProbe, as the cast below does not check it. The outcome is
  // reported through `f`, either the previous value or an error.
  void set_field(void* self, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    if (name != "resolution") return RecordInfo<ReflectionProbe>::set_field(self, name, std::move(value), f);
    // On a mismatch the refused box comes back inside the error, so the caller keeps its value and
    // the probe is unchanged.
    Result<uint64_t, ReflectBox> incoming = take<uint64_t>(std::move(value));
    // The field is pointer-sized, which is what editors call it.
    if (incoming.is_err()) return f(Err{FieldSetError{FieldTypeMismatch{"usize", std::move(incoming).error()}}});
    const uint64_t previous = static_cast<ReflectionProbe*>(self)->set_resolution(incoming.value());
    // The old resolution goes back as a uint64_t, the type this function takes, so setting it
    // again restores it, with a new cube and another capture.
    f(ReflectBox::make(previous));
  }
};

// C++ requires this specialization to be declared before anything instantiates
// InfoOf<ReflectionProbe>, so it has to stay above the reflection macros below.
template <>
struct InfoOf<ReflectionProbe> {
  using type = ReflectionProbeInfo;
};

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::UpdateMode)
TESMO_REFLECT(tesmo::ReflectionProbe)
