/*
 * Samples a track's curves at one time and pairs the result with the place it should go.
 * Track::fetch asks its container, which reads curve i for component i and assembles a number,
 * vector or quaternion according to its kind. Too few curves give an empty optional, which the
 * track hands on. Sampling changes no state.
 */
#include "animation/track.hpp"

#include <cmath>

#include "animation/track_meta.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/reflect_visit.hpp"

namespace tesmo {

TrackDataContainer::TrackDataContainer(TrackValueKind k) : kind(k) {
  curves.resize(curve_count(k));  // each default curve draws its own fresh id
}

namespace {

// The axis must have unit length, as it is not normalised here; otherwise the result is not a unit
// quaternion.
UnitQuaternion half_angle(const Vector3& axis, float angle) {
  const float half = angle * 0.5f;
  const float s = std::sin(half);
  return UnitQuaternion(std::cos(half), axis.x * s, axis.y * s, axis.z * s);
}

// Hamilton product, written out so the evaluation order is the one the curves were made for.
UnitQuaternion hamilton(const UnitQuaternion& a, const UnitQuaternion& b) {
  // Order matters: the product a * b rotates by b first and then by a.
  return UnitQuaternion(a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
                        a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                        a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w);
}

}  // namespace

std::optional<TrackValue> TrackDataContainer::fetch(float time) const {
  // The lambda below indexes without a bounds check, so this test must come first. Surplus curves
  // are allowed and never read.
  if (curves.size() < curve_count(kind)) return std::nullopt;
  auto c = [&](size_t i) { return curves[i].fetch(time); };
  switch (kind) {
    case TrackValueKind::Real:
      return TrackValue(c(0));
    case TrackValueKind::Vector2:
      return TrackValue(Vector2(c(0), c(1)));
    case TrackValueKind::Vector3:
      return TrackValue(Vector3(c(0), c(1), c(2)));
    case TrackValueKind::Vector4:
      return TrackValue(Vector4(c(0), c(1), c(2), c(3)));
    case TrackValueKind::UnitQuaternionEuler: {
      const UnitQuaternion qx = half_angle({1, 0, 0}, c(0));
      const UnitQuaternion qy = half_angle({0, 1, 0}, c(1));
      const UnitQuaternion qz = half_angle({0, 0, 1}, c(2));
      // X turns first, then Y, then Z. A product of unit quaternions has unit length up to
      // rounding, so it is not normalised.
      return TrackValue(hamilton(hamilton(qz, qy), qx));
    }
    case TrackValueKind::UnitQuaternion: {
      const float x = c(0), y = c(1), z = c(2), w = c(3);
      // Squares can overflow: a component of 1e20 makes the length infinite, which also ends in
      // the identity.
      const float length = std::sqrt(x * x + y * y + z * z + w * w);
      // A zero (or non-finite) sample would make every component NaN, and the NaN would spread
      // through the node's whole subtree; it keeps the identity instead.
      if (!(length > 0.0f) || !std::isfinite(length)) return TrackValue(UnitQuaternion(1, 0, 0, 0));
      return TrackValue(UnitQuaternion(w / length, x / length, y / length, z / length));
    }
  }
  // Reached only when kind holds a value outside the cases above.
  return std::nullopt;
}

// The id is not a parameter, so its default initialiser gives each track built here a fresh one.
Track::Track(TrackDataContainer f, ValueBinding b) : binding(std::move(b)), frames(std::move(f)) {}

Track Track::new_position() { return Track(TrackDataContainer(TrackValueKind::Vector3), position_binding()); }
Track Track::new_rotation() {
  return Track(TrackDataContainer(TrackValueKind::UnitQuaternionEuler), rotation_binding());
}
Track Track::new_scale() { return Track(TrackDataContainer(TrackValueKind::Vector3), scale_binding()); }

std::optional<BoundValue> Track::fetch(float time) const {
  std::optional<TrackValue> value = frames.fetch(time);
  if (!value) return std::nullopt;
  return BoundValue{binding, *value};
}

}  // namespace tesmo

// The first five types are the ones track_meta.hpp declares as extern templates.
TESMO_REFLECT_VISIT(tesmo::TrackValueKind)
TESMO_REFLECT_VISIT(tesmo::TrackDataContainer)
TESMO_REFLECT_VISIT(tesmo::Track)
TESMO_REFLECT_VISIT(tesmo::TrackBinding)
TESMO_REFLECT_VISIT(tesmo::AnimationSignal)
TESMO_REFLECT(std::vector<tesmo::Track>)
TESMO_REFLECT(std::vector<tesmo::Curve>)
