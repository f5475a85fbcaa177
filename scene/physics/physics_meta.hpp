// The descriptions of the physics value types that several physics files reflect, visit or
// print. Private to scene/physics/: include it only in .cpp files.
#pragma once

#include "core/reflect/debug.hpp"
#include "core/reflect/describe.hpp"
#include "core/visitor/field_kind.hpp"
#include "core/visitor/visit.hpp"
#include "scene/base_meta.hpp"
#include "scene/physics/node_support.hpp"
#include "scene/physics/values.hpp"

// Describes the physics value types for reflection and gives native handles their debug text and
// their visit. The enum descriptions pair each enumerator with a text name, and the two structs
// list the fields that reflection sees. They stand outside the namespace, hence the qualified type
// names. The templates below work on the native slots of nodes: the debug form passes through the
// slot to the handle inside, while the visit skips the slot, so a native handle can be seen in a
// debug text but does not reach a visitor.
TESMO_DESCRIBE_ENUM(tesmo::RigidBodyType, "tesmo_impl::scene::rigidbody::RigidBodyType", "tesmo-impl",
                    {tesmo::RigidBodyType::Dynamic, "Dynamic"}, {tesmo::RigidBodyType::Static, "Static"},
                    {tesmo::RigidBodyType::KinematicPositionBased, "KinematicPositionBased"},
                    {tesmo::RigidBodyType::KinematicVelocityBased, "KinematicVelocityBased"})
TESMO_DESCRIBE_ENUM_DOC(tesmo::RigidBodyType, " A set of possible types of rigid body.")

TESMO_DESCRIBE_ENUM(tesmo::CoefficientCombineRule, "tesmo_impl::scene::graph::physics::CoefficientCombineRule",
                    "tesmo-impl", {tesmo::CoefficientCombineRule::Average, "Average"},
                    {tesmo::CoefficientCombineRule::Min, "Min"}, {tesmo::CoefficientCombineRule::Multiply, "Multiply"},
                    {tesmo::CoefficientCombineRule::Max, "Max"},
                    {tesmo::CoefficientCombineRule::ClampedSum, "ClampedSum"})
TESMO_DESCRIBE_ENUM_DOC(tesmo::CoefficientCombineRule,
                        " Rules used to combine two coefficients.\n\n # Notes\n\n This is used to determine the "
                        "effective restitution and friction coefficients for a contact between two colliders. Each "
                        "collider has its combination rule of type `CoefficientCombineRule`, the rule actually used "
                        "is given by `max(first_combine_rule, second_combine_rule)`.")

TESMO_DESCRIBE(tesmo::InteractionGroups, "tesmo_impl::scene::collider::InteractionGroups", "tesmo-impl",
               " Pairwise filtering using bit masks.\n\n"
               " This filtering method is based on two 32-bit values:\n - The interaction groups memberships.\n"
               " - The interaction groups filter.\n\n"
               " An interaction is allowed between two filters `a` and `b` when two conditions are met "
               "simultaneously:\n - The groups membership of `a` has at least one bit set to `1` in common with "
               "the groups filter of `b`.\n - The groups membership of `b` has at least one bit set to `1` in "
               "common with the groups filter of `a`.\n\n"
               " In other words, interactions are allowed between two filter iff the following condition is met:\n"
               " ```\n (self.memberships & rhs.filter) != 0 && (rhs.memberships & self.filter) != 0\n"
               " ```",
               TESMO_FIELD(memberships, .description = " Groups memberships."),
               TESMO_FIELD(filter, .description = " Groups filter."))

// The rotations of the 2D world: stored as the visitor's own unit-complex field, reflected as
// its cosine and sine.
TESMO_DESCRIBE(tesmo::UnitComplex, "tesmo_impl::scene::dim2::UnitComplex", "tesmo-impl",
               " A rotation in the plane, as the cosine (re) and sine (im) of its angle.", TESMO_FIELD(re),
               TESMO_FIELD(im))

namespace tesmo {

// "RigidBodyHandle { index: 3, generation: 1 }", for the native handles the debug texts show.
template <class Tag>
void debug_form(DebugFormatter& f, const NativeHandle<Tag>& handle) {
  // The record name is the same for every Tag, so body, collider and joint handles print alike:
  // index 3 and generation 1 appear as a NativeHandle record with those two fields, index first.
  DebugRecord(f, "NativeHandle")
      .field("index", [&](DebugFormatter& g) { g.write(std::to_string(handle.index)); })
      .field("generation", [&](DebugFormatter& g) { g.write(std::to_string(handle.generation)); })
      .finish();
}

// Prints a slot as the bare handle, with no record of its own around it. A copied node shows its
// own slot's handle and not the source's, as copying a NativeSlot does not carry the value over.
template <class H>
void debug_form(DebugFormatter& f, const NativeSlot<H>& slot) {
  debug_form(f, slot.value);
}

// Native handles are never stored.
template <class H>
VisitResult visit(NativeSlot<H>&, std::string_view, Visitor&) {
  // Reports success without opening a region or touching the slot. Reading a node therefore leaves
  // its slot as it was, and writing one leaves no trace of the handle, which has meaning only for
  // the pools of the running world. The overload lets a kind list its slot among the visited
  // fields without storing it.
  return {};
}

}  // namespace tesmo
