#include "core/math/curve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/math/curve_meta.hpp"
#include "core/reflect/reflect_impl.hpp"

namespace tesmo {

CurveKey::CurveKey(float location, float value, CurveKeyKind kind)
    : id(Uuid::new_v4()), location(location), value(value), kind(kind) {}

Curve Curve::from_keys(std::vector<CurveKey> keys) {
  // A total order: numbers ascending, then every key whose location is not a number, so the
  // sort stays well defined whatever the input.
  std::stable_sort(keys.begin(), keys.end(), [](const CurveKey& a, const CurveKey& b) {
    bool a_nan = std::isnan(a.location), b_nan = std::isnan(b.location);
    if (a_nan || b_nan) return !a_nan && b_nan;
    return a.location < b.location;
  });
  Curve curve;
  curve.keys = std::move(keys);
  return curve;
}

namespace {

// The segment from left to right at parameter t, by the left key's kind. Cubic tangents are
// scaled by the difference of the two values, not by the distance between the locations.
float sample_segment(const CurveKey& left, const CurveKey& right, float t) {
  switch (left.kind.value.index()) {
    case 0:
      return t == 1.0f ? right.value : left.value;
    case 1:
      return (right.value - left.value) * t + left.value;
    default: {
      float d = std::fabs(right.value - left.value);
      float t2 = t * t;
      float t3 = t * t2;
      float h00 = ((t3 + t3) - 3.0f * t2) + 1.0f;
      float h10 = (t3 - (t2 + t2)) + t;
      float h01 = 3.0f * t2 - (t3 + t3);
      float h11 = t3 - t2;
      float m0 = left.kind.cubic()->right_tangent;
      const CurveKeyKind::Cubic* rc = right.kind.cubic();
      float m1 = rc ? rc->left_tangent : 0.0f;
      return (h11 * m1) * d + (h01 * right.value + ((h10 * m0) * d + h00 * left.value));
    }
  }
}

}  // namespace

float Curve::fetch(float x) const {
  size_t n = keys.size();
  if (n == 0) return 0.0f;
  if (keys.front().location >= x) return keys.front().value;
  if (x >= keys.back().location) return keys.back().value;

  size_t base = 0, size = n;
  while (size > 1) {
    size_t half = size / 2;
    size_t mid = base + half;
    if (x > keys[mid].location) base = mid;
    size -= half;
  }
  size_t right = x > keys[base].location ? base + 1 : base;
  size_t left = right == 0 ? 0 : right - 1;
  const CurveKey& l = keys[left];
  const CurveKey& r = keys[right];
  float t = (x - l.location) / (r.location - l.location);
  return sample_segment(l, r, t);
}

Rectf Curve::bounds() const {
  if (keys.empty()) return Rectf{};
  if (keys.size() == 1) return Rectf(keys[0].location, keys[0].value, 0.0f, 0.0f);

  constexpr float big = std::numeric_limits<float>::max();
  float min_x = big, min_y = big, max_x = -big, max_y = -big;
  auto take_x = [&](float x) {
    if (std::isnan(x)) return;
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
  };
  auto take_y = [&](float y) {
    if (std::isnan(y)) return;
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  };

  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    const CurveKey& l = keys[i];
    const CurveKey& r = keys[i + 1];
    take_x(l.location);
    take_x(r.location);
    take_y(l.value);
    take_y(r.value);
    const CurveKeyKind::Cubic* lc = l.kind.cubic();
    if (!lc) continue;
    // Zeros of the derivative of the segment: a t^2 + b t + c with the scaled tangents.
    float d = std::fabs(r.value - l.value);
    float m0 = lc->right_tangent * d;
    const CurveKeyKind::Cubic* rc = r.kind.cubic();
    float m1 = (rc ? rc->left_tangent : 0.0f) * d;
    float p0 = l.value, p1 = r.value;
    float a = 6.0f * p0 + 3.0f * m0 - 6.0f * p1 + 3.0f * m1;
    float b = -6.0f * p0 - 4.0f * m0 + 6.0f * p1 - 2.0f * m1;
    float c = m0;
    float disc = b * b - 4.0f * a * c;
    if (!(disc >= 0.0f)) continue;
    // The stable form of the roots: no cancellation, and a = 0 falls out as the linear root.
    float q = -0.5f * (b + std::copysign(std::sqrt(disc), b));
    for (float t : {q / a, c / q}) {
      if (t > 0.0f && t < 1.0f) take_y(sample_segment(l, r, t));
    }
  }
  return Rectf(min_x, min_y, max_x - min_x, max_y - min_y);
}

// Cubic tangents are fields only while the kind is cubic; the other kinds have none.
class CurveKeyKindInfo final : public ValueInfo<CurveKeyKind> {
  static const FieldDescriptor* descriptors() {
    static const FieldDescriptor d[2] = {
        [] {
          FieldDescriptor f;
          f.name = "Cubic@left_tangent";
          f.display_name = "Left Tangent";
          return f;
        }(),
        [] {
          FieldDescriptor f;
          f.name = "Cubic@right_tangent";
          f.display_name = "Right Tangent";
          return f;
        }(),
    };
    return d;
  }
  static float* tangent(void* p, size_t i) {
    CurveKeyKind::Cubic* c = self(p).cubic();
    if (!c) return nullptr;
    return i == 0 ? &c->left_tangent : &c->right_tangent;
  }
  static std::optional<size_t> tangent_index(const void* p, std::string_view name) {
    if (!self(p).cubic()) return std::nullopt;
    for (size_t i = 0; i < 2; ++i)
      if (descriptors()[i].name == name) return i;
    return std::nullopt;
  }

 public:
  void fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const override {
    if (!self(p).cubic()) return f({});
    void* m = const_cast<void*>(p);
    FieldEntry entries[2] = {{&descriptors()[0], tangent(m, 0), &reflect_info<float>()},
                             {&descriptors()[1], tangent(m, 1), &reflect_info<float>()}};
    f(std::span<const FieldEntry>(entries, 2));
  }
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override {
    if (!self(p).cubic()) return f({});
    FieldEntryMut entries[2] = {{&descriptors()[0], tangent(p, 0), &reflect_info<float>()},
                                {&descriptors()[1], tangent(p, 1), &reflect_info<float>()}};
    f(std::span<const FieldEntryMut>(entries, 2));
  }
  void field(const void* p, std::string_view name,
             FunctionRef<void(std::optional<ReflectCRef>)> f) const override {
    auto i = tangent_index(p, name);
    if (!i) return f(std::nullopt);
    f(ReflectCRef{tangent(const_cast<void*>(p), *i), &reflect_info<float>()});
  }
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override {
    auto i = tangent_index(p, name);
    if (!i) return f(std::nullopt);
    f(ReflectRef{tangent(p, *i), &reflect_info<float>()});
  }
};

template <>
struct InfoOf<CurveKeyKind> {
  using type = CurveKeyKindInfo;
};

void debug_form(DebugFormatter& f, const CurveKeyKind& kind) {
  if (const CurveKeyKind::Cubic* c = kind.cubic()) {
    DebugRecord(f, "Cubic")
        .field("left_tangent", [&](DebugFormatter& g) { debug_float(g, c->left_tangent); })
        .field("right_tangent", [&](DebugFormatter& g) { debug_float(g, c->right_tangent); })
        .finish();
  } else {
    f.write(kind.id() == 0 ? "Constant" : "Linear");
  }
}

}  // namespace tesmo

TESMO_REFLECT(tesmo::CurveKeyKind)
TESMO_REFLECT(tesmo::Curve)

#include "core/visitor/visit.hpp"

namespace tesmo {

// "Id" first; only a cubic kind has tangents. An unknown id leaves the kind as it was.
VisitResult visit(CurveKeyKind& kind, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  uint32_t id = kind.id();
  TESMO_TRY_VOID(visit(id, "Id", visitor));
  if (visitor.is_reading()) {
    switch (id) {
      case 0: kind = CurveKeyKind::Constant{}; break;
      case 1: kind = CurveKeyKind::Linear{}; break;
      case 2: kind = CurveKeyKind::Cubic{}; break;
      default: return Err{unknown_id_error(TypePath<CurveKeyKind>::value, id)};
    }
  }
  if (CurveKeyKind::Cubic* cubic = kind.cubic()) {
    TESMO_TRY_VOID(visit(cubic->left_tangent, "LeftTangent", visitor));
    TESMO_TRY_VOID(visit(cubic->right_tangent, "RightTangent", visitor));
  }
  return {};
}

VisitResult visit(CurveKey& key, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(key, visitor);
}

// Keys read so far stay in the list when a later one fails.
VisitResult visit(Curve& curve, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(curve, visitor);
}

}  // namespace tesmo

// The key's own visit above stands in its region; its fields go through the generic one.
TESMO_DESCRIBED_VISIT(tesmo::CurveKey)
