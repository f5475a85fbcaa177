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

template <class T>
void debug_value(DebugFormatter& f, const T& v);

// A queue prints as the list of its items, front first.
template <class T>
void debug_form(DebugFormatter& f, const std::deque<T>& queue) {
  DebugList list(f);
  for (const T& item : queue) list.item([&](DebugFormatter& g) { debug_value(g, item); });
  list.finish();
}

}  // namespace tesmo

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
               " # Overview\n\n Animation allows you to change properties of arbitrary entities at "
               "runtime using a set of key frames. Every animated property is a track: one or more "
               "parametric curves, one per component of the value, each a list of key frames. A key "
               "frame holds a time, a value and the interpolation of the segment that starts at it: "
               "constant (the value holds until the next key), linear, or cubic (a Hermite segment "
               "shaped by the key's tangents).\n\n # Tracks and bindings\n\n Tracks live in a shared "
               "track list, so many animations of many instances of one model can play the same "
               "data. Which entity a track moves is told by the animation's track bindings, keyed by "
               "the track's id; a disabled binding leaves its target alone.\n\n # Playback\n\n An "
               "animation plays the part of the time line its time slice selects, at its speed (a "
               "negative speed plays backward). A looped animation wraps at the ends of the slice; "
               "one that is not looped stops at the end it runs into. Signals placed on the time "
               "line emit events when playback passes them.",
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
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::AnimationTracksData>();
