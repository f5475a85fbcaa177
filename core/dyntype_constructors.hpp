// The registry of dynamic types by type UUID (a type of its own, so it has its own place on a
// visitor's blackboard). Apart from core/dyntype.hpp, which every graph includes for its user
// data, as the table brings in the standard function and map headers.
#pragma once

#include "core/dyntype.hpp"
#include "core/uuid_constructors.hpp"

namespace tesmo {

class DynTypeConstructorContainer : public UuidConstructors<DynType> {};

}  // namespace tesmo
