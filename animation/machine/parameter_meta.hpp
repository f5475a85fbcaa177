// Descriptions of the machine parameters, for the files that reflect, visit or print them.
#pragma once

#include "animation/machine/parameter.hpp"
#include "core/reflect/describe.hpp"
#include "core/reflect/math_paths.hpp"
#include "core/reflect/std_paths.hpp"

// The names stand for the alternatives of the variant by position, so reordering the alternatives
// means reordering this list as well. Where the pose nodes and conditions read parameters, a
// weight is a float, a rule a bool, an index a uint32_t and a sampling point a Vector2.
TESMO_DESCRIBE_VARIANT(tesmo::Parameter, "tesmo_animation::machine::parameter::Parameter", "tesmo-animation",
                       " Machine parameter is a named variable of a fixed type that the machine reads: "
                       "rules trigger transitions, weights drive blends, an index picks one input of "
                       "an indexed blend and a sampling point samples a blend space.",
                       "Weight", "Rule", "Index", "SamplingPoint")

TESMO_DESCRIBE(tesmo::ParameterDefinition, "tesmo_animation::machine::parameter::ParameterDefinition",
               "tesmo-animation", " A parameter value with its name.",
               TESMO_FIELD(name, .description = " Name of the parameter."),
               TESMO_FIELD(value, .description = " Value of the parameter."))

TESMO_DESCRIBE(tesmo::ParameterContainer, "tesmo_animation::machine::parameter::ParameterContainer",
               "tesmo-animation",
               " A container for all parameters used by a state machine. Parameters are shared "
               "across multiple animation layers.",
               TESMO_FIELD(parameters_, .name = "parameters"),
               TESMO_FIELD(dirty_, .hidden = true, .skip_visit = true, .skip_debug = true, .name = "dirty"),
               TESMO_FIELD(lookup_, .hidden = true, .skip_visit = true, .skip_debug = true, .name = "lookup"))

namespace tesmo {
// Every access for writing marks the lookup for rebuilding before anything else happens.
class ParameterContainerInfo;
// Declaring the primary template is enough for the specialization that follows, and
// ParameterContainerInfo can stay incomplete here because the alias needs just its name.
template <class T>
struct InfoOf;
template <>
struct InfoOf<ParameterContainer> {
  using type = ParameterContainerInfo;
};
}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Parameter>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::ParameterDefinition>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::ParameterContainer>();
