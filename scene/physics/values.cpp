// The tables of the physics value types every physics node holds.
#include "scene/physics/values.hpp"

#include "core/reflect/reflect_visit.hpp"
#include "scene/physics/physics_meta.hpp"

TESMO_REFLECT_VISIT(tesmo::RigidBodyType)
TESMO_REFLECT_VISIT(tesmo::CoefficientCombineRule)
TESMO_REFLECT_VISIT(tesmo::InteractionGroups)
TESMO_REFLECT_VISIT(tesmo::UnitComplex)
