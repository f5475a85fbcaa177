/*
 * Turns sampled animation values into the types of the properties they drive, and compares and
 * blends the samples before that. TargetOf maps a value type's id to a C++ type, and the tables of
 * names, type ids and writers are generated from it, so one id picks matching entries in them.
 * Blending stays in float and changes its first argument in place; conversion happens only when a
 * value is applied. apply_to_property then checks the id, the sample kind and the property's type
 * id, in that order, and the writer it calls depends on those checks because it casts a raw
 * pointer.
 */
#include "animation/value.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "animation/value_meta.hpp"
#include "core/log.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/reflect_visit.hpp"

namespace tesmo {

namespace {

// The element types in id order within a dimension group.
template <size_t E>
struct ElementOf;
template <> struct ElementOf<0> { using type = bool; };
template <> struct ElementOf<1> { using type = float; };
template <> struct ElementOf<2> { using type = double; };
template <> struct ElementOf<3> { using type = uint64_t; };
template <> struct ElementOf<4> { using type = int64_t; };
template <> struct ElementOf<5> { using type = uint32_t; };
template <> struct ElementOf<6> { using type = int32_t; };
template <> struct ElementOf<7> { using type = uint16_t; };
template <> struct ElementOf<8> { using type = int16_t; };
template <> struct ElementOf<9> { using type = uint8_t; };
template <> struct ElementOf<10> { using type = int8_t; };

// The type a value type names: group 0 the element itself, groups 1 to 3 a vector of it, 44 and
// 45 the two unit quaternions.
template <size_t Id>
struct TargetOf {
  using Element = typename ElementOf<Id % 11>::type;
  // Id 24 gives group 2 and element 24 % 11 = 2, so the type is a three-component vector of
  // double, Vector3F64.
  static constexpr size_t group = Id / 11;
  using type = std::conditional_t<group == 0, Element, glm::vec<static_cast<glm::length_t>(group + 1), Element, glm::defaultp>>;
};
// The arithmetic above would make 44 a five-component vector of bool, so the quaternions need
// their own specialisations.
template <> struct TargetOf<44> { using type = glm::quat; };
template <> struct TargetOf<45> { using type = glm::dquat; };

// Truncation toward zero, saturated to the element's range; NaN gives 0.
template <class E>
E convert_component(float c) {
  if constexpr (std::is_same_v<E, bool>) {
    // Nothing is truncated here: 0.25 gives true, and so does NaN, which compares unequal to zero.
    return c != 0.0f;
  } else if constexpr (std::is_floating_point_v<E>) {
    return static_cast<E>(c);
  } else {
    // NaN would fail both limit checks below and reach the integer cast, which is undefined for
    // it.
    if (std::isnan(c)) return 0;
    const double d = c;
    // Both limits as doubles are exact powers of two (or their neighbours for the small types),
    // so every value strictly between them truncates into range.
    if (d >= static_cast<double>(std::numeric_limits<E>::max())) return std::numeric_limits<E>::max();
    // For uint8_t, 300.7 has already returned 255, -3.2 returns 0 here, and 41.9 goes on to
    // truncate to 41.
    if (d <= static_cast<double>(std::numeric_limits<E>::min())) return std::numeric_limits<E>::min();
    return static_cast<E>(std::trunc(d));
  }
}

template <size_t... I>
constexpr auto make_type_names(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{TypePath<typename TargetOf<I>::type>::value...};
}
constexpr auto TYPE_NAMES = make_type_names(std::make_index_sequence<VALUE_TYPE_COUNT>{});

template <size_t... I>
constexpr auto make_type_ids(std::index_sequence<I...>) {
  return std::array<TypeId, sizeof...(I)>{type_id_of<typename TargetOf<I>::type>()...};
}
// Unlike the constexpr tables this one may be filled during start-up, so static initialisers in
// other files must not depend on it.
const auto TYPE_IDS = make_type_ids(std::make_index_sequence<VALUE_TYPE_COUNT>{});

// The converted value of the sample for target Id, written to `out`.
template <size_t Id>
void write_converted(const TrackValue& value, void* out) {
  using Target = typename TargetOf<Id>::type;
  // The cast is unchecked: `out` must point to a live object of exactly Target.
  Target& target = *static_cast<Target*>(out);
  if constexpr (Id == 44) {
    target = std::get<4>(value);
  } else if constexpr (Id == 45) {
    const UnitQuaternion& q = std::get<4>(value);
    // The glm constructor takes w first, unlike the x, y, z, w order used in the comparisons.
    target = glm::dquat(q.w, q.x, q.y, q.z);
  } else {
    using Element = typename ElementOf<Id % 11>::type;
    // The group is also the sample's variant index: id 13 gives 1, so Vector2 is read and two
    // components are written. A sample of another kind would make std::get throw.
    constexpr size_t group = Id / 11;
    if constexpr (group == 0) {
      target = convert_component<Element>(std::get<0>(value));
    } else {
      const auto& v = std::get<group>(value);
      for (glm::length_t i = 0; i < static_cast<glm::length_t>(group + 1); ++i)
        target[i] = convert_component<Element>(v[i]);
    }
  }
}

using Writer = void (*)(const TrackValue&, void*);
template <size_t... I>
constexpr std::array<Writer, sizeof...(I)> make_writers(std::index_sequence<I...>) {
  return {&write_converted<I>...};
}
// Turns an id known only at run time into a call of the matching template instance.
constexpr auto WRITERS = make_writers(std::make_index_sequence<VALUE_TYPE_COUNT>{});

// The sample kind a value type takes: 0 Real, 1 to 3 the vectors, 4 the quaternion.
size_t accepted_sample(size_t id) { return id >= 44 ? 4 : id / 11; }

}  // namespace

// The id indexes the table without a range check, so `type` must be a declared enumerator.
std::string_view value_type_name(ValueType type) {
  return EnumMeta<ValueType>::entries[static_cast<size_t>(type)].name;
}

std::string_view value_type_type_name(ValueType type) { return TYPE_NAMES[static_cast<size_t>(type)]; }

bool track_values_equal(const TrackValue& a, const TrackValue& b) {
  // Besides settling unequal kinds, this lets the switch read both variants by the index of `a`.
  if (a.index() != b.index()) return false;
  switch (a.index()) {
    case 0: return std::get<0>(a) == std::get<0>(b);
    case 1: return std::get<1>(a) == std::get<1>(b);
    case 2: return std::get<2>(a) == std::get<2>(b);
    case 3: return std::get<3>(a) == std::get<3>(b);
    default: {
      const UnitQuaternion& p = std::get<4>(a);
      const UnitQuaternion& q = std::get<4>(b);
      bool same = p.x == q.x && p.y == q.y && p.z == q.z && p.w == q.w;
      bool negated = p.x == -q.x && p.y == -q.y && p.z == -q.z && p.w == -q.w;
      return same || negated;
    }
  }
}

namespace {
template <class V>
void blend_vector(V& a, const V& b, float w) {
  const float keep = 1.0f - w;
  // With nothing of `a` kept it is not read, so a non-finite `a` does not spread.
  if (keep == 0.0f) {
    a = b * w;
  } else {
    a = a * keep + b * w;
  }
}
}  // namespace

void blend_track_value(TrackValue& a, const TrackValue& b, float w) {
  if (a.index() != b.index()) return;
  switch (a.index()) {
    case 0: {
      float& x = std::get<0>(a);
      // Blending 2 towards 6 with weight 0.25 gives 2 + 0.25 * 4 = 3.
      x = x + w * (std::get<0>(b) - x);
      return;
    }
    case 1: return blend_vector(std::get<1>(a), std::get<1>(b), w);
    case 2: return blend_vector(std::get<2>(a), std::get<2>(b), w);
    case 3: return blend_vector(std::get<3>(a), std::get<3>(b), w);
    default: {
      // Works on a copy, so the early return below leaves `a` untouched even after the sign flip.
      UnitQuaternion p = std::get<4>(a);
      const UnitQuaternion& q = std::get<4>(b);
      // A negative dot product means the signs put the two more than a quarter turn apart in
      // quaternion space; negating one keeps its rotation and makes the blend take the shorter
      // way.
      if (p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w < 0.0f) p = -p;
      const float keep = 1.0f - w;
      UnitQuaternion r(p.w * keep + q.w * w, p.x * keep + q.x * w, p.y * keep + q.y * w,
                       p.z * keep + q.z * w);
      // Halfway from identity to a half turn about y the sum is w 0.5, y 0.5 with length about
      // 0.707; dividing gives 0.707 for both, a quarter turn.
      const float length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
      // Only weights outside 0..1 can cancel the two; the value is then left as it was.
      if (!(length > 0.0f)) return;
      std::get<4>(a) = UnitQuaternion(r.w / length, r.x / length, r.y / length, r.z / length);
      return;
    }
  }
}

void BoundValueCollection::blend_with(const BoundValueCollection& other, float weight) {
  if (values.empty() || other.values.empty()) return;
  for (BoundValue& v : values) {
    for (const BoundValue& o : other.values) {
      if (o.binding == v.binding) {
        blend_track_value(v.value, o.value, weight);
        break;
      }
    }
  }
}

bool BoundValue::apply_to_property(ReflectRef property, ValueType type) const {
  const auto id = static_cast<size_t>(type);
  // The range check must come first, since the id indexes the tables below. Vector3U8 is id 31,
  // and 31 / 11 = 2 accepts only a Vector3 sample.
  if (id >= VALUE_TYPE_COUNT || accepted_sample(id) != value.index()) return false;
  bool written = false;
  property.info->as_any_mut(property.ptr, [&](AnyMut any) {
    // The match is exact: an f64 property is not written through F32.
    if (any.id != TYPE_IDS[id]) return;
    WRITERS[id](value, any.ptr);
    written = true;
  });
  if (!written) {
    Log::err("Animation: unable to set value of type " + std::string(TYPE_NAMES[id]) +
             "! Types mismatch!");
  }
  return written;
}

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::ValueType)
TESMO_REFLECT_VISIT(tesmo::PropertyBinding)
TESMO_REFLECT_VISIT(tesmo::ValueBinding)
