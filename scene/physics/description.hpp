// What the physics nodes hand to a physics engine: bodies, collider shapes and joints described
// by plain values, in the engine's own terms but without its types. The nodes build these (and
// their tests read them); the worlds turn them into Bullet or Box2D objects.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <variant>
#include <vector>

#include "core/math/types.hpp"
#include "core/visitor/field_kind.hpp"
#include "scene/physics/values.hpp"

namespace tesmo {

// A rigid placement: rotation, then translation.
struct Isometry3 {
  Vector3 translation{0.0f};
  UnitQuaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
  friend bool operator==(const Isometry3&, const Isometry3&) = default;
};

// A rigid placement in the plane; the rotation is the cosine and sine of its angle.
struct Isometry2 {
  Vector2 translation{0.0f};
  UnitComplex rotation;

  float angle() const;
  static Isometry2 from_angle(Vector2 translation, float angle);
  friend bool operator==(const Isometry2&, const Isometry2&) = default;
};

Isometry3 inverse(const Isometry3& a);
Isometry3 operator*(const Isometry3& a, const Isometry3& b);
Vector3 transform_point(const Isometry3& a, const Vector3& p);
Matrix4 to_matrix(const Isometry3& a);
Isometry2 inverse(const Isometry2& a);
Isometry2 operator*(const Isometry2& a, const Isometry2& b);
Vector2 rotate(const UnitComplex& r, const Vector2& v);
Vector2 transform_point(const Isometry2& a, const Vector2& p);

// ---- Shapes, in the collider's own frame.

namespace shape3d {
struct Ball {
  float radius = 0.5f;
};
// Along Y.
struct Cylinder {
  float half_height = 0.5f;
  float radius = 0.5f;
};
// Along Y, the tip at +half_height.
struct Cone {
  float half_height = 0.5f;
  float radius = 0.5f;
};
struct Cuboid {
  Vector3 half_extents{0.5f};
};
struct Capsule {
  Vector3 a{0.0f};
  Vector3 b{0.0f, 1.0f, 0.0f};
  float radius = 0.5f;
};
struct Segment {
  Vector3 a{0.0f};
  Vector3 b{0.0f, 1.0f, 0.0f};
};
struct Triangle {
  Vector3 a{0.0f};
  Vector3 b{1.0f, 0.0f, 0.0f};
  Vector3 c{0.0f, 0.0f, 1.0f};
};
struct TriMesh {
  std::vector<Vector3> vertices;
  std::vector<std::array<uint32_t, 3>> triangles;
};
// `rows` along Z by `columns` along X, row after row, centred on the collider's origin and
// spanning `scale` on X and Z; heights are multiplied by scale.y. A removed cell (one flag per
// cell, (rows - 1) by (columns - 1), or no flags at all) loses both its triangles.
struct HeightField {
  uint32_t rows = 0;
  uint32_t columns = 0;
  std::vector<float> heights;
  Vector3 scale{1.0f};
  std::vector<bool> removed_cells;
};
// A triangle mesh the engine splits into convex parts, approximately.
struct ConvexDecomposition {
  std::vector<Vector3> vertices;
  std::vector<std::array<uint32_t, 3>> triangles;
};
}  // namespace shape3d

using ShapeDescription3D =
    std::variant<shape3d::Ball, shape3d::Cylinder, shape3d::Cone, shape3d::Cuboid, shape3d::Capsule,
                 shape3d::Segment, shape3d::Triangle, shape3d::TriMesh, shape3d::HeightField,
                 shape3d::ConvexDecomposition>;

namespace shape2d {
struct Ball {
  float radius = 0.5f;
};
struct Cuboid {
  Vector2 half_extents{0.5f};
};
struct Capsule {
  Vector2 a{0.0f};
  Vector2 b{0.0f, 1.0f};
  float radius = 0.5f;
};
struct Segment {
  Vector2 a{0.0f};
  Vector2 b{0.0f, 1.0f};
};
struct Triangle {
  Vector2 a{0.0f};
  Vector2 b{1.0f, 0.0f};
  Vector2 c{0.0f, 1.0f};
};
struct TriMesh {
  std::vector<Vector2> vertices;
  std::vector<std::array<uint32_t, 3>> triangles;
};
}  // namespace shape2d

using ShapeDescription2D = std::variant<shape2d::Ball, shape2d::Cuboid, shape2d::Capsule, shape2d::Segment,
                                        shape2d::Triangle, shape2d::TriMesh>;

// ---- Bodies.

// The bits of a body's locked axes.
namespace locked_axes {
inline constexpr uint8_t TRANSLATION_X = 1;
inline constexpr uint8_t TRANSLATION_Y = 2;
inline constexpr uint8_t TRANSLATION_Z = 4;
inline constexpr uint8_t ROTATION_X = 8;
inline constexpr uint8_t ROTATION_Y = 16;
inline constexpr uint8_t ROTATION_Z = 32;
inline constexpr uint8_t TRANSLATIONS = TRANSLATION_X | TRANSLATION_Y | TRANSLATION_Z;
inline constexpr uint8_t ROTATIONS = ROTATION_X | ROTATION_Y | ROTATION_Z;
}  // namespace locked_axes

// Mass properties as the engine adds them: the inverses of mass and principal inertia, a zero
// standing for no mass (never inverted).
struct MassProperties3D {
  Vector3 local_center_of_mass{0.0f};
  float inv_mass = 0.0f;
  Vector3 inv_principal_inertia{0.0f};

  // From a mass and principal moments; a zero stays zero.
  static MassProperties3D from_mass(const Vector3& center, float mass, const Vector3& principal_inertia);
  friend bool operator==(const MassProperties3D&, const MassProperties3D&) = default;
};

struct RigidBodyDescription3D {
  RigidBodyType body_type = RigidBodyType::Dynamic;
  Isometry3 position;
  Vector3 linvel{0.0f};
  Vector3 angvel{0.0f};
  float linear_damping = 0.0f;
  float angular_damping = 0.0f;
  float gravity_scale = 1.0f;
  bool can_sleep = true;
  bool ccd_enabled = false;
  int8_t dominance = 0;
  uint8_t locked_axes = 0;
  // A mass added to the colliders' (spread like theirs), or a whole set of properties added.
  std::variant<float, MassProperties3D> additional_mass = 0.0f;
  NativeUserData user_data;
};

struct RigidBodyDescription2D {
  RigidBodyType body_type = RigidBodyType::Dynamic;
  Isometry2 position;
  Vector2 linvel{0.0f};
  float angvel = 0.0f;
  float linear_damping = 0.0f;
  float angular_damping = 0.0f;
  float gravity_scale = 1.0f;
  bool can_sleep = true;
  bool ccd_enabled = false;
  int8_t dominance = 0;
  bool translation_locked = false;
  bool rotation_locked = false;
  float additional_mass = 0.0f;
  NativeUserData user_data;
};

// ---- Colliders.

struct ColliderMaterial {
  float friction = 0.0f;
  float restitution = 0.0f;
  CoefficientCombineRule friction_combine_rule = CoefficientCombineRule::Average;
  CoefficientCombineRule restitution_combine_rule = CoefficientCombineRule::Average;
  friend bool operator==(const ColliderMaterial&, const ColliderMaterial&) = default;
};

template <class Shape, class Iso>
struct ColliderDescriptionOf {
  Shape shape;
  Iso position;  // relative to the body
  InteractionGroups collision_groups;
  InteractionGroups solver_groups;
  ColliderMaterial material;
  bool sensor = false;
  float density = 1.0f;
  NativeUserData user_data;
};

using ColliderDescription3D = ColliderDescriptionOf<ShapeDescription3D, Isometry3>;
using ColliderDescription2D = ColliderDescriptionOf<ShapeDescription2D, Isometry2>;

// ---- Joints. The axes are those of the two local frames.

namespace joint_axis {
inline constexpr size_t LIN_X = 0;
inline constexpr size_t LIN_Y = 1;
inline constexpr size_t LIN_Z = 2;
inline constexpr size_t ANG_X = 3;
inline constexpr size_t ANG_Y = 4;
inline constexpr size_t ANG_Z = 5;
// The 2D joint's axes.
inline constexpr size_t ANG_2D = 2;
}  // namespace joint_axis

inline constexpr uint8_t axis_bit(size_t axis) { return static_cast<uint8_t>(1u << axis); }

enum class MotorModel : uint8_t {
  // The spring equation gives an acceleration.
  AccelerationBased = 0,
  // It gives a force.
  ForceBased = 1,
};

struct JointLimits {
  float min = -std::numeric_limits<float>::max();
  float max = std::numeric_limits<float>::max();
  friend bool operator==(const JointLimits&, const JointLimits&) = default;
};

// Drives its axis by the spring equation stiffness * (target_pos - pos) + damping *
// (target_vel - vel), bounded by max_force.
struct JointMotor {
  float target_vel = 0.0f;
  float target_pos = 0.0f;
  float stiffness = 0.0f;
  float damping = 0.0f;
  float max_force = std::numeric_limits<float>::max();
  MotorModel model = MotorModel::AccelerationBased;
  friend bool operator==(const JointMotor&, const JointMotor&) = default;
};

template <size_t AXES, class Iso>
struct JointDescriptionOf {
  static constexpr size_t axes = AXES;
  Iso local_frame1;
  Iso local_frame2;
  uint8_t locked_axes = 0;
  uint8_t limit_axes = 0;
  uint8_t motor_axes = 0;
  std::array<JointLimits, AXES> limits{};
  std::array<JointMotor, AXES> motors{};
  bool contacts_enabled = true;
  friend bool operator==(const JointDescriptionOf&, const JointDescriptionOf&) = default;
};

using JointDescription3D = JointDescriptionOf<6, Isometry3>;
using JointDescription2D = JointDescriptionOf<3, Isometry2>;

}  // namespace tesmo
