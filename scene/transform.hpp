// Transform: a node's local transform. Besides position, rotation and scale it carries the terms
// imported models need (a pre- and a post-rotation around the main rotation, offsets and pivots
// for rotation and scaling), and caches its matrix, rebuilding it only after a change.
//
//   M = T(position) T(rotation_offset) T(rotation_pivot) R(pre_rotation) R(rotation) P
//       T(-rotation_pivot) T(scaling_offset) T(scaling_pivot) S(scale) T(-scaling_pivot)
//
// where P is post_rotation_matrix, the inverse of the post-rotation's matrix: only that cached
// inverse enters the product, never the post-rotation quaternion itself.
#pragma once

#include <string_view>

#include "core/math/types.hpp"
#include "core/reflect/reflect.hpp"
#include "core/variable.hpp"
#include "core/visitor/error.hpp"

namespace tesmo {

class Visitor;
class DebugFormatter;
class TransformInfo;

class Transform {
 public:
  // Scale one, everything else zero or identity, every setting marked MODIFIED, dirty.
  Transform();

  const InheritableVariable<Vector3>& scale() const { return local_scale_; }
  const InheritableVariable<Vector3>& position() const { return local_position_; }
  const InheritableVariable<UnitQuaternion>& rotation() const { return local_rotation_; }
  const InheritableVariable<UnitQuaternion>& pre_rotation() const { return pre_rotation_; }
  const InheritableVariable<UnitQuaternion>& post_rotation() const { return post_rotation_; }
  const InheritableVariable<Vector3>& rotation_offset() const { return rotation_offset_; }
  const InheritableVariable<Vector3>& rotation_pivot() const { return rotation_pivot_; }
  const InheritableVariable<Vector3>& scaling_offset() const { return scaling_offset_; }
  const InheritableVariable<Vector3>& scaling_pivot() const { return scaling_pivot_; }

  // Each stores the value, marks it MODIFIED and NEED_SYNC and sets the dirty mark, except that
  // the same value (every component equal as floats) on a clean transform changes nothing, so a
  // caller writing the same position every frame causes no rebuilds.
  Transform& set_scale(const Vector3& value);
  Transform& set_position(const Vector3& value);
  Transform& set_rotation(const UnitQuaternion& value);
  Transform& set_pre_rotation(const UnitQuaternion& value);
  // Also recomputes post_rotation_matrix.
  Transform& set_post_rotation(const UnitQuaternion& value);
  Transform& set_rotation_offset(const Vector3& value);
  Transform& set_rotation_pivot(const Vector3& value);
  Transform& set_scaling_offset(const Vector3& value);
  Transform& set_scaling_pivot(const Vector3& value);
  Transform& offset(const Vector3& delta) { return set_position(*local_position_ + delta); }

  // The local matrix, rebuilt first when dirty. Inline: the graph's update reads it for every
  // node below a change, nearly always clean.
  Matrix4 matrix() const {
    if (dirty_) rebuild_matrix();
    return matrix_;
  }
  const Matrix3& post_rotation_matrix() const { return post_rotation_matrix_; }
  bool is_dirty() const { return dirty_; }

  // The inverse of the quaternion's 3x3 rotation matrix; a singular one logs "Unable to inverse
  // post rotation matrix! Fallback to identity matrix." and gives the identity.
  static Matrix3 inverse_post_rotation_matrix(const UnitQuaternion& rotation);

  // The region "LocalScale" ... "ScalingPivot" (inheritable values); the caches are not stored,
  // and post_rotation_matrix is recomputed after a successful read.
  VisitResult visit(std::string_view name, Visitor& visitor);

 private:
  friend class TransformBuilder;
  friend class TransformInfo;
  friend struct TypeMeta<Transform>;
  friend void debug_form(DebugFormatter& f, const Transform& t);

  template <class T>
  Transform& set_field(InheritableVariable<T>& field, const T& value);
  void rebuild_matrix() const;

  InheritableVariable<Vector3> local_scale_;
  InheritableVariable<Vector3> local_position_;
  InheritableVariable<UnitQuaternion> local_rotation_;
  InheritableVariable<UnitQuaternion> pre_rotation_;
  InheritableVariable<UnitQuaternion> post_rotation_;
  InheritableVariable<Vector3> rotation_offset_;
  InheritableVariable<Vector3> rotation_pivot_;
  InheritableVariable<Vector3> scaling_offset_;
  InheritableVariable<Vector3> scaling_pivot_;
  Matrix3 post_rotation_matrix_{1.0f};
  // The graph's update reads the mark and the matrix of every node below a change and writes
  // the node's global right after them (Base keeps it next to its local transform): keeping
  // them last and together makes that one short run of memory per node.
  mutable bool dirty_ = true;
  mutable Matrix4 matrix_{1.0f};
};

class TransformBuilder {
 public:
  TransformBuilder() = default;

  TransformBuilder& with_local_scale(const Vector3& v);
  TransformBuilder& with_local_position(const Vector3& v);
  TransformBuilder& with_local_rotation(const UnitQuaternion& q);
  TransformBuilder& with_pre_rotation(const UnitQuaternion& q);
  TransformBuilder& with_post_rotation(const UnitQuaternion& q);
  TransformBuilder& with_rotation_offset(const Vector3& v);
  TransformBuilder& with_rotation_pivot(const Vector3& v);
  TransformBuilder& with_scaling_offset(const Vector3& v);
  TransformBuilder& with_scaling_pivot(const Vector3& v);

  // Every setting MODIFIED, post_rotation_matrix from the post-rotation, dirty.
  Transform build() const;

 private:
  Vector3 scale_{1.0f};
  Vector3 position_{0.0f};
  UnitQuaternion rotation_{1.0f, 0.0f, 0.0f, 0.0f};
  UnitQuaternion pre_rotation_{1.0f, 0.0f, 0.0f, 0.0f};
  UnitQuaternion post_rotation_{1.0f, 0.0f, 0.0f, 0.0f};
  Vector3 rotation_offset_{0.0f};
  Vector3 rotation_pivot_{0.0f};
  Vector3 scaling_offset_{0.0f};
  Vector3 scaling_pivot_{0.0f};
};

template <>
struct TypePath<Transform> {
  static constexpr std::string_view value = "tesmo_impl::scene::transform::Transform";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Transform>();
