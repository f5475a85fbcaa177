// Finding every resource a value refers to, however deeply nested, through reflection.
#pragma once

#include <unordered_set>

#include "core/reflect/reflect.hpp"
#include "resource/untyped.hpp"

namespace tesmo {

// Members are shared resources, not handles: two handles of one resource are one member.
using ResourceSet = std::unordered_set<UntypedResource>;

// Adds to `out` every resource reached from `value` (members already there stay). A resource's
// own data is not searched: a material adds itself, not its textures.
void collect_used_resources(ReflectCRef value, ResourceSet& out);
// The same, with `collected` asked first of every value that is neither plain nor a resource:
// when it returns true it has added that value's resources itself (a faster way to the same
// members, in the same order), and the value is not entered.
void collect_used_resources(ReflectCRef value, ResourceSet& out, FunctionRef<bool(ReflectCRef)> collected);

}  // namespace tesmo
