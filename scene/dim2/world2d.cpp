/*
 * Wraps a Box2D world behind handle-addressed records for bodies, colliders and joints. A shape
 * description becomes a list of circles, polygons and edges, refused as a whole when none of it
 * would pass Box2D's assertions, and each part becomes a fixture on the parent body. Mass is
 * worked out here rather than by Box2D, so changes to a collider or body end in apply_mass.
 * Contact callbacks read groups and materials from a record that each fixture points to. Each step
 * feeds forces, kinematic targets and motor speeds to Box2D, solves, then restores locked
 * positions and lands kinematic bodies.
 */
#include "scene/dim2/world2d.hpp"

#include <algorithm>
#include <cmath>

#include <box2d/box2d.h>

#include "scene/graph/physics.hpp"
#include "scene/physics/native_parts_impl.hpp"

namespace tesmo {

namespace {

using native_parts::native_handle;
using native_parts::pool_handle;
using native_parts::sanitized;

constexpr double WORLD2D_PI = 3.14159265358979323846;
// Box2D merges polygon corners closer than half its linear slop.
constexpr float WELD_DISTANCE = 0.5f * b2_linearSlop;

b2Vec2 b2(const Vector2& v) { return b2Vec2(v.x, v.y); }
Vector2 from_b2(const b2Vec2& v) { return Vector2(v.x, v.y); }

bool point_ok(const Vector2& v) { return sanitize::bounded(v); }

// Computed in double because the products of large float coordinates lose the small difference
// that gives the area.
double cross(const Vector2& a, const Vector2& b) { return double(a.x) * b.y - double(a.y) * b.x; }

// A triangle Box2D takes as a polygon: no two corners welded, not so thin that rounding makes
// its area vanish (Box2D's centroid asserts a positive area).
bool triangle_ok(const Vector2& a, const Vector2& b, const Vector2& c) {
  if (!point_ok(a) || !point_ok(b) || !point_ok(c)) return false;
  // Box2D would merge corners closer than WELD_DISTANCE and could be left with fewer than three.
  // Twice that distance is demanded here, to keep a margin.
  for (const auto& [p, q] : {std::pair{a, b}, std::pair{b, c}, std::pair{a, c}})
    if (glm::distance(p, q) < 2.0f * WELD_DISTANCE) return false;
  const double area = std::fabs(cross(b - a, c - a)) * 0.5;
  const double longest = std::max({glm::distance(a, b), glm::distance(b, c), glm::distance(a, c)});
  // The second bound is relative to the longest side. With a side of 100 the area must exceed 1,
  // although the absolute bound alone would accept far thinner slivers.
  return area > 1.0e-6 && area > 1.0e-4 * longest * longest;
}

// Visitor that appends the Box2D parts of one shape to the caller's list. It returns false when
// the shape is refused, and the caller then empties the list.
struct FixtureBuilder {
  std::vector<Fixture2D>& out;

  void circle(const Vector2& center, float radius) { out.push_back({Fixture2D::Kind::Circle, {center}, radius}); }
  void polygon(std::vector<Vector2> points) { out.push_back({Fixture2D::Kind::Polygon, std::move(points), 0.0f}); }

  bool operator()(const shape2d::Ball& s) {
    // Written as a negated comparison so that a radius that is not a number is refused as well.
    if (!sanitize::bounded(s.radius) || !(s.radius > 0.0f)) return false;
    circle(Vector2(0.0f), s.radius);
    return true;
  }
  bool operator()(const shape2d::Cuboid& s) {
    const Vector2 h = s.half_extents;
    // Each half extent must exceed WELD_DISTANCE, which keeps opposite sides more than twice that
    // distance apart, the same margin that triangles get.
    if (!sanitize::bounded(h) || !(h.x > WELD_DISTANCE) || !(h.y > WELD_DISTANCE)) return false;
    polygon({{-h.x, -h.y}, {h.x, -h.y}, {h.x, h.y}, {-h.x, h.y}});
    return true;
  }
  bool operator()(const shape2d::Capsule& s) {
    if (!point_ok(s.a) || !point_ok(s.b) || !sanitize::bounded(s.radius) || !(s.radius > WELD_DISTANCE)) return false;
    const Vector2 axis = s.b - s.a;
    const float length = glm::length(axis);
    // The end points practically coincide, so the axis has no usable direction and the division by
    // its length below would blow up. One disc in the middle stands for the capsule.
    if (length < 2.0f * WELD_DISTANCE) {
      circle((s.a + s.b) * 0.5f, s.radius);
      return true;
    }
    // The axis turned by a quarter and scaled to the radius. For an axis along +X and radius 0.5
    // it is (0, 0.5), so the rectangle runs counter-clockwise from below the first end.
    const Vector2 side = Vector2(-axis.y, axis.x) / length * s.radius;
    polygon({s.a - side, s.b - side, s.b + side, s.a + side});
    circle(s.a, s.radius);
    circle(s.b, s.radius);
    return true;
  }
  bool operator()(const shape2d::Segment& s) {
    if (!point_ok(s.a) || !point_ok(s.b) || glm::distance(s.a, s.b) < 2.0f * WELD_DISTANCE) return false;
    out.push_back({Fixture2D::Kind::Edge, {s.a, s.b}, 0.0f});
    return true;
  }
  bool operator()(const shape2d::Triangle& s) {
    if (!triangle_ok(s.a, s.b, s.c)) return false;
    polygon({s.a, s.b, s.c});
    return true;
  }
  bool operator()(const shape2d::TriMesh& s) {
    for (const auto& t : s.triangles) {
      // A triangle with an index past the last vertex is skipped, not treated as a failure of the
      // whole mesh.
      if (t[0] >= s.vertices.size() || t[1] >= s.vertices.size() || t[2] >= s.vertices.size()) continue;
      const Vector2& a = s.vertices[t[0]];
      const Vector2& b = s.vertices[t[1]];
      const Vector2& c = s.vertices[t[2]];
      if (triangle_ok(a, b, c)) polygon({a, b, c});
    }
    // The list starts empty for each shape, so it stays empty only when no triangle of the mesh
    // passed.
    return !out.empty();
  }
};

// Mass, centre and inertia about the centre, in double so that far-off shapes keep their sign.
struct Mass2 {
  double mass = 0.0;
  double cx = 0.0;
  double cy = 0.0;
  double inertia = 0.0;  // about (cx, cy)
};

// Sums signed triangles, so either winding works. For the unit square from (0, 0) the two
// triangles have area 0.5 each and centre x sums to 1/3 + 1/6 = 0.5. Their inertia about the
// corner is 1/3 + 1/3, and removing 0.5 for the offset of the centre leaves 1/6 at density 1. The
// points must not be empty, because the first one is read at once.
Mass2 polygon_mass(const std::vector<Vector2>& points, double density) {
  // Fan from the first corner, in coordinates relative to it.
  const Vector2 origin = points[0];
  double area = 0.0, cx = 0.0, cy = 0.0, inertia = 0.0;
  for (size_t i = 1; i + 1 < points.size(); ++i) {
    const double ex1 = double(points[i].x) - origin.x, ey1 = double(points[i].y) - origin.y;
    const double ex2 = double(points[i + 1].x) - origin.x, ey2 = double(points[i + 1].y) - origin.y;
    const double d = ex1 * ey2 - ey1 * ex2;
    const double a = 0.5 * d;
    area += a;
    cx += a * (ex1 + ex2) / 3.0;
    cy += a * (ey1 + ey2) / 3.0;
    const double intx2 = ex1 * ex1 + ex2 * ex1 + ex2 * ex2;
    const double inty2 = ey1 * ey1 + ey2 * ey1 + ey2 * ey2;
    inertia += (0.25 / 3.0 * d) * (intx2 + inty2);
  }
  Mass2 m;
  if (area == 0.0) return m;
  const double sign = area < 0.0 ? -1.0 : 1.0;
  cx /= area;
  cy /= area;
  m.mass = density * std::fabs(area);
  // Clockwise corners make both the area and this sum negative. The sign turns the inertia
  // positive again, while the centre needs no such step because it was divided by the signed area.
  inertia = density * inertia * sign;
  // Moves the inertia from the first corner to the centre of mass. Rounding could push a tiny
  // result below zero, hence the lower bound.
  m.inertia = std::max(0.0, inertia - m.mass * (cx * cx + cy * cy));
  m.cx = cx + origin.x;
  m.cy = cy + origin.y;
  return m;
}

// Finds the common centre first, because the second pass needs it to shift the inertia of each
// part by its mass times the squared distance. Without any mass it returns zeros, which avoids the
// division.
Mass2 combine(const std::vector<Mass2>& parts) {
  Mass2 out;
  for (const Mass2& p : parts) {
    out.mass += p.mass;
    out.cx += p.mass * p.cx;
    out.cy += p.mass * p.cy;
  }
  if (out.mass <= 0.0) return Mass2{};
  out.cx /= out.mass;
  out.cy /= out.mass;
  for (const Mass2& p : parts) {
    const double dx = p.cx - out.cx, dy = p.cy - out.cy;
    out.inertia += p.inertia + p.mass * (dx * dx + dy * dy);
  }
  return out;
}

// The shape's mass in the collider's frame.
Mass2 shape_mass(const ShapeDescription2D& shape, const std::vector<Fixture2D>& fixtures, double density) {
  // Density zero means no mass, whatever the shape. Edges add none either, so a collider made of a
  // segment is massless at any density.
  if (density <= 0.0) return {};
  if (const auto* capsule = std::get_if<shape2d::Capsule>(&shape)) {
    // The two end discs overlap the body: two half discs and a rectangle, not two whole discs.
    const double r = capsule->radius;
    const double length = glm::distance(capsule->a, capsule->b);
    const double rect = 2.0 * r * length * density;
    const double disc = WORLD2D_PI * r * r * density;
    Mass2 m;
    m.mass = rect + disc;
    m.cx = 0.5 * (double(capsule->a.x) + capsule->b.x);
    m.cy = 0.5 * (double(capsule->a.y) + capsule->b.y);
    const double half = length * 0.5;
    const double rect_inertia = rect * (length * length + 4.0 * r * r) / 12.0;
    // The ends are half discs, whose own centres lie 4r / (3 pi) beyond the ends of the rectangle.
    // Moving their inertia to the middle of the capsule gives the mixed term in r and half. With
    // half = 0 this is 0.5 r r, the inertia of a plain disc.
    const double disc_inertia = disc * (0.5 * r * r + half * half + 8.0 * r * half / (3.0 * WORLD2D_PI));
    m.inertia = rect_inertia + disc_inertia;
    return m;
  }
  std::vector<Mass2> parts;
  for (const Fixture2D& f : fixtures) {
    if (f.kind == Fixture2D::Kind::Circle) {
      Mass2 m;
      m.mass = density * WORLD2D_PI * double(f.radius) * f.radius;
      m.cx = f.points[0].x;
      m.cy = f.points[0].y;
      m.inertia = 0.5 * m.mass * double(f.radius) * f.radius;
      parts.push_back(m);
    } else if (f.kind == Fixture2D::Kind::Polygon) {
      parts.push_back(polygon_mass(f.points, density));
    }
  }
  return combine(parts);
}

// Takes the centre into the frame of the body. The inertia is about the centre itself, and turning
// or shifting a flat shape does not change that value.
Mass2 placed(Mass2 m, const Isometry2& at) {
  const Vector2 c = transform_point(at, Vector2(static_cast<float>(m.cx), static_cast<float>(m.cy)));
  m.cx = c.x;
  m.cy = c.y;
  return m;
}

// Yields the record that create_fixtures stored as the user data of the fixture. The callbacks
// check it for null before they use it.
const NativeColliderInfo* info_of(const b2Fixture* fixture) {
  return reinterpret_cast<const NativeColliderInfo*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer);
}

b2BodyType b2_type(RigidBodyType type) {
  switch (type) {
    case RigidBodyType::Dynamic: return b2_dynamicBody;
    case RigidBodyType::Static: return b2_staticBody;
    // Both kinematic kinds are the same to Box2D. What sets the position-based one apart is
    // handled in step, which turns its target into velocities.
    default: return b2_kinematicBody;
  }
}

float damping_of(float d) { return sanitize::clamp_or(d, 0.0f, sanitize::MAX_QUANTITY, 0.0f); }
float scale_of(float s) { return sanitize::clamp_or(s, -sanitize::MAX_QUANTITY, sanitize::MAX_QUANTITY, 0.0f); }
float angle_of(const UnitComplex& r) { return std::atan2(r.im, r.re); }
float wrapped(float angle) { return std::remainder(angle, static_cast<float>(2.0 * WORLD2D_PI)); }

}  // namespace

std::vector<Fixture2D> box2d_fixtures(const ShapeDescription2D& shape) {
  std::vector<Fixture2D> out;
  // Clears the list on refusal, so callers can treat an empty result as the one sign of an
  // unusable shape.
  if (!std::visit(FixtureBuilder{out}, shape)) out.clear();
  return out;
}

// The contact callbacks are members of the engine, which the world's header names.
struct NativeWorld2D::Engine {
  class Filter final : public b2ContactFilter {
   public:
    // Replaces Box2D's default filter. A pair rejected here never gets a contact, whereas a pair
    // rejected by its solver groups has one that is switched off in PreSolve.
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override {
      const NativeColliderInfo* ia = info_of(a);
      const NativeColliderInfo* ib = info_of(b);
      if (!ia || !ib) return true;
      return ia->collision_groups.test(ib->collision_groups);
    }
  };

  class Listener final : public b2ContactListener {
   public:
    void PreSolve(b2Contact* contact, const b2Manifold*) override {
      const NativeColliderInfo* ia = info_of(contact->GetFixtureA());
      const NativeColliderInfo* ib = info_of(contact->GetFixtureB());
      if (!ia || !ib) return;
      if (!ia->solver_groups.test(ib->solver_groups)) {
        // Box2D enables a contact again each time it updates it, so this has to be repeated in
        // every step in which the two touch.
        contact->SetEnabled(false);
        return;
      }
      // The fixtures carry zero friction and restitution, so the effective values come from here.
      // They are read from the records each time, which lets a changed material act on contacts
      // that already exist.
      contact->SetFriction(combine_coefficients(ia->material.friction, ia->material.friction_combine_rule,
                                                ib->material.friction, ib->material.friction_combine_rule));
      contact->SetRestitution(combine_coefficients(ia->material.restitution, ia->material.restitution_combine_rule,
                                                   ib->material.restitution, ib->material.restitution_combine_rule));
    }
  };

  // The world keeps plain pointers to the filter and the listener. They are declared before it so
  // that they are destroyed after it.
  Filter filter;
  Listener listener;
  std::unique_ptr<b2World> world;
  Engine() : world(std::make_unique<b2World>(b2Vec2(0.0f, 0.0f))) {
    world->SetContactFilter(&filter);
    world->SetContactListener(&listener);
    world->SetContinuousPhysics(true);
  }
};

struct BodyOps2D {
  // Box2D's own mass reset (on a type, fixture or rotation-lock change) is undone by this.
  static void apply_mass(NativeRigidBody2D& b) {
    std::vector<Mass2> parts;
    double collider_mass = 0.0;
    for (ColliderHandle h : b.colliders_) {
      const NativeCollider2D* c = b.world_->collider(h);
      if (!c) continue;
      const Mass2 m = placed(shape_mass(c->shape_, box2d_fixtures(c->shape_), c->density_), c->position_);
      collider_mass += m.mass;
      parts.push_back(m);
    }
    const double added = b.additional_mass_;
    if (collider_mass > 0.0) {
      // Spreads the additional mass over the colliders in proportion, which keeps the centre where
      // it was. With 2 from the colliders and 1 added the factor is 1.5, and both mass and inertia
      // grow by it.
      const double factor = (collider_mass + added) / collider_mass;
      for (Mass2& m : parts) {
        m.mass *= factor;
        m.inertia *= factor;
      }
    } else if (added > 0.0) {
      // With no collider mass to scale, the additional mass becomes a point at the body origin
      // without inertia.
      parts.push_back(Mass2{added, 0.0, 0.0, 0.0});
    }
    const Mass2 total = combine(parts);
    // Static and kinematic bodies have no mass for Box2D, and SetMassData ignores them. The stored
    // mass is zeroed so that the record agrees.
    if (b.type_ != RigidBodyType::Dynamic) {
      b.mass_ = 0.0f;
      return;
    }
    b2MassData data;
    data.mass = static_cast<float>(std::min(total.mass, double(sanitize::MAX_QUANTITY)));
    data.center = b2Vec2(static_cast<float>(total.cx), static_cast<float>(total.cy));
    if (!(data.mass > 0.0f)) {
      // Box2D gives a massless dynamic body one unit of mass; say so.
      data.mass = 0.0f;
      data.center = b2Vec2(0.0f, 0.0f);
    }
    // Box2D takes the inertia about the body origin and asserts that removing the centre's share
    // leaves a positive value: check with its own float arithmetic.
    const float mass = data.mass > 0.0f ? data.mass : 1.0f;
    // With mass 3 and the centre at (1e6, -1e6) the share of the centre is 6e12. An own inertia of
    // 0.5 is lost when added to that as a float, so the difference would be 0 and the assertion
    // would fail. An inertia of 0 makes Box2D skip the subtraction.
    const float shift = mass * b2Dot(data.center, data.center);
    float inertia = static_cast<float>(total.inertia) + shift;
    if (!std::isfinite(inertia) || !(total.inertia > 0.0) || !(inertia - shift > 0.0f)) inertia = 0.0f;
    data.I = inertia;
    b.body_->SetMassData(&data);
    // Read back rather than copied from the input, because Box2D turns a mass of 0 into 1 for a
    // dynamic body.
    b.mass_ = b.body_->GetMass();
  }

  // Box2D updates no contact between two resting bodies, so a sleeper never notices that the
  // body under it was set elsewhere: wakes the bodies on the other side of its contacts.
  static void wake_touching(b2Body& body) {
    for (b2ContactEdge* e = body.GetContactList(); e; e = e->next) {
      const b2Contact* c = e->contact;
      // Sensors and contacts switched off by the solver groups hold nothing up, so they wake
      // nobody.
      if (c->IsTouching() && c->IsEnabled() && !c->GetFixtureA()->IsSensor() && !c->GetFixtureB()->IsSensor())
        e->other->SetAwake(true);
    }
  }

  // A collider that turns sensor or leaves a solver group lets go of what rests on it, and of its
  // own body resting through it, but Box2D looks again only at contacts of awake bodies: both
  // bodies of its touching contacts wake first.
  static void wake_touching(const NativeCollider2D& c) {
    for (b2Fixture* f : c.fixtures_) {
      for (b2ContactEdge* e = f->GetBody()->GetContactList(); e; e = e->next) {
        const b2Contact* contact = e->contact;
        // The list holds the contacts of the whole body, including those of its other colliders.
        // Only contacts of this fixture count.
        if (contact->GetFixtureA() != f && contact->GetFixtureB() != f) continue;
        if (!contact->IsTouching() || !contact->IsEnabled() || contact->GetFixtureA()->IsSensor() ||
            contact->GetFixtureB()->IsSensor())
          continue;
        e->other->SetAwake(true);
        f->GetBody()->SetAwake(true);
      }
    }
  }

  static void refresh_colliders(NativeRigidBody2D& b) {
    for (ColliderHandle h : b.colliders_)
      if (NativeCollider2D* c = b.world_->collider(h))
        for (b2Fixture* f : c->fixtures_) f->Refilter();
  }
};

// ---- Bodies.

NativeRigidBody2D::NativeRigidBody2D() = default;
NativeRigidBody2D::NativeRigidBody2D(NativeRigidBody2D&&) noexcept = default;
NativeRigidBody2D& NativeRigidBody2D::operator=(NativeRigidBody2D&&) noexcept = default;
// Leaves the Box2D body alone. The record only points at it, and the body goes with DestroyBody or
// with the whole world.
NativeRigidBody2D::~NativeRigidBody2D() = default;

void NativeRigidBody2D::set_body_type(RigidBodyType type, bool wake) {
  if (type == type_) return;
  type_ = type;
  // A pending kinematic target belongs to the old type and must not be carried into the new one.
  next_position_.reset();
  body_->SetType(b2_type(type));
  BodyOps2D::apply_mass(*this);
  if (wake) wake_up(true);
}

Isometry2 NativeRigidBody2D::position() const {
  const b2Transform& t = body_->GetTransform();
  return Isometry2{from_b2(t.p), UnitComplex{t.q.c, t.q.s}};
}

void NativeRigidBody2D::set_position(const Isometry2& position, bool wake) {
  next_position_.reset();
  const Isometry2 p = sanitized(position);
  // Runs before the move, while the contact list still describes who rested on the body at its old
  // place.
  BodyOps2D::wake_touching(*body_);
  body_->SetTransform(b2(p.translation), angle_of(p.rotation));
  if (wake) wake_up(true);
}

Vector2 NativeRigidBody2D::linvel() const { return from_b2(body_->GetLinearVelocity()); }
float NativeRigidBody2D::angvel() const { return body_->GetAngularVelocity(); }

void NativeRigidBody2D::set_linvel(const Vector2& velocity, bool wake) {
  // Static bodies have no velocity in Box2D, and returning early also avoids the wake.
  if (type_ == RigidBodyType::Static) return;
  body_->SetLinearVelocity(b2(sanitized(velocity)));
  if (wake) wake_up(true);
}
void NativeRigidBody2D::set_angvel(float velocity, bool wake) {
  if (type_ == RigidBodyType::Static) return;
  body_->SetAngularVelocity(sanitize::clamp_or(velocity, -sanitize::MAX_MAGNITUDE, sanitize::MAX_MAGNITUDE, 0.0f));
  if (wake) wake_up(true);
}

void NativeRigidBody2D::set_additional_mass(float mass, bool wake) {
  additional_mass_ = sanitize::clamp_or(mass, 0.0f, sanitize::MAX_QUANTITY, 0.0f);
  BodyOps2D::apply_mass(*this);
  if (wake) wake_up(true);
}

Vector2 NativeRigidBody2D::world_center_of_mass() const { return from_b2(body_->GetWorldCenter()); }

Vector2 NativeRigidBody2D::effective_inv_mass() const {
  // Zero stands for a body that cannot be pushed: it is not dynamic, or its translations are
  // locked.
  if (type_ != RigidBodyType::Dynamic || translation_locked_ || mass_ <= 0.0f) return Vector2(0.0f);
  return Vector2(1.0f / mass_);
}

float NativeRigidBody2D::effective_inv_inertia() const {
  if (type_ != RigidBodyType::Dynamic || rotation_locked_) return 0.0f;
  // GetInertia reports the value about the body origin. Taking off the share of the centre gives
  // the inertia about the centre of mass, which may be 0 when apply_mass had to drop it.
  const float inertia = body_->GetInertia() - body_->GetMass() * b2Dot(body_->GetLocalCenter(), body_->GetLocalCenter());
  return inertia > 0.0f ? 1.0f / inertia : 0.0f;
}

float NativeRigidBody2D::linear_damping() const { return body_->GetLinearDamping(); }
float NativeRigidBody2D::angular_damping() const { return body_->GetAngularDamping(); }
void NativeRigidBody2D::set_linear_damping(float damping) { body_->SetLinearDamping(damping_of(damping)); }
void NativeRigidBody2D::set_angular_damping(float damping) { body_->SetAngularDamping(damping_of(damping)); }
float NativeRigidBody2D::gravity_scale() const { return body_->GetGravityScale(); }
void NativeRigidBody2D::set_gravity_scale(float scale, bool wake) {
  body_->SetGravityScale(scale_of(scale));
  if (wake) wake_up(true);
}
bool NativeRigidBody2D::is_ccd_enabled() const { return body_->IsBullet(); }
void NativeRigidBody2D::enable_ccd(bool enabled) { body_->SetBullet(enabled); }
bool NativeRigidBody2D::can_sleep() const { return body_->IsSleepingAllowed(); }
void NativeRigidBody2D::set_can_sleep(bool can_sleep) {
  body_->SetSleepingAllowed(can_sleep);
  if (type_ != RigidBodyType::Static) body_->SetAwake(true);
}

void NativeRigidBody2D::lock_translations(bool locked, bool wake) {
  // Box2D has no lock for translations, so this only sets the flag. The step method enforces it by
  // restoring the position after the solve.
  translation_locked_ = locked;
  if (wake) wake_up(true);
}
void NativeRigidBody2D::lock_rotations(bool locked, bool wake) {
  rotation_locked_ = locked;
  // Changing the rotation lock makes Box2D reset the mass from its fixtures, which have density 0,
  // so apply_mass has to follow.
  body_->SetFixedRotation(locked);
  BodyOps2D::apply_mass(*this);
  if (wake) wake_up(true);
}

bool NativeRigidBody2D::is_sleeping() const { return !body_->IsAwake(); }
void NativeRigidBody2D::wake_up(bool) {
  if (type_ != RigidBodyType::Static) body_->SetAwake(true);
}

// ---- Colliders.

NativeCollider2D::NativeCollider2D() = default;
NativeCollider2D::NativeCollider2D(NativeCollider2D&&) noexcept = default;
NativeCollider2D& NativeCollider2D::operator=(NativeCollider2D&&) noexcept = default;
NativeCollider2D::~NativeCollider2D() = default;

// Destroying a fixture makes Box2D reset the mass of the body, so callers that keep the body have
// to run apply_mass afterwards. If the body is not found, only the list of pointers is cleared.
void NativeCollider2D::destroy_fixtures() {
  NativeRigidBody2D* b = world_->body(parent_);
  if (b)
    for (b2Fixture* f : fixtures_) b->body_->DestroyFixture(f);
  fixtures_.clear();
}

bool NativeCollider2D::create_fixtures() {
  NativeRigidBody2D* b = world_->body(parent_);
  if (!b) return false;
  std::vector<Fixture2D> parts = box2d_fixtures(shape_);
  if (parts.empty()) return false;
  for (const Fixture2D& part : parts) {
    b2FixtureDef def;
    // Density 0 keeps Box2D from computing a mass of its own. The real mass comes from apply_mass,
    // and friction and restitution are set per contact in PreSolve.
    def.density = 0.0f;
    def.friction = 0.0f;
    def.restitution = 0.0f;
    def.isSensor = info_->sensor;
    // The record is held through a pointer, so its address stays the same when the collider is
    // moved into the pool. It has to live as long as the fixture does.
    def.userData.pointer = reinterpret_cast<uintptr_t>(info_.get());
    b2CircleShape circle;
    b2PolygonShape polygon;
    b2EdgeShape edge;
    switch (part.kind) {
      case Fixture2D::Kind::Circle:
        circle.m_p = b2(transform_point(position_, part.points[0]));
        circle.m_radius = part.radius;
        def.shape = &circle;
        break;
      case Fixture2D::Kind::Polygon: {
        // The builder makes polygons of three or four corners, which fits within Box2D's limit.
        // Set computes the hull itself, so the winding does not matter.
        b2Vec2 points[b2_maxPolygonVertices];
        for (size_t i = 0; i < part.points.size(); ++i) points[i] = b2(transform_point(position_, part.points[i]));
        polygon.Set(points, static_cast<int32>(part.points.size()));
        def.shape = &polygon;
        break;
      }
      case Fixture2D::Kind::Edge:
        edge.SetTwoSided(b2(transform_point(position_, part.points[0])), b2(transform_point(position_, part.points[1])));
        def.shape = &edge;
        break;
    }
    // CreateFixture copies the shape, so the local shape objects may go out of scope at the end of
    // this round.
    fixtures_.push_back(b->body_->CreateFixture(&def));
  }
  return true;
}

void NativeCollider2D::set_position_wrt_parent(const Isometry2& position) {
  position_ = sanitized(position);
  // Fixtures hold their geometry already placed in the frame of the body, so a new offset means
  // building them again. The new position must be stored first, because create_fixtures reads it.
  destroy_fixtures();
  create_fixtures();
  if (NativeRigidBody2D* b = world_->body(parent_)) BodyOps2D::apply_mass(*b);
}

bool NativeCollider2D::set_shape(ShapeDescription2D shape) {
  // Tested before anything is destroyed, so a refused shape leaves the collider as it was.
  if (box2d_fixtures(shape).empty()) return false;
  destroy_fixtures();
  shape_ = std::move(shape);
  create_fixtures();
  if (NativeRigidBody2D* b = world_->body(parent_)) BodyOps2D::apply_mass(*b);
  return true;
}

void NativeCollider2D::set_density(float density) {
  density_ = sanitize::clamp_or(density, 0.0f, sanitize::MAX_QUANTITY, 0.0f);
  if (NativeRigidBody2D* b = world_->body(parent_)) BodyOps2D::apply_mass(*b);
}

// Counts this collider alone. The additional mass of the body, which scales the values inside
// apply_mass, is not included.
float NativeCollider2D::mass() const {
  return static_cast<float>(std::min(shape_mass(shape_, box2d_fixtures(shape_), density_).mass,
                                     double(sanitize::MAX_QUANTITY)));
}

void NativeCollider2D::set_collision_groups(const InteractionGroups& groups) {
  info_->collision_groups = groups;
  // Box2D caches its filter decision in the contacts. Refilter marks them for a new check in the
  // next step, and that check covers contacts of sleeping bodies too.
  for (b2Fixture* f : fixtures_) f->Refilter();
}
void NativeCollider2D::set_solver_groups(const InteractionGroups& groups) {
  BodyOps2D::wake_touching(*this);
  info_->solver_groups = groups;
}
void NativeCollider2D::set_sensor(bool sensor) {
  // Must come before the fixtures change: wake_touching passes over contacts with a sensor, so
  // afterwards it would find nothing to wake.
  BodyOps2D::wake_touching(*this);
  info_->sensor = sensor;
  for (b2Fixture* f : fixtures_) f->SetSensor(sensor);
}

// ---- Joints.

NativeJoint2D::NativeJoint2D() = default;
NativeJoint2D::NativeJoint2D(NativeJoint2D&&) noexcept = default;
NativeJoint2D& NativeJoint2D::operator=(NativeJoint2D&&) noexcept = default;
NativeJoint2D::~NativeJoint2D() = default;

// Can be called repeatedly, because the pointer is cleared once the joint is destroyed. The
// description in the record is kept, so rebuild can create the joint again.
void NativeJoint2D::detach() {
  if (joint_) {
    world_->engine_->world->DestroyJoint(joint_);
    joint_ = nullptr;
  }
}

namespace {
// Ordered, finite limits: Box2D asserts lower <= upper.
std::pair<float, float> ordered(const JointLimits& l) {
  // A bad lower limit falls back to the lowest allowed value and a bad upper one to the highest,
  // which leaves that side practically open. Swapping afterwards turns 0.5 and -0.5 into the range
  // from -0.5 to 0.5.
  float lo = sanitize::clamp_or(l.min, -sanitize::MAX_MAGNITUDE, sanitize::MAX_MAGNITUDE, -sanitize::MAX_MAGNITUDE);
  float hi = sanitize::clamp_or(l.max, -sanitize::MAX_MAGNITUDE, sanitize::MAX_MAGNITUDE, sanitize::MAX_MAGNITUDE);
  if (lo > hi) std::swap(lo, hi);
  return {lo, hi};
}
struct Drive {
  bool enabled = false;
  float speed = 0.0f;
  float max_force = 0.0f;
};
Drive drive_of(const JointDescription2D& d, size_t axis) {
  // A motor on a locked axis is ignored, since the joint leaves no movement there to drive.
  if (!(d.motor_axes & axis_bit(axis)) || (d.locked_axes & axis_bit(axis))) return {};
  const JointMotor& m = d.motors[axis];
  const float max_force = sanitize::clamp_or(m.max_force, 0.0f, sanitize::MAX_QUANTITY, 0.0f);
  const float stiffness = sanitize::clamp_or(m.stiffness, 0.0f, sanitize::MAX_QUANTITY, 0.0f);
  const float damping = sanitize::clamp_or(m.damping, 0.0f, sanitize::MAX_QUANTITY, 0.0f);
  // Without any force, or with neither stiffness nor damping, the motor could do nothing. Enabling
  // it in Box2D would instead brake the axis towards the target speed.
  if (!(max_force > 0.0f) || (stiffness == 0.0f && damping == 0.0f)) return {};
  return {true, sanitize::clamp_or(m.target_vel, -sanitize::MAX_MAGNITUDE, sanitize::MAX_MAGNITUDE, 0.0f), max_force};
}
}  // namespace

// Box2D fixes the frames and the kind of a joint when it is created, so a change means destroying
// and creating it. If a body is missing or both ends are the same body, the record stays without a
// Box2D joint.
void NativeJoint2D::rebuild() {
  detach();
  NativeRigidBody2D* a = world_->body(body1_);
  NativeRigidBody2D* b = world_->body(body2_);
  if (!a || !b || a == b) return;
  const Isometry2 f1 = sanitized(data_.local_frame1);
  const Isometry2 f2 = sanitized(data_.local_frame2);
  const uint8_t x = axis_bit(joint_axis::LIN_X), y = axis_bit(joint_axis::LIN_Y), r = axis_bit(joint_axis::ANG_2D);
  const uint8_t locked = data_.locked_axes & (x | y | r);
  // Box2D measures the joint angle as the angle of B minus that of A minus this reference. Using
  // the difference of the frames makes the angle 0 when the two frames line up. With the first
  // frame turned by 90 degrees and the second by 0, B rests 90 degrees ahead of A.
  const float reference = wrapped(angle_of(f1.rotation) - angle_of(f2.rotation));
  // What every kind of Box2D joint takes alike; its limit and motor on the one free axis.
  auto create = [&](auto& def) {
    def.bodyA = a->body_;
    def.bodyB = b->body_;
    def.localAnchorA = b2(f1.translation);
    def.localAnchorB = b2(f2.translation);
    def.referenceAngle = reference;
    def.collideConnected = data_.contacts_enabled;
    joint_ = world_->engine_->world->CreateJoint(&def);
  };
  auto free_axis = [&](auto& def, size_t axis, float& lower, float& upper, float& max_motor_force) {
    if (data_.limit_axes & axis_bit(axis)) {
      const auto [lo, hi] = ordered(data_.limits[axis]);
      def.enableLimit = true;
      lower = lo;
      upper = hi;
    }
    const Drive drive = drive_of(data_, axis);
    def.enableMotor = drive.enabled;
    def.motorSpeed = drive.speed;
    max_motor_force = drive.max_force;
  };
  // The set of locked axes picks the kind: all three give a weld, both translations a revolute
  // joint, and Y with the rotation a slider along X. For other sets joint_ stays null.
  if (locked == (x | y | r)) {
    b2WeldJointDef def;
    create(def);
  } else if (locked == (x | y)) {
    b2RevoluteJointDef def;
    free_axis(def, joint_axis::ANG_2D, def.lowerAngle, def.upperAngle, def.maxMotorTorque);
    create(def);
  } else if (locked == (y | r)) {
    b2PrismaticJointDef def;
    // The slide direction is the X axis of the first frame, expressed in the coordinates of body
    // A.
    def.localAxisA = b2(rotate(f1.rotation, Vector2(1.0f, 0.0f)));
    free_axis(def, joint_axis::LIN_X, def.lowerTranslation, def.upperTranslation, def.maxMotorForce);
    create(def);
  }
}

// Emulates a spring by setting a new motor speed before each solve, because these Box2D motors
// know only a speed and a maximum force. A motor without stiffness keeps the constant speed that
// rebuild gave it.
void NativeJoint2D::steer(float dt) {
  if (!joint_ || dt <= 0.0f) return;
  auto target_speed = [&](size_t axis, float position) -> std::optional<float> {
    if (!drive_of(data_, axis).enabled) return std::nullopt;
    const JointMotor& m = data_.motors[axis];
    const float stiffness = sanitize::clamp_or(m.stiffness, 0.0f, sanitize::MAX_QUANTITY, 0.0f);
    if (stiffness == 0.0f) return std::nullopt;
    const float damping = sanitize::clamp_or(m.damping, 0.0f, sanitize::MAX_QUANTITY, 0.0f);
    const float error = sanitize::clamp_or(m.target_pos, -sanitize::MAX_MAGNITUDE, sanitize::MAX_MAGNITUDE, 0.0f) - position;
    // The speed at which the spring equation's force vanishes; without damping the whole way in
    // one step.
    const float gain = damping > 0.0f ? std::min(stiffness / damping, 1.0f / dt) : 1.0f / dt;
    // With stiffness 10, damping 2, an error of 1 and no target speed, the motor is told to run at
    // 5. The cap of 1 / dt stops the joint from overshooting the target within one step.
    return sanitize::clamp_or(drive_of(data_, axis).speed + gain * error, -sanitize::MAX_MAGNITUDE,
                              sanitize::MAX_MAGNITUDE, 0.0f);
  };
  if (joint_->GetType() == e_revoluteJoint) {
    auto* j = static_cast<b2RevoluteJoint*>(joint_);
    if (auto speed = target_speed(joint_axis::ANG_2D, j->GetJointAngle())) j->SetMotorSpeed(*speed);
  } else if (joint_->GetType() == e_prismaticJoint) {
    auto* j = static_cast<b2PrismaticJoint*>(joint_);
    if (auto speed = target_speed(joint_axis::LIN_X, j->GetJointTranslation())) j->SetMotorSpeed(*speed);
  }
}

// ---- The world.

NativeWorld2D::NativeWorld2D() : engine_(std::make_unique<Engine>()) {}

NativeWorld2D::~NativeWorld2D() {
  // The Box2D world owns every body, fixture and joint; the records only point at them.
  sets_.reset();
  engine_.reset();
}

// Builds the Box2D body from cleaned numbers, then stores the record and computes the mass on the
// stored copy. The body starts awake even if it may sleep later.
RigidBodyHandle NativeWorld2D::insert_body(const RigidBodyDescription2D& d) {
  NativeRigidBody2D record;
  record.world_ = this;
  record.type_ = d.body_type;
  b2BodyDef def;
  const Isometry2 position = sanitized(d.position);
  def.type = b2_type(d.body_type);
  def.position = b2(position.translation);
  def.angle = angle_of(position.rotation);
  if (d.body_type != RigidBodyType::Static) {
    def.linearVelocity = b2(sanitized(d.linvel));
    def.angularVelocity = sanitize::clamp_or(d.angvel, -sanitize::MAX_MAGNITUDE, sanitize::MAX_MAGNITUDE, 0.0f);
  }
  def.linearDamping = damping_of(d.linear_damping);
  def.angularDamping = damping_of(d.angular_damping);
  def.gravityScale = scale_of(d.gravity_scale);
  def.allowSleep = d.can_sleep;
  def.awake = true;
  def.bullet = d.ccd_enabled;
  def.fixedRotation = d.rotation_locked;
  def.userData.pointer = static_cast<uintptr_t>(d.user_data.low);
  record.body_ = engine_->world->CreateBody(&def);
  record.additional_mass_ = sanitize::clamp_or(d.additional_mass, 0.0f, sanitize::MAX_QUANTITY, 0.0f);
  record.dominance_ = d.dominance;
  record.translation_locked_ = d.translation_locked;
  record.rotation_locked_ = d.rotation_locked;
  record.user_data_ = d.user_data;
  Handle<NativeRigidBody2D> h = sets_->bodies.spawn(std::move(record));
  BodyOps2D::apply_mass(sets_->bodies.borrow_mut(h));
  return native_handle<RigidBodyTag>(h);
}

void NativeWorld2D::remove_body(RigidBodyHandle h) {
  // Box2D destroys the fixtures with the body.
  remove_body_with(h, [&](NativeRigidBody2D& b) { engine_->world->DestroyBody(b.body_); });
}

ColliderHandle NativeWorld2D::insert_collider(const ColliderDescription2D& d, RigidBodyHandle parent) {
  NativeRigidBody2D* b = body(parent);
  // A missing parent is fatal, while an unusable shape only gives an invalid handle. The parent is
  // checked first, so a bad shape does not hide a bad parent.
  if (!b) fatal("Parent rigid body not found.");
  if (box2d_fixtures(d.shape).empty()) return ColliderHandle::none();
  NativeCollider2D record;
  record.describe(*this, parent, d);
  record.shape_ = d.shape;
  Handle<NativeCollider2D> h = sets_->colliders.spawn(std::move(record));
  NativeCollider2D& c = sets_->colliders.borrow_mut(h);
  c.create_fixtures();
  const ColliderHandle handle = native_handle<ColliderTag>(h);
  // The handle has to be on the list before apply_mass runs, since that walks the list to add up
  // the mass.
  b->colliders_.push_back(handle);
  BodyOps2D::apply_mass(*b);
  return handle;
}

void NativeWorld2D::remove_collider(ColliderHandle h, bool wake) {
  NativeCollider2D* c = collider(h);
  if (!c) return;
  c->destroy_fixtures();
  if (NativeRigidBody2D* b = body(c->parent_)) {
    // Taken off the list before the mass is computed, so that the removed collider no longer
    // counts. The record is freed last, because its parent handle is still needed up to here.
    b->colliders_.erase(std::remove(b->colliders_.begin(), b->colliders_.end(), h), b->colliders_.end());
    BodyOps2D::apply_mass(*b);
    if (wake) b->wake_up(true);
  }
  sets_->colliders.free(pool_handle<NativeCollider2D>(h));
}

void NativeWorld2D::step(float dt_in, const IntegrationParameters& parameters, const Vector2& gravity) {
  const float dt = sanitize::step_length(dt_in);
  b2World& world = *engine_->world;
  world.SetGravity(b2(sanitize::clamp_or(gravity, sanitize::MAX_MAGNITUDE)));
  world.SetWarmStarting(parameters.warmstart_coefficient > 0.0f);
  // Both counts are at least 1, and their product is doubled and capped at 256. Four solver
  // iterations with one inner iteration give 8.
  const uint64_t velocity_iterations = std::min<uint64_t>(
      std::max<uint64_t>(parameters.num_solver_iterations, 1) * std::max<uint64_t>(parameters.num_internal_pgs_iterations, 1) * 2,
      256);
  // One less than the requested number, but at least 1: a request of 5 gives 4, and 0 or 1 gives
  // 1.
  const uint64_t position_iterations = std::clamp<uint64_t>(
      parameters.num_internal_stabilization_iterations > 0 ? parameters.num_internal_stabilization_iterations - 1 : 1, 1, 256);

  // A body with locked translations, and where it stood before the solve. The pointers into the
  // pool hold because no body is added or removed during the step.
  struct Pinned {
    NativeRigidBody2D* body;
    b2Vec2 translation;
  };
  std::vector<Pinned> pinned;
  for (auto [handle, b] : sets_->bodies.iter_mut()) {
    b2Body& body = *b.body_;
    if (b.type_ == RigidBodyType::Dynamic) {
      if (b.translation_locked_) {
        // The velocity is cleared before the solve, and the user force is skipped for such a body.
        // Its torque still applies below, because only the translation is locked.
        body.SetLinearVelocity(b2Vec2(0.0f, 0.0f));
        pinned.push_back({&b, body.GetPosition()});
      } else if (dt > 0.0f && (b.user_force_.x != 0.0f || b.user_force_.y != 0.0f)) {
        // The force is applied again in each step, since Box2D clears its own sum after solving.
        // With false a sleeping body stays asleep and ignores the force.
        body.ApplyForceToCenter(b2(b.user_force_), false);
      }
      if (dt > 0.0f && b.user_torque_ != 0.0f) body.ApplyTorque(b.user_torque_, false);
    } else if (b.type_ == RigidBodyType::KinematicPositionBased) {
      if (b.next_position_ && dt > 0.0f) {
        const Isometry2 current = b.position();
        // The velocity that covers the whole way within this step: 0.5 units at dt = 0.02 make 25
        // per second. Moving by velocity, not by a jump, lets the body push and carry what it
        // touches.
        const Vector2 move = (b.next_position_->translation - current.translation) / dt;
        const float turn = wrapped(angle_of(b.next_position_->rotation) - angle_of(current.rotation)) / dt;
        body.SetLinearVelocity(b2(sanitize::clamp_or(move, sanitize::MAX_MAGNITUDE)));
        body.SetAngularVelocity(sanitize::clamp_or(turn, -sanitize::MAX_MAGNITUDE, sanitize::MAX_MAGNITUDE, 0.0f));
        body.SetAwake(true);
      } else if (b.next_position_) {
        b.set_position(*b.next_position_, true);
      } else {
        // Without a new target the body stops, or the velocity of the last target would carry it
        // on.
        body.SetLinearVelocity(b2Vec2(0.0f, 0.0f));
        body.SetAngularVelocity(0.0f);
      }
    }
  }
  // Has to come before the solve, which uses the motor speeds set here.
  for (auto [handle, j] : sets_->joints.iter_mut()) j.steer(dt);

  if (dt > 0.0f)
    world.Step(dt, static_cast<int32>(velocity_iterations), static_cast<int32>(position_iterations));

  for (const Pinned& p : pinned) {
    // Puts the body back where it stood but keeps the angle that the solve produced. The velocity
    // it picked up from contacts is dropped, so it does not build up.
    p.body->body_->SetTransform(p.translation, p.body->body_->GetAngle());
    p.body->body_->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
  }
  for (auto [handle, b] : sets_->bodies.iter_mut()) {
    if (b.type_ == RigidBodyType::KinematicPositionBased && b.next_position_) {
      // Land exactly where asked, not where the velocity's rounding put it.
      if (dt > 0.0f) b.body_->SetTransform(b2(b.next_position_->translation), angle_of(b.next_position_->rotation));
      // A target lasts for one step. The next step stops the body unless a new one has been set.
      b.next_position_.reset();
    }
  }
}

// The member bodies of these templates come from the included implementation header, and this
// creates them for the 2D types. It stands after Engine and the record methods that those members
// rely on.
template class NativeRigidBodyParts<PhysicsDim2>;
template class NativeColliderParts<PhysicsDim2>;
template class NativeJointParts<PhysicsDim2>;
template class NativeWorldParts<PhysicsDim2>;

}  // namespace tesmo
