#include "resource/collect.hpp"

#include "core/reflect/path.hpp"
#include "core/reflect/std_paths.hpp"
#include "resource/resource_reflect.hpp"

namespace tesmo {

void collect_used_resources(ReflectCRef value, ResourceSet& out) {
  collect_used_resources(value, out, [](ReflectCRef) { return false; });
}

void collect_used_resources(ReflectCRef value, ResourceSet& out, FunctionRef<bool(ReflectCRef)> collected) {
  reflect_walk(value, [&](ReflectCRef item) {
    // Plain values (numbers, vectors and matrices, lists of them) are most of a scene and can
    // hold no resource.
    if (is_plain_value_type(item.info->type_id())) return false;
    if (const UntypedResource* resource = item.cast<UntypedResource>()) {
      out.insert(*resource);
      return false;
    }
    return !collected(item);
  });
}

}  // namespace tesmo
