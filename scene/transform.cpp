#include "scene/transform.hpp"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/log.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "core/visitor/visit.hpp"
#include "scene/node_walks_meta.hpp"

#include <bit>
#include <cstdint>

namespace tesmo {
namespace {

const UnitQuaternion k_identity_rotation{1.0f, 0.0f, 0.0f, 0.0f};

// Exact comparison per component, as floats: NaN never equals.
bool same_value(const Vector3& a, const Vector3& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
bool same_value(const UnitQuaternion& a, const UnitQuaternion& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

Matrix4 translation(const Vector3& v) { return glm::translate(Matrix4(1.0f), v); }

// Whether the factor a value gives in the local matrix equals the identity, as floats (a zero
// of either sign): a translation by zero, the rotation of the identity quaternion (its diagonal
// does not depend on w; its other entries are then products with zeros), the identity itself.
bool is_zero(const Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
bool is_identity(const UnitQuaternion& q) { return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f; }
bool is_identity(const Matrix3& m) { return m == Matrix3(1.0f); }

// Whether m times a factor equal to the identity gives m back bit for bit. Every entry of the
// product is then its own entry plus products with zeros: when all of them are finite these are
// zeros, which leave a non-zero sum as it is and give a zero sum the sign +0 unless all its terms
// are -0. An entry of -0, one that is not finite, and a subnormal one (which a mode flushing
// them would change) can come out otherwise.
bool passes_identity_unchanged(const Vector4& column) {
  bool all = true;
  for (int r = 0; r < 4; ++r) {
    const uint32_t bits = std::bit_cast<uint32_t>(column[r]);
    const uint32_t exponent = (bits >> 23) & 0xffu;
    all &= bits == 0 || (exponent != 0 && exponent != 0xffu);
  }
  return all;
}
bool passes_identity_unchanged(const Matrix4& m) {
  bool all = true;
  for (int c = 0; c < 4; ++c) all &= passes_identity_unchanged(m[c]);
  return all;
}

}  // namespace

Transform::Transform()
    : local_scale_(InheritableVariable<Vector3>::new_modified(Vector3(1.0f))),
      local_position_(InheritableVariable<Vector3>::new_modified(Vector3(0.0f))),
      local_rotation_(InheritableVariable<UnitQuaternion>::new_modified(k_identity_rotation)),
      pre_rotation_(InheritableVariable<UnitQuaternion>::new_modified(k_identity_rotation)),
      post_rotation_(InheritableVariable<UnitQuaternion>::new_modified(k_identity_rotation)),
      rotation_offset_(InheritableVariable<Vector3>::new_modified(Vector3(0.0f))),
      rotation_pivot_(InheritableVariable<Vector3>::new_modified(Vector3(0.0f))),
      scaling_offset_(InheritableVariable<Vector3>::new_modified(Vector3(0.0f))),
      scaling_pivot_(InheritableVariable<Vector3>::new_modified(Vector3(0.0f))) {}

template <class T>
Transform& Transform::set_field(InheritableVariable<T>& field, const T& value) {
  if (!dirty_ && same_value(field.get(), value)) return *this;
  field.set_value_and_mark_modified(value);
  dirty_ = true;
  return *this;
}

Transform& Transform::set_scale(const Vector3& v) { return set_field(local_scale_, v); }
Transform& Transform::set_position(const Vector3& v) { return set_field(local_position_, v); }
Transform& Transform::set_rotation(const UnitQuaternion& q) { return set_field(local_rotation_, q); }
Transform& Transform::set_pre_rotation(const UnitQuaternion& q) {
  return set_field(pre_rotation_, q);
}
Transform& Transform::set_post_rotation(const UnitQuaternion& q) {
  if (!dirty_ && same_value(post_rotation_.get(), q)) return *this;
  post_rotation_.set_value_and_mark_modified(q);
  post_rotation_matrix_ = inverse_post_rotation_matrix(q);
  dirty_ = true;
  return *this;
}
Transform& Transform::set_rotation_offset(const Vector3& v) { return set_field(rotation_offset_, v); }
Transform& Transform::set_rotation_pivot(const Vector3& v) { return set_field(rotation_pivot_, v); }
Transform& Transform::set_scaling_offset(const Vector3& v) { return set_field(scaling_offset_, v); }
Transform& Transform::set_scaling_pivot(const Vector3& v) { return set_field(scaling_pivot_, v); }

void Transform::rebuild_matrix() const {
  const Vector3& rotation_pivot = *rotation_pivot_;
  const Vector3& scaling_pivot = *scaling_pivot_;
  // The product of the table, taken left to right as written. Most transforms leave the offsets,
  // the pivots and the pre- and post-rotation at their defaults, whose factors are the identity
  // up to the signs of their zeros; such a factor is passed by whenever the product so far would
  // come out of it bit for bit the same (passes_identity_unchanged).
  Matrix4 m = translation(*local_position_);
  int unchanged = -1;  // whether m passes an identity factor unchanged; -1 until asked
  // The first three columns of a translation are the identity's, which pass: only the last one
  // needs looking at until m is multiplied.
  bool translation_only = true;
  auto times = [&](bool identity, auto factor) {
    if (identity) {
      if (unchanged < 0) unchanged = translation_only ? passes_identity_unchanged(m[3]) : passes_identity_unchanged(m);
      if (unchanged) return;
    }
    m = m * factor();
    unchanged = -1;
    translation_only = false;
  };
  times(is_zero(*rotation_offset_), [&] { return translation(*rotation_offset_); });
  times(is_zero(rotation_pivot), [&] { return translation(rotation_pivot); });
  times(is_identity(*pre_rotation_), [&] { return glm::mat4_cast(*pre_rotation_); });
  times(is_identity(*local_rotation_), [&] { return glm::mat4_cast(*local_rotation_); });
  times(is_identity(post_rotation_matrix_), [&] { return Matrix4(post_rotation_matrix_); });
  times(is_zero(rotation_pivot), [&] { return translation(-rotation_pivot); });
  times(is_zero(*scaling_offset_), [&] { return translation(*scaling_offset_); });
  times(is_zero(scaling_pivot), [&] { return translation(scaling_pivot); });
  times(*local_scale_ == Vector3(1.0f), [&] { return glm::scale(Matrix4(1.0f), *local_scale_); });
  times(is_zero(scaling_pivot), [&] { return translation(-scaling_pivot); });
  matrix_ = m;
  dirty_ = false;
}

Matrix3 Transform::inverse_post_rotation_matrix(const UnitQuaternion& q) {
  // The identity rotation (zeros of either sign), which most transforms keep, comes out of the
  // general way below as exactly the identity: its products are all zeros and ones.
  if (is_identity(q)) return Matrix3(1.0f);
  // The homogeneous form of the rotation matrix: the same for a unit quaternion, and the zero
  // matrix (not the identity) for the zero quaternion, which must take the fallback.
  const float ww = q.w * q.w, xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  Matrix3 m;
  m[0] = Vector3(ww + xx - yy - zz, 2.0f * (q.x * q.y + q.w * q.z), 2.0f * (q.x * q.z - q.w * q.y));
  m[1] = Vector3(2.0f * (q.x * q.y - q.w * q.z), ww - xx + yy - zz, 2.0f * (q.y * q.z + q.w * q.x));
  m[2] = Vector3(2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x), ww - xx - yy + zz);
  if (glm::determinant(m) == 0.0f) {
    Log::warn("Unable to inverse post rotation matrix! Fallback to identity matrix.");
    return Matrix3(1.0f);
  }
  Matrix3 inverse = glm::inverse(m);
  // The adjugate's negated zero products give -0.0; adding 0 keeps every value and makes the
  // zeros those of the identity the default transform holds.
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) inverse[c][r] += 0.0f;
  return inverse;
}

VisitResult Transform::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(tesmo::visit(local_scale_, "LocalScale", visitor));
  TESMO_TRY_VOID(tesmo::visit(local_position_, "LocalPosition", visitor));
  TESMO_TRY_VOID(tesmo::visit(local_rotation_, "LocalRotation", visitor));
  TESMO_TRY_VOID(tesmo::visit(pre_rotation_, "PreRotation", visitor));
  TESMO_TRY_VOID(tesmo::visit(post_rotation_, "PostRotation", visitor));
  TESMO_TRY_VOID(tesmo::visit(rotation_offset_, "RotationOffset", visitor));
  TESMO_TRY_VOID(tesmo::visit(rotation_pivot_, "RotationPivot", visitor));
  TESMO_TRY_VOID(tesmo::visit(scaling_offset_, "ScalingOffset", visitor));
  TESMO_TRY_VOID(tesmo::visit(scaling_pivot_, "ScalingPivot", visitor));
  if (visitor.is_reading()) post_rotation_matrix_ = inverse_post_rotation_matrix(*post_rotation_);
  return {};
}

// ---- Builder.

TransformBuilder& TransformBuilder::with_local_scale(const Vector3& v) {
  scale_ = v;
  return *this;
}
TransformBuilder& TransformBuilder::with_local_position(const Vector3& v) {
  position_ = v;
  return *this;
}
TransformBuilder& TransformBuilder::with_local_rotation(const UnitQuaternion& q) {
  rotation_ = q;
  return *this;
}
TransformBuilder& TransformBuilder::with_pre_rotation(const UnitQuaternion& q) {
  pre_rotation_ = q;
  return *this;
}
TransformBuilder& TransformBuilder::with_post_rotation(const UnitQuaternion& q) {
  post_rotation_ = q;
  return *this;
}
TransformBuilder& TransformBuilder::with_rotation_offset(const Vector3& v) {
  rotation_offset_ = v;
  return *this;
}
TransformBuilder& TransformBuilder::with_rotation_pivot(const Vector3& v) {
  rotation_pivot_ = v;
  return *this;
}
TransformBuilder& TransformBuilder::with_scaling_offset(const Vector3& v) {
  scaling_offset_ = v;
  return *this;
}
TransformBuilder& TransformBuilder::with_scaling_pivot(const Vector3& v) {
  scaling_pivot_ = v;
  return *this;
}

Transform TransformBuilder::build() const {
  Transform t;
  t.local_scale_ = InheritableVariable<Vector3>::new_modified(scale_);
  t.local_position_ = InheritableVariable<Vector3>::new_modified(position_);
  t.local_rotation_ = InheritableVariable<UnitQuaternion>::new_modified(rotation_);
  t.pre_rotation_ = InheritableVariable<UnitQuaternion>::new_modified(pre_rotation_);
  t.post_rotation_ = InheritableVariable<UnitQuaternion>::new_modified(post_rotation_);
  t.rotation_offset_ = InheritableVariable<Vector3>::new_modified(rotation_offset_);
  t.rotation_pivot_ = InheritableVariable<Vector3>::new_modified(rotation_pivot_);
  t.scaling_offset_ = InheritableVariable<Vector3>::new_modified(scaling_offset_);
  t.scaling_pivot_ = InheritableVariable<Vector3>::new_modified(scaling_pivot_);
  t.post_rotation_matrix_ = Transform::inverse_post_rotation_matrix(post_rotation_);
  t.dirty_ = true;
  return t;
}

}  // namespace tesmo

TESMO_DESCRIBE(tesmo::Transform, "tesmo_impl::scene::transform::Transform", "tesmo-impl",
               " See module docs.",
               TESMO_FIELD(local_scale_, .description = " Local scale of the transform", .step = 0.1,
                           .name = "local_scale"),
               TESMO_FIELD(local_position_, .description = " Local position of the transform",
                           .step = 0.1, .name = "local_position"),
               TESMO_FIELD(local_rotation_, .description = " Local rotation of the transform",
                           .step = 1.0, .name = "local_rotation"),
               TESMO_FIELD(pre_rotation_,
                           .description = " Pre rotation of the transform. Applied before local rotation.",
                           .step = 1.0, .name = "pre_rotation"),
               TESMO_FIELD(post_rotation_,
                           .description = " Post rotation of the transform. Applied after local rotation.",
                           .step = 1.0, .name = "post_rotation"),
               TESMO_FIELD(rotation_offset_, .description = " Rotation offset of the transform.",
                           .step = 0.1, .name = "rotation_offset"),
               TESMO_FIELD(rotation_pivot_, .description = " Rotation pivot of the transform.",
                           .step = 0.1, .name = "rotation_pivot"),
               TESMO_FIELD(scaling_offset_, .description = " Scale offset of the transform.",
                           .step = 0.1, .name = "scaling_offset"),
               TESMO_FIELD(scaling_pivot_, .description = " Scale pivot of the transform.",
                           .step = 0.1, .name = "scaling_pivot"))

namespace tesmo {

// Every declared field, the caches included.
void debug_form(DebugFormatter& f, const Transform& t) {
  DebugRecord(f, "Transform")
      .field("dirty", [&](DebugFormatter& g) { debug_value(g, t.is_dirty()); })
      .field("local_scale", [&](DebugFormatter& g) { debug_value(g, t.scale()); })
      .field("local_position", [&](DebugFormatter& g) { debug_value(g, t.position()); })
      .field("local_rotation", [&](DebugFormatter& g) { debug_value(g, t.rotation()); })
      .field("pre_rotation", [&](DebugFormatter& g) { debug_value(g, t.pre_rotation()); })
      .field("post_rotation", [&](DebugFormatter& g) { debug_value(g, t.post_rotation()); })
      .field("rotation_offset", [&](DebugFormatter& g) { debug_value(g, t.rotation_offset()); })
      .field("rotation_pivot", [&](DebugFormatter& g) { debug_value(g, t.rotation_pivot()); })
      .field("scaling_offset", [&](DebugFormatter& g) { debug_value(g, t.scaling_offset()); })
      .field("scaling_pivot", [&](DebugFormatter& g) { debug_value(g, t.scaling_pivot()); })
      .field("matrix", [&](DebugFormatter& g) { debug_value(g, t.matrix_); })
      .field("post_rotation_matrix",
             [&](DebugFormatter& g) { debug_value(g, t.post_rotation_matrix()); })
      .finish();
}

// The nine settings are assigned by their setters: a value of the setting's own type is stored,
// marked MODIFIED and NEED_SYNC, and the matrix rebuilt on its next use; anything else is
// refused before anything changes.
class TransformInfo final : public RecordInfo<Transform> {
 public:
  void set_field(void* p, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    Transform& t = *static_cast<Transform*>(p);
    auto assign = [&](auto& field, bool post_rotation) {
      using V = typename std::remove_cvref_t<decltype(field)>::ValueType;
      Result<V, ReflectBox> incoming = take<V>(std::move(value));
      if (incoming.is_err()) {
        f(Err{FieldSetError{FieldTypeMismatch{reflect_info<V>().type_name(),
                                              std::move(incoming).error()}}});
        return;
      }
      V v = std::move(incoming).value();
      if constexpr (std::is_same_v<V, UnitQuaternion>) {
        if (post_rotation) t.post_rotation_matrix_ = Transform::inverse_post_rotation_matrix(v);
      }
      t.dirty_ = true;
      V previous = field.set_value_and_mark_modified(std::move(v));
      f(ReflectBox::make<V>(std::move(previous)));
    };
    if (name == "local_scale") return assign(t.local_scale_, false);
    if (name == "local_position") return assign(t.local_position_, false);
    if (name == "local_rotation") return assign(t.local_rotation_, false);
    if (name == "pre_rotation") return assign(t.pre_rotation_, false);
    if (name == "post_rotation") return assign(t.post_rotation_, true);
    if (name == "rotation_offset") return assign(t.rotation_offset_, false);
    if (name == "rotation_pivot") return assign(t.rotation_pivot_, false);
    if (name == "scaling_offset") return assign(t.scaling_offset_, false);
    if (name == "scaling_pivot") return assign(t.scaling_pivot_, false);
    f(Err{FieldSetError{FieldNotFound{std::string(name), std::move(value)}}});
  }
};

template <>
struct InfoOf<Transform> {
  using type = TransformInfo;
};

void mark_transform_modified(Transform& transform, std::span<const TypeId> ignored) {
  node_walks::for_each_reflected_field(transform, [&](auto& field) __attribute__((always_inline)) {
    node_walks::mark_field(field, ignored);
  });
}

void collect_transform_resources(const Transform& transform, ResourceSet& out) {
  node_walks::for_each_reflected_field(transform, [&](const auto& field) __attribute__((always_inline)) {
    node_walks::collect_field(field, out);
  });
}

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::Transform)
