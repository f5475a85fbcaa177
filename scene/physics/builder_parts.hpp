// What the builders of the 2D and 3D physics kinds share: the settings both dimensions have, each
// `with_` returning the kind's own builder. The builds are the kinds' own (in their .cpp files,
// through the sync headers' fill helpers).
#pragma once

#include <optional>
#include <utility>

#include "core/pool/handle.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_interface.hpp"
#include "scene/physics/values.hpp"

namespace tesmo {

class Graph;

// The base of the three builder templates below. Builder is the concrete class that derives from
// it, so calls reach that class through self() without virtual functions. Builder has to offer a
// build_kind() that returns a Kind and can be called from here.
template <class Builder, class Kind>
class KindBuilderParts {
 public:
  Node build_node() { return Node::make(self().build_kind()); }
  // Only declared in this header, so each concrete builder needs an explicit instantiation where
  // the definition is visible, as collider.cpp has for ColliderBuilder; without one, calls fail to
  // link.
  Handle<Node> build(Graph& graph);

 protected:
  explicit KindBuilderParts(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}
  // Valid only when the object really is a Builder: a class that passes a sibling as its Builder
  // argument would compile, and this cast would then be undefined behaviour.
  Builder& self() { return static_cast<Builder&>(*this); }

  BaseBuilder base_builder_;
};

// Shape is a parameter because its type depends on the dimension; the other settings have the same
// types in both. The setters return Builder&, not this class, so a chain can go on to the concrete
// builder's own methods.
template <class Builder, class Kind, class Shape>
class ColliderBuilderParts : public KindBuilderParts<Builder, Kind> {
 public:
  explicit ColliderBuilderParts(BaseBuilder base_builder) : KindBuilderParts<Builder, Kind>(std::move(base_builder)) {}

  Builder& with_shape(Shape v) { shape_ = std::move(v); return this->self(); }
  Builder& with_friction(float v) { friction_ = v; return this->self(); }
  // Passing nullopt returns the density to unset, which is a different state from a density of
  // zero.
  Builder& with_density(std::optional<float> v) { density_ = v; return this->self(); }
  Builder& with_restitution(float v) { restitution_ = v; return this->self(); }
  Builder& with_sensor(bool v) { is_sensor_ = v; return this->self(); }
  Builder& with_collision_groups(InteractionGroups v) { collision_groups_ = v; return this->self(); }
  Builder& with_solver_groups(InteractionGroups v) { solver_groups_ = v; return this->self(); }
  Builder& with_friction_combine_rule(CoefficientCombineRule v) { friction_combine_rule_ = v; return this->self(); }
  Builder& with_restitution_combine_rule(CoefficientCombineRule v) {
    restitution_combine_rule_ = v;
    return this->self();
  }

  Kind build_collider();

 protected:
  // The base's build_node() calls build_kind(), which is protected here; without this friendship
  // the call would not compile.
  friend class KindBuilderParts<Builder, Kind>;
  Kind build_kind() { return build_collider(); }

  // With ColliderShape, the default is the variant's first alternative, a ball of radius 0.5.
  Shape shape_;
  float friction_ = 0.0f;
  std::optional<float> density_;
  float restitution_ = 0.0f;
  bool is_sensor_ = false;
  InteractionGroups collision_groups_;
  InteractionGroups solver_groups_;
  CoefficientCombineRule friction_combine_rule_ = CoefficientCombineRule::Average;
  CoefficientCombineRule restitution_combine_rule_ = CoefficientCombineRule::Average;
};

template <class Builder, class Kind, class Params, class MotorParams, class Frames>
class JointBuilderParts : public KindBuilderParts<Builder, Kind> {
 public:
  explicit JointBuilderParts(BaseBuilder base_builder) : KindBuilderParts<Builder, Kind>(std::move(base_builder)) {}

  Builder& with_params(Params v) { params_ = std::move(v); return this->self(); }
  Builder& with_motor_params(MotorParams v) { motor_params_ = v; return this->self(); }
  // Stores the handle alone: the builder neither checks that the body exists nor keeps it alive.
  Builder& with_body1(Handle<Node> v) { body1_ = v; return this->self(); }
  Builder& with_body2(Handle<Node> v) { body2_ = v; return this->self(); }
  Builder& with_contacts_enabled(bool v) { contacts_enabled_ = v; return this->self(); }
  Builder& with_local_frames(std::optional<Frames> v) { local_frames_ = v; return this->self(); }

 protected:
  friend class KindBuilderParts<Builder, Kind>;
  // Goes on to the concrete builder, whose build_joint() must be accessible from here;
  // build_common() covers the part that does not depend on the dimension.
  Kind build_kind() { return this->self().build_joint(); }
  // The kind with the settings of both dimensions.
  Kind build_common();

  Params params_;
  MotorParams motor_params_;
  Handle<Node> body1_;
  Handle<Node> body2_;
  bool contacts_enabled_ = true;
  std::optional<Frames> local_frames_;
};

template <class Builder, class Kind, class Vector, class Angular>
class RigidBodyBuilderParts : public KindBuilderParts<Builder, Kind> {
 public:
  explicit RigidBodyBuilderParts(BaseBuilder base_builder)
      : KindBuilderParts<Builder, Kind>(std::move(base_builder)) {}

  Builder& with_lin_vel(Vector v) { lin_vel_ = v; return this->self(); }
  Builder& with_ang_vel(Angular v) { ang_vel_ = v; return this->self(); }
  Builder& with_lin_damping(float v) { lin_damping_ = v; return this->self(); }
  Builder& with_ang_damping(float v) { ang_damping_ = v; return this->self(); }
  Builder& with_body_type(RigidBodyType v) { body_type_ = v; return this->self(); }
  Builder& with_mass(float v) { mass_ = v; return this->self(); }
  Builder& with_translation_locked(bool v) { translation_locked_ = v; return this->self(); }
  Builder& with_ccd_enabled(bool v) { ccd_enabled_ = v; return this->self(); }
  Builder& with_can_sleep(bool v) { can_sleep_ = v; return this->self(); }
  // Callers have to stay within -128 to 127, because a larger int wraps in the implicit
  // conversion: 200 arrives as -56.
  Builder& with_dominance(int8_t v) { dominance_ = v; return this->self(); }
  Builder& with_gravity_scale(float v) { gravity_scale_ = v; return this->self(); }
  Builder& with_sleeping(bool v) { sleeping_ = v; return this->self(); }

 protected:
  friend class KindBuilderParts<Builder, Kind>;
  // Follows the joint's pattern: the concrete builder must supply build_rigid_body().
  Kind build_kind() { return this->self().build_rigid_body(); }
  // The kind with the settings of both dimensions.
  Kind build_common();

  Vector lin_vel_ = Vector(0.0f);
  // Angular may be a plain float or a vector type, provided it can be built from one float.
  Angular ang_vel_ = Angular(0.0f);
  float lin_damping_ = 0.0f;
  float ang_damping_ = 0.0f;
  RigidBodyType body_type_ = RigidBodyType::Dynamic;
  float mass_ = 1.0f;
  bool translation_locked_ = false;
  bool ccd_enabled_ = false;
  bool can_sleep_ = true;
  int8_t dominance_ = 0;
  float gravity_scale_ = 1.0f;
  bool sleeping_ = false;
};

}  // namespace tesmo
