// Descriptions of poses, root motion, the track list resource, animations and their container,
// for the files that reflect, visit or print them.
#pragma once

#include <deque>

#include "animation/pose.hpp"
#include "animation/record.hpp"
#include "animation/track_meta.hpp"
#include "core/range_meta.hpp"
#include "core/reflect/debug.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/pool_reflect.hpp"
#include "resource/resource_reflect.hpp"

namespace tesmo {

// Declared ahead so that the queue overload of debug_form below has a name to call where its
// template is defined. The call depends on the item type, so it is completed when debug_form is
// instantiated for a given queue, and the body may stand elsewhere as long as the program provides
// it. Keep the signature the same as that of the definition: a different parameter list would
// declare a second overload, and the call could then turn ambiguous or fail to link.
template <class T>
void debug_value(DebugFormatter& f, const T& v);

// A queue prints as the list of its items, front first.
template <class T>
void debug_form(DebugFormatter& f, const std::deque<T>& queue) {
  // The list writes to the caller's formatter from here until finish, so nothing else should write
  // to f in between, or its text would land inside the list. A queue of two events, for example,
  // takes this one list, two item calls front first, and one finish.
  DebugList list(f);
  // Each item is printed through a callback that gets its own formatter argument. Write to g and
  // not to the outer f, because g is what the list hands over for this item's text. The lambda
  // holds the item by reference, so it has to be run while the queue is unchanged. Calling
  // debug_value leaves the form to the item's type, which lets the same code print a queue of
  // plain values or of described structs, such as the AnimationEvent queue of an Animation.
  for (const T& item : queue) list.item([&](DebugFormatter& g) { debug_value(g, item); });
  // Stands outside the loop so that an empty queue, for which the loop body does not run, still
  // ends its list.
  list.finish();
}

}  // namespace tesmo

// From here on each description ties a type to its reflected path, documentation and fields. The
// paths of Animation and AnimationContainer repeat their TypePath values in animation/record.hpp,
// and that of AnimationTracksData repeats its TYPE_NAME, so change both places together.
// Animation's members are private and reachable through its friend TypeMeta<Animation>; each gets
// a name without the trailing underscore, and that name is what reflection shows. Its
// root_motion_, pose_ and events_ are marked hidden and skip_visit because they are run-time
// state, in step with Animation::visit, which stores none of them. A new run-time member needs the
// same two marks.
TESMO_DESCRIBE(tesmo::NodePose, "tesmo_animation::pose::NodePose", "tesmo-animation", "",
               TESMO_FIELD(node), TESMO_FIELD(values))

TESMO_DESCRIBE(tesmo::RootMotion, "tesmo_animation::RootMotion", "tesmo-animation", "",
               TESMO_FIELD(delta_position), TESMO_FIELD(delta_rotation), TESMO_FIELD(prev_position),
               TESMO_FIELD(position_offset_remainder), TESMO_FIELD(prev_rotation),
               TESMO_FIELD(rotation_remainder))

TESMO_DESCRIBE(tesmo::AnimationPose, "tesmo_animation::pose::AnimationPose", "tesmo-animation", "",
               TESMO_FIELD(poses), TESMO_FIELD(root_motion))

TESMO_DESCRIBE(tesmo::RootMotionSettings,
               "tesmo_animation::RootMotionSettings<tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>>",
               "tesmo-animation",
               " Root motion settings. It allows you to set a node (root) from which the motion will "
               "be taken as well as filter out some unnecessary parts of the motion (i.e. do not "
               "extract motion on Y axis).",
               TESMO_FIELD(node, .description = " A handle to a node which movement will be extracted "
                                                "and put in root motion field of an animation to "
                                                "which these settings were set to."),
               TESMO_FIELD(ignore_x_movement,
                           .description = " Keeps X part of the translational part of the motion."),
               TESMO_FIELD(ignore_y_movement,
                           .description = " Keeps Y part of the translational part of the motion."),
               TESMO_FIELD(ignore_z_movement,
                           .description = " Keeps Z part of the translational part of the motion."),
               TESMO_FIELD(ignore_rotations, .description = " Keeps rotational part of the motion."))

TESMO_DESCRIBE(tesmo::AnimationTracksData, "tesmo_animation::AnimationTracksData", "tesmo-animation",
               " A container for animation tracks. Multiple animations can share the same container "
               "to reduce memory consumption. It could be extremely useful in case of many instances "
               "of a little amount of kinds of animated models.",
               TESMO_FIELD(tracks, .description = " Tracks of the animation. See [`Track`] docs for "
                                                  "more info."))

TESMO_DESCRIBE(tesmo::Animation,
               "tesmo_animation::Animation<tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>>",
               "tesmo-animation",
               " # Overview\n\n"
               " Animation allows you to change properties of arbitrary entities at runtime using a set of key "
               "frames. Every animated property is a track: one or more parametric curves, one per component of "
               "the value, each a list of key frames. A key frame holds a time, a value and the interpolation of "
               "the segment that starts at it: constant (the value holds until the next key), linear, or cubic (a "
               "Hermite segment shaped by the key's tangents). Animations usually come with a model imported from "
               "a glTF or FBX file, but they can be made in code just as well.\n"
               "\n # Tracks and bindings\n\n"
               " Tracks live in a shared track list ([`AnimationTracksData`]), so many animations of many "
               "instances of one model can play the same data without copying it. A track knows the kind of value "
               "it produces (a number, a 2-, 3- or 4-component vector, or a rotation from three Euler angle "
               "curves) and the property it sets: the position, scale or rotation of a node, or another property "
               "of the node reached through reflection by its name. Which node a track moves is told by the "
               "animation's track bindings, keyed by the track's id; a disabled binding keeps its track from "
               "affecting the target, and a track without a binding is not sampled at all.\n"
               "\n # Playback\n\n"
               " An animation plays the part of the time line its time slice selects, at its speed; a negative "
               "speed plays backward. A looped animation wraps its time position into the slice; one that is not "
               "looped is clamped to the slice and has ended once it stands at the end of it. Setting the time "
               "position directly is how an animation is scrubbed, and [`Animation::rewind`] puts it back at the "
               "start of its slice. The animation player updates only its enabled animations: a disabled one keeps "
               "its time position and contributes nothing.\n\n"
               " Every update samples each bound track at the time position the update starts from and writes the "
               "values into the animation's pose, one value per bound property, then moves the time position on by "
               "the time step times the speed. The pose is applied to the nodes by the animation player that holds "
               "the animation, or, when an animation blending state machine drives the player, by the machine "
               "after it has blended the poses of several animations.\n\n"
               " # Signals and events\n\n"
               " Signals placed on the time line emit events when playback passes them: a signal has an id, a "
               "name, a time and an enabled flag. Playing forward, an update emits the event of every enabled "
               "signal whose time lies after the position the update started from and no later than the position "
               "it ends at; playing backward, the same with the direction turned. Events are queued in the "
               "animation and taken out one by one, oldest first, with [`Animation::pop_event`]; the queue holds "
               "at most the animation's maximum event capacity, 32 by default, and a signal passed while it is "
               "full emits nothing, so an animation whose events nobody reads cannot grow without bound.\n"
               "\n # Root motion\n\n"
               " Root motion moves a character by the motion its animation contains instead of by code. When the "
               "root motion settings name a root node, every update takes the movement of that node out of the "
               "pose and keeps it as the animation's root motion: the change of position and of rotation since the "
               "previous update, measured over a wrap of a looped animation as well. The settings can ignore the "
               "X, Y or Z part of the movement and the rotation, so that a walk, for example, leaves the "
               "character's height to the physics. The game reads the root motion after the update and moves its "
               "character by it.\n\n"
               " # Example\n\n"
               " ```cpp\n // One metre up and back down in two seconds, over and over.\n"
               " Track track(TrackDataContainer(TrackValueKind::Vector3), position_binding());\n"
               " track.frames.curves[1] = Curve::from_keys({CurveKey(0.0f, 0.0f, CurveKeyKind::Linear{}),\n"
               "                                            CurveKey(1.0f, 1.0f, CurveKeyKind::Linear{}),\n"
               "                                            CurveKey(2.0f, 0.0f, CurveKeyKind::Linear{})});\n"
               " Animation animation;\n animation.add_track_with_binding(TrackBinding{true, node}, "
               "std::move(track));\n (void)animation.set_time_slice(Range<float>{0.0f, 2.0f});\n"
               " animation.set_loop(true);\n ```\n\n"
               " # Importing\n\n"
               " The glTF import makes one animation for every animation of the file, named as the file names it "
               "(\"Animation \" and its position when the file gives no name); the FBX import makes one animation "
               "named \"Animation\" that holds the curves of every animated model of the scene. Each track is "
               "bound to the node made for the object it animates, and the time slice runs from 0 to the time of "
               "the latest key of all tracks. The glTF import drops key frames a straight line or a held value can "
               "stand for, within a tolerance that suits the property; the FBX import keeps the keys as the file "
               "keys them. A property that keeps the rest value of its node in every animation of the file is left "
               "out of all of them. The animations go into an animation player node named \"AnimationPlayer\" that "
               "is added to the model's scene and that plays them all.\n\n"
               " # Copies\n\n"
               " A copy of an animation has the settings, the bindings and the signals of the original and shares "
               "its track list. An animation does not own the nodes it moves: a binding that names a node which is "
               "gone is skipped until it is bound again, and instantiating a model binds the copies of its "
               "animations to the nodes of the new instance.\n\n"
               " # Applying the pose\n\n"
               " The animation player applies the pose of each enabled animation as soon as that animation has "
               "been updated, in the order of its animation pool, so when two animations set one property the "
               "later one wins. Values bound to the none handle are not applied: they are reported in the log as a "
               "failed retargeting, which is what playing an animation of a model on nodes its bindings were not "
               "made for looks like. Values for nodes that are gone are skipped without a word.\n"
               "\n # Saving\n\n"
               " An animation is stored with the scene that holds its player: its name, the reference to its track "
               "list, its bindings, time position, time slice, speed, looped and enabled flags, signals, root "
               "motion settings and maximum event capacity. The pose, the queued events and the last root motion "
               "are run-time state and are not stored, so a loaded animation starts with an empty event queue and "
               "takes its first pose at its first update. The track list is a resource, stored by reference: the "
               "key frames of an embedded list are written with the scene that uses it.",
               TESMO_FIELD(name_, .name = "name"), TESMO_FIELD(tracks_data_, .name = "tracks_data"),
               TESMO_FIELD(track_bindings_, .name = "track_bindings"),
               TESMO_FIELD(time_position_, .name = "time_position"),
               TESMO_FIELD(time_slice_, .name = "time_slice"), TESMO_FIELD(speed_, .name = "speed"),
               TESMO_FIELD(looped_, .name = "looped"), TESMO_FIELD(enabled_, .name = "enabled"),
               TESMO_FIELD(signals_, .name = "signals"),
               TESMO_FIELD(root_motion_settings_, .name = "root_motion_settings"),
               TESMO_FIELD(max_event_capacity_, .name = "max_event_capacity"),
               TESMO_FIELD(root_motion_, .hidden = true, .skip_visit = true, .name = "root_motion"),
               TESMO_FIELD(pose_, .hidden = true, .skip_visit = true, .name = "pose"),
               TESMO_FIELD(events_, .hidden = true, .skip_visit = true, .name = "events"))

TESMO_DESCRIBE(tesmo::AnimationContainer,
               "tesmo_animation::AnimationContainer<tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>>",
               "tesmo-animation",
               " A container for animations. It is a tiny wrapper around [`Pool`], you should never "
               "create the container yourself, it is managed by the engine.",
               TESMO_FIELD(pool))

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::RootMotionSettings>();
// These two declarations keep every file that includes this header from instantiating the
// descriptions again, which for long field lists costs compile time. The price is that exactly one
// source file of the program has to hold the matching explicit instantiation for each type, or the
// use of reflect_info for it fails at link time. Animation and AnimationContainer have the same
// kind of declaration in animation/record.hpp, so code that includes just that header gets it too.
// NodePose, RootMotion and AnimationPose have none here and are instantiated where they are used.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::AnimationTracksData>();
