// Reflection tables and debug texts of the animation types.
#include <gtest/gtest.h>

#include "animation/machine/machine.hpp"
#include "animation/machine/parameter_meta.hpp"
#include "animation/nodes/animation_player.hpp"
#include "animation/nodes/blending_state_machine.hpp"
#include "animation/record_meta.hpp"
#include "animation/testing/fixtures.hpp"
#include "core/reflect/inheritance.hpp"
#include "core/reflect/reflect_impl.hpp"

namespace tesmo {
namespace {

// Compares the reflection tables and debug texts of the animation types with literal expected
// values. The helpers turn the callback access of a type's info into plain vectors, strings and
// flags, so that a test can check them in one EXPECT. The reflection tests go from type names and
// docs to field lists, then to enumerations whose fields depend on the active variant, and last to
// writes through the tables. The debug text tests compare short texts whole and long ones by
// prefix, fragment or position. No state passes from one test to another.
std::vector<std::string> field_names(ReflectCRef value) {
  std::vector<std::string> out;
  value.info->fields(value.ptr, [&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& f : fields) out.emplace_back(f.descriptor->name);
  });
  return out;
}
// The names are copied into owned strings inside the callback, because the span of entries is only
// its parameter. The result can then be used after fields() has returned, in the order in which
// the entries were handed out.
std::vector<std::string> display_names(ReflectCRef value) {
  std::vector<std::string> out;
  value.info->fields(value.ptr, [&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& f : fields) out.emplace_back(f.descriptor->display_name);
  });
  return out;
}
// Gives an empty string when no field has the name, so a misspelt name shows up as a failed
// comparison with the expected text. The comparison uses the field's name, not its display name.
std::string description_of(ReflectCRef value, std::string_view field) {
  std::string out;
  value.info->fields(value.ptr, [&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& f : fields)
      if (f.descriptor->name == field) out = f.descriptor->description;
  });
  return out;
}
// Asks the lookup by name instead of walking the list, so it also takes variant keys such as
// "Property@name". The flag starts as false, and the callback sets it from whether a field was
// handed over.
bool finds(ReflectCRef value, std::string_view name) {
  bool found = false;
  value.info->field(value.ptr, name, [&](std::optional<ReflectCRef> f) { found = f.has_value(); });
  return found;
}

// The suffix of the types that are instantiated for node handles. It is wrapped in std::string
// where it is appended, since a literal and a string_view are not joined by a plus sign.
constexpr std::string_view NODE_HANDLE = "<tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>>";

TEST(AnimationReflection, TypeNamesPackagesAndDescriptions) {
  // The name is an owned string because some rows build it by joining; the info is only referred
  // to, so it must outlive the table. The description holds just the start of the doc text,
  // including its leading space.
  struct Case {
    const TypeInfo& info;
    std::string name;
    std::string_view description_start;
  };
  const Case cases[] = {
      {reflect_info<AnimationSignal>(), "tesmo_animation::signal::AnimationSignal", " Signal is a named marker"},
      {reflect_info<Track>(), "tesmo_animation::track::Track",
       " Track is responsible in animating a property of a single scene node."},
      {reflect_info<TrackDataContainer>(), "tesmo_animation::container::TrackDataContainer", " Container"},
      {reflect_info<TrackValueKind>(), "tesmo_animation::container::TrackValueKind",
       " The kind of track output value, the animation system works only with numeric properties and the number "
       "of variants is small."},
      {reflect_info<ValueBinding>(), "tesmo_animation::value::ValueBinding", " Value binding"},
      {reflect_info<ValueType>(), "tesmo_animation::value::ValueType", " An actual type of a property value."},
      {reflect_info<AnimationTracksData>(), "tesmo_animation::AnimationTracksData", " A container for animation tracks."},
      {reflect_info<Parameter>(), "tesmo_animation::machine::parameter::Parameter", " Machine parameter"},
      {reflect_info<ParameterDefinition>(), "tesmo_animation::machine::parameter::ParameterDefinition",
       " A parameter value with its name."},
      {reflect_info<ParameterContainer>(), "tesmo_animation::machine::parameter::ParameterContainer",
       " A container for all parameters used by a state machine. Parameters are shared across multiple animation "
       "layers."},
      {reflect_info<TrackBinding>(), "tesmo_animation::track::TrackBinding" + std::string(NODE_HANDLE),
       " Track binding contains a handle to a target object that will be animated by an animation track. "
       "Additionally, the binding could be disabled to temporarily prevent animation from affecting the target."},
      {reflect_info<RootMotionSettings>(), "tesmo_animation::RootMotionSettings" + std::string(NODE_HANDLE),
       " Root motion settings. It allows you to set a node (root)"},
      {reflect_info<Animation>(), "tesmo_animation::Animation" + std::string(NODE_HANDLE),
       " # Overview\n\n Animation allows you to change properties of arbitrary entities at runtime using a set of key "
       "frames."},
      {reflect_info<AnimationContainer>(), "tesmo_animation::AnimationContainer" + std::string(NODE_HANDLE),
       " A container for animations. It is a tiny wrapper around [`Pool`], you should never create the container "
       "yourself, it is managed by the engine."},
      {reflect_info<LayerMask>(), "tesmo_animation::machine::mask::LayerMask" + std::string(NODE_HANDLE),
       " Layer mask is a sort of blacklist that prevents layer from animating certain nodes."},
      {reflect_info<MachineLayer>(), "tesmo_animation::machine::layer::MachineLayer" + std::string(NODE_HANDLE),
       " Layer is a separate state graph."},
      {reflect_info<Machine>(), "tesmo_animation::machine::Machine" + std::string(NODE_HANDLE),
       " Animation blending state machine is used to blend multiple animation as well as perform automatic smooth "
       "transitions between states."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.info.type_name(), c.name);
    EXPECT_EQ(c.info.assembly_name(), "tesmo-animation") << c.name;
    // Cuts the doc to the length of the expected start and compares only that, so text further on
    // may change freely. A doc shorter than the expected start is compared as it is and fails
    // without throwing.
    EXPECT_EQ(c.info.doc().substr(0, c.description_start.size()), c.description_start) << c.name;
  }
  // The player stands outside the table because the loop expects "tesmo-animation" as the assembly
  // of its rows, and this type reports "tesmo-impl".
  EXPECT_EQ(reflect_info<AnimationPlayer>().assembly_name(), "tesmo-impl");
  EXPECT_TRUE(reflect_info<AnimationPlayer>().doc().starts_with(
      " Animation player is a node that contains multiple animations. It updates and plays all the animations. The "
      "node could be a source of animations for animation blending state machines."));
}

TEST(AnimationReflection, FieldsInOrderWithTheirDisplayNames) {
  const Animation animation;
  // Comparing the whole vector fixes the order and also rules out additional fields: a new field
  // in the table must be added here at its place.
  EXPECT_EQ(field_names(reflect_ref(animation)),
            (std::vector<std::string>{"name", "tracks_data", "track_bindings", "time_position", "time_slice", "speed",
                                      "looped", "enabled", "signals", "root_motion_settings", "max_event_capacity"}));
  // Index 10 is the last of the eleven fields listed above, max_event_capacity.
  EXPECT_EQ(display_names(reflect_ref(animation))[10], "Max Event Capacity");
  const RootMotionSettings settings;
  EXPECT_EQ(display_names(reflect_ref(settings)),
            (std::vector<std::string>{"Node", "Ignore X Movement", "Ignore Y Movement", "Ignore Z Movement", "Ignore Rotations"}));
  EXPECT_EQ(description_of(reflect_ref(settings), "ignore_rotations"), " Keeps rotational part of the motion.");
  const AnimationSignal signal;
  EXPECT_EQ(field_names(reflect_ref(signal)), (std::vector<std::string>{"id", "name", "time", "enabled"}));
  EXPECT_EQ(description_of(reflect_ref(signal), "time"), " A position (in seconds) on an animation time line.");
  const Track track;
  EXPECT_EQ(field_names(reflect_ref(track)), (std::vector<std::string>{"binding", "frames", "id"}));
  const AnimationTracksData data;
  EXPECT_EQ(description_of(reflect_ref(data), "tracks"), " Tracks of the animation. See [`Track`] docs for more info.");

  const MachineLayer layer;
  EXPECT_EQ(display_names(reflect_ref(layer)), (std::vector<std::string>{"Name", "Weight", "Mask"}));
  // The debug text of a layer prints its states, but the reflection table offers only the name,
  // weight and mask. The lookup by name has to agree with that list.
  EXPECT_FALSE(finds(reflect_ref(layer), "states"));
  EXPECT_TRUE(finds(reflect_ref(layer), "weight"));
  const Machine machine;
  EXPECT_EQ(field_names(reflect_ref(machine)), (std::vector<std::string>{"parameters", "layers"}));
  const LayerMask mask;
  EXPECT_EQ(display_names(reflect_ref(mask)), (std::vector<std::string>{"Excluded Bones"}));
  const AnimationPlayer player;
  // Nodes are reached through their own as_reflect(). The embedded base counts as one field,
  // "base", and its own fields are not spread into this list.
  EXPECT_EQ(field_names(player.as_reflect()), (std::vector<std::string>{"base", "animations", "auto_apply"}));
  EXPECT_EQ(display_names(player.as_reflect())[2], "Auto Apply");
  const AnimationBlendingStateMachine absm;
  EXPECT_EQ(field_names(absm.as_reflect()), (std::vector<std::string>{"base", "machine", "animation_player"}));
}

TEST(AnimationReflection, EnumerationsShowOnlyTheActiveVariantsFields) {
  const ValueBinding rotation = rotation_binding();
  // Fields of a variant are looked up as variant name, "@", field name. While Rotation is active,
  // a key of Property finds nothing, and the field list is empty because Rotation carries no data.
  EXPECT_FALSE(finds(reflect_ref(rotation), "Property@name"));
  EXPECT_TRUE(field_names(reflect_ref(rotation)).empty());
  const ImmutableString path("foo.bar");
  const ValueBinding property = property_binding(path, ValueType::U8);
  EXPECT_EQ(display_names(reflect_ref(property)), (std::vector<std::string>{"Name", "Value Type"}));
  reflect_info<ValueBinding>().field(&property, "Property@name", [&](std::optional<ReflectCRef> f) {
    // ASSERT_TRUE inside a lambda leaves only the lambda. It guards the dereference below, while
    // the rest of the test still runs.
    ASSERT_TRUE(f);
    EXPECT_EQ(f->cast<ImmutableString>()->data(), path.data());
  });

  const Parameter rule = rule_parameter(true);
  // A payload without a name is addressed by its position, so the value of Rule is "Rule@0" and
  // its display name is "0". Weight has a payload too, but its key is refused while Rule is
  // active.
  EXPECT_FALSE(finds(reflect_ref(rule), "Weight@0"));
  reflect_info<Parameter>().field(&rule, "Rule@0", [&](std::optional<ReflectCRef> f) {
    ASSERT_TRUE(f);
    EXPECT_TRUE(*f->cast<bool>());
  });
  EXPECT_EQ(display_names(reflect_ref(rule)), (std::vector<std::string>{"0"}));
}

TEST(AnimationReflection, SettingFieldsAndEditingLists) {
  TrackBinding binding;
  // On success the callback receives the value that was replaced. The binding is freshly made, so
  // that is the none handle, and the new handle (3, 1) is in place afterwards.
  reflect_info<TrackBinding>().set_field(&binding, "target", ReflectBox::make(Handle<Node>(3, 1)), [](SetFieldResult r) {
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(*r.value().get().cast<Handle<Node>>(), Handle<Node>::none());
  });
  EXPECT_EQ(binding.target, Handle<Node>(3, 1));
  // A box of another type is refused with an error that tells the mismatch apart from other
  // failures.
  reflect_info<TrackBinding>().set_field(&binding, "target", ReflectBox::make(true), [](SetFieldResult r) {
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(std::holds_alternative<FieldTypeMismatch>(r.error()));
  });
  // The lookup respects case: "target" was accepted above, "Target" finds nothing.
  EXPECT_FALSE(finds(reflect_ref(binding), "Target"));

  AnimationTracksData data({Track::new_position()});
  reflect_info<AnimationTracksData>().field_mut(&data, "tracks", [](std::optional<ReflectRef> tracks) {
    ASSERT_TRUE(tracks);
    tracks->info->as_list_mut(tracks->ptr, [](ListAccess* list) {
      ASSERT_NE(list, nullptr);
      // The list starts with one position track. A float is no Track, so the push fails and adds
      // nothing, which the length of 2 after the following insert confirms.
      EXPECT_TRUE(list->push(ReflectBox::make(1.0f)).is_err());
      EXPECT_TRUE(list->insert(0, ReflectBox::make(Track::new_scale())).is_ok());
      EXPECT_EQ(list->len(), 2u);
      // With two items the valid indices are 0 and 1. Index 2 for reading and 5 for removing give
      // an empty result.
      EXPECT_FALSE(list->item(2));
      EXPECT_FALSE(list->remove(5));
      // Index 0 holds the scale track inserted above, and removal hands it back in a box. The
      // position track is left for the first pop, so the second pop meets an empty list.
      std::optional<ReflectBox> removed = list->remove(0);
      ASSERT_TRUE(removed);
      EXPECT_EQ(binding_kind(removed->get().cast<Track>()->binding), ValueBindingKind::Scale);
      EXPECT_TRUE(list->pop());
      EXPECT_FALSE(list->pop());
    });
  });
  EXPECT_TRUE(data.tracks.empty());

  // The inheritable container of a player marks itself on a whole replacement and copies as the
  // plain container.
  AnimationPlayer player;
  // Clearing the flags first makes sure that the mark checked below comes from the next call
  // alone.
  player.animations.set_flags(VariableFlags::NONE);
  // The callback changes nothing, yet the variable counts as modified afterwards: handing out
  // mutable access to an inner field is enough to set the mark.
  reflect_info<InheritableVariable<AnimationContainer>>().field_mut(&player.animations, "pool", [](auto f) { EXPECT_TRUE(f); });
  EXPECT_TRUE(player.animations.is_modified());
  player.animations.set_flags(VariableFlags::NONE);
  SetResult replaced = reflect_info<InheritableVariable<AnimationContainer>>().set(&player.animations,
                                                                                  ReflectBox::make(AnimationContainer{}));
  EXPECT_TRUE(replaced.is_ok());
  EXPECT_TRUE(player.animations.is_modified());
  std::optional<ReflectBox> copy = reflect_info<InheritableVariable<AnimationContainer>>().clone_boxed(&player.animations);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->type_id(), type_id_of<AnimationContainer>());
}

TEST(AnimationDebugText, ValuesCurvesAndTracks) {
  EXPECT_EQ(debug_text_of(ValueType::Vector2I8), "Vector2I8");
  EXPECT_EQ(debug_text_of(TrackValueKind::UnitQuaternionEuler), "UnitQuaternionEuler");
  EXPECT_EQ(debug_text_of(TrackValue(1.0f)), "Real(1.0)");
  // The second argument asks for the form over several lines, with four spaces per level and a
  // comma after the last item. Whole floats keep their ".0" in both forms.
  EXPECT_EQ(debug_text_of(TrackValue(1.0f), true), "Real(\n    1.0,\n)");
  EXPECT_EQ(debug_text_of(rotation_binding()), "Rotation");
  EXPECT_EQ(debug_text_of(property_binding(ImmutableString("a"), ValueType::F64)),
            "Property { name: \"a\", value_type: F64 }");
  EXPECT_EQ(debug_text_of(BoundValue{scale_binding(), TrackValue(2.0f)}, true),
            "BoundValue {\n    binding: Scale,\n    value: Real(\n        2.0,\n    ),\n}");
  AnimationSignal signal;
  // Very small floats print with an exponent, 0.00005 as 5e-5, while 12345.5 stays in decimal
  // form.
  signal.time = 0.00005f;
  EXPECT_NE(debug_text_of(signal).find("time: 5e-5"), std::string::npos);
  signal.time = 12345.5f;
  EXPECT_NE(debug_text_of(signal).find("time: 12345.5"), std::string::npos);

  Track track;
  const std::string text = debug_text_of(track);
  EXPECT_EQ(text, "Track { binding: Position, frames: TrackDataContainer { curves: [], kind: Vector3 }, id: " +
                      track.id.to_string() + " }");
}

TEST(AnimationDebugText, MachinePartsPrintInTheirDeclaredOrder) {
  EXPECT_EQ(debug_text_of(StateActionWrapper{}), "StateActionWrapper(None)");
  EXPECT_EQ(debug_text_of(StateActionWrapper{}, true), "StateActionWrapper(\n    None,\n)");
  EXPECT_EQ(debug_text_of(StateActionWrapper{enable_random_animation_action({{1, 2}})}),
            "StateActionWrapper(EnableRandomAnimation([[Idx: 1; Gen: 2]]))");
  const LogicNode condition = LogicNode::not_of(LogicNode::and_of(LogicNode::parameter("a"), LogicNode::parameter("b")));
  EXPECT_EQ(debug_text_of(condition),
            "Not(NotNode { lhs: And(AndNode { lhs: Parameter(\"a\"), rhs: Parameter(\"b\") }) })");
  EXPECT_EQ(debug_text_of(MachineEvent::active_state_changed({1, 1}, {2, 1})),
            "ActiveStateChanged { prev: [Idx: 1; Gen: 1], new: [Idx: 2; Gen: 1] }");
  EXPECT_EQ(debug_text_of(MachineEvent::state_enter({3, 1}), true), "StateEnter(\n    [Idx: 3; Gen: 1],\n)");

  BlendAnimationsByIndex index;
  index.prev_index = 2;
  const std::string index_text = debug_text_of(PoseNode(index));
  // rfind with position 0 can match only at the start, so this is a prefix test. The number
  // assigned to prev_index shows up as Some(2) inside a Cell, and the output pose after the prefix
  // is left unchecked.
  EXPECT_EQ(index_text.rfind("BlendAnimationsByIndex(BlendAnimationsByIndex { base: BasePoseNode { position: [[0.0, "
                             "0.0]], parent_state: [Idx: 0; Gen: 0] }, index_parameter: \"\", inputs: [], prev_index: "
                             "Cell { value: Some(2) }, blend_time: Cell { value: 0.0 }, output_pose: RefCell { value: ",
                             0),
            0u)
      << index_text;

  MachineLayer layer("L");
  layer.add_node(PoseNode(PlayAnimation{}));
  const std::string layer_text = debug_text_of(layer);
  std::vector<size_t> at;
  for (const char* field : {"name:", "weight:", "mask:", "nodes:", "transitions:", "states:", "active_state:",
                            "entry_state:", "active_transition:", "final_pose:", "events:", "debug:"})
    at.push_back(layer_text.find(field));
  // Each entry is the first place where the key occurs. A missing key gives npos, the largest
  // value: in the middle it breaks the ascending order, and at the end only the check of the last
  // entry notices it.
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos) << layer_text;
  EXPECT_NE(layer_text.find("PlayAnimation(PlayAnimation { base:"), std::string::npos) << layer_text;
  EXPECT_NE(layer_text.find("events: FixedEventQueue { queue: [], limit: 2048 }"), std::string::npos) << layer_text;

  const Animation animation;
  const std::string animation_text = debug_text_of(animation);
  // Together with the next line this chains the order: capacity, then root motion, then pose. A
  // missing left-hand text would be npos and fail the comparison.
  EXPECT_LT(animation_text.find("max_event_capacity: 32"), animation_text.find("root_motion: None"));
  EXPECT_LT(animation_text.find("root_motion: None"), animation_text.find("pose: AnimationPose"));
  EXPECT_NE(animation_text.find("events: []"), std::string::npos);
}

}  // namespace
}  // namespace tesmo
