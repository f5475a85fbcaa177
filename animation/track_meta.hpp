// Descriptions of the track types (containers, tracks, track bindings, signals), for the files
// that reflect, visit or print them.
#pragma once

#include "animation/container.hpp"
#include "animation/signal.hpp"
#include "animation/track.hpp"
#include "animation/value_meta.hpp"
#include "core/math/curve_meta.hpp"
#include "core/reflect/handle_reflect.hpp"
#include "scene/graph/node_interface.hpp"

// The strings are written by hand beside the enumerators and do not follow from the C++ names, so
// renaming the enum or a variant in code leaves the described name as it was. A new kind needs its
// own pair in this list, a number of curves from curve_count and a case in
// TrackDataContainer::fetch. Without the case, fetch falls out of its switch and returns an empty
// optional, so tracks of that kind would produce no value.
TESMO_DESCRIBE_ENUM(tesmo::TrackValueKind, "tesmo_animation::container::TrackValueKind", "tesmo-animation",
                    {tesmo::TrackValueKind::Real, "Real"}, {tesmo::TrackValueKind::Vector2, "Vector2"},
                    {tesmo::TrackValueKind::Vector3, "Vector3"}, {tesmo::TrackValueKind::Vector4, "Vector4"},
                    {tesmo::TrackValueKind::UnitQuaternionEuler, "UnitQuaternionEuler"},
                    {tesmo::TrackValueKind::UnitQuaternion, "UnitQuaternion"})
TESMO_DESCRIBE_ENUM_DOC(tesmo::TrackValueKind,
                        " The kind of track output value, the animation system works only with numeric "
                        "properties and the number of variants is small.")

TESMO_DESCRIBE(tesmo::TrackDataContainer, "tesmo_animation::container::TrackDataContainer", "tesmo-animation",
               " Container for the parametric curves of one track, sampled together at one time into "
               "a value of the kind its `TrackValueKind` names. It holds at most four curves, and "
               "component i of the value is always bound to curve i: X to 0, Y to 1, Z to 2.",
               TESMO_FIELD(curves), TESMO_FIELD(kind))

TESMO_DESCRIBE(tesmo::Track, "tesmo_animation::track::Track", "tesmo-animation",
               " Track is responsible in animating a property of a single scene node. The track "
               "consists up to 4 parametric curves that contains the actual property data. "
               "Parametric curves allows the engine to perform various interpolations between key "
               "values.",
               TESMO_FIELD(binding), TESMO_FIELD(frames), TESMO_FIELD(id))

TESMO_DESCRIBE(tesmo::TrackBinding,
               "tesmo_animation::track::TrackBinding<tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>>",
               "tesmo-animation",
               " Track binding contains a handle to a target object that will be animated by an "
               "animation track. Additionally, the binding could be disabled to temporarily prevent "
               "animation from affecting the target.",
               TESMO_FIELD(enabled, .description = " The binding could be disabled to temporarily "
                                                   "prevent animation from affecting the target."),
               TESMO_FIELD(target, .description = " A target bound to a track. The actual track id is "
                                                  "stored as a key in hash map of bindings in the "
                                                  "animation."))

TESMO_DESCRIBE(tesmo::AnimationSignal, "tesmo_animation::signal::AnimationSignal", "tesmo-animation",
               " Signal is a named marker on specific time position on the animation timeline. Signal "
               "will emit an event if the animation playback time passes signal's position from "
               "left-to-right (or vice versa depending on playback direction). Signals are usually "
               "used to attach some specific actions to a position in time. For example, you can have "
               "a walking animation and you want to emit sounds when character's feet touch ground. "
               "In this case you need to add a few signals at times when each foot touches the "
               "ground. After that all you need to do is to fetch animation events one-by-one and "
               "emit respective sounds. See [`AnimationSignal`] docs for more info and examples.",
               TESMO_FIELD(id, .description = " An id of the animation signal. Any event produced by "
                                              "the signal will have this id."),
               TESMO_FIELD(name, .description = " Name of the animation signal. Could be used to find "
                                                "the signal in a container of signals."),
               TESMO_FIELD(time, .description = " A position (in seconds) on an animation time line."),
               TESMO_FIELD(enabled, .description = " The flag defines whether the signal is enabled or "
                                                   "not. Disabled signals won't produce any events."))

TESMO_DESCRIBE(tesmo::AnimationEvent, "tesmo_animation::signal::AnimationEvent", "tesmo-animation", "",
               TESMO_FIELD(signal_id), TESMO_FIELD(name))

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TrackValueKind>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TrackDataContainer>();
// The field list in the description above names binding, frames and id, which are all the data
// members of Track. The list is separate from the struct, so a member added there is not described
// until it is added here too.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Track>();
// The described name carries a Handle<Node> type argument although the C++ struct is not a
// template. It is a plain literal, so changing the type of target does not update it.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TrackBinding>();
// A type added to this group needs its description earlier in the header and a matching
// instantiation in one source file. AnimationEvent has a description above but no declaration in
// this group.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::AnimationSignal>();
