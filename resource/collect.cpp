#include "resource/collect.hpp"

#include <array>
#include <vector>

#include "core/reflect/path.hpp"
#include "core/reflect/std_paths.hpp"
#include "resource/resource_reflect.hpp"

namespace tesmo {

namespace {

// Vectors of plain numbers are common (vertex and pixel data) and can hold no resource, so
// they are skipped by one comparison each instead of being walked element by element.
constexpr std::array<TypeId, 10> k_plain_number_vectors = {
    type_id_of<std::vector<uint8_t>>(),  type_id_of<std::vector<uint16_t>>(),
    type_id_of<std::vector<uint32_t>>(), type_id_of<std::vector<uint64_t>>(),
    type_id_of<std::vector<int8_t>>(),   type_id_of<std::vector<int16_t>>(),
    type_id_of<std::vector<int32_t>>(),  type_id_of<std::vector<int64_t>>(),
    type_id_of<std::vector<float>>(),    type_id_of<std::vector<double>>(),
};

}  // namespace

void collect_used_resources(ReflectCRef value, ResourceSet& out) {
  reflect_walk(value, [&](ReflectCRef item) {
    TypeId id = item.type_id();
    for (const TypeId& plain : k_plain_number_vectors)
      if (id == plain) return false;
    if (const UntypedResource* resource = item.cast<UntypedResource>()) {
      out.insert(*resource);
      return false;
    }
    return true;
  });
}

}  // namespace tesmo
