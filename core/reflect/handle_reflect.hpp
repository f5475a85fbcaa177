// Reflection of pool handles: the description of ErasedHandle and the composed path of
// Handle<T>. Include it where a handle's type id or table is needed.
#pragma once

#include "core/pool/handle.hpp"
#include "core/reflect/describe.hpp"
#include "core/reflect/type_path.hpp"

TESMO_DESCRIBE(tesmo::ErasedHandle, "tesmo_core::pool::handle::ErasedHandle", "tesmo-core",
               " Type-erased handle.",
               TESMO_FIELD(index, .description = " Index of object in pool.", .read_only = true),
               TESMO_FIELD(generation,
                           .description = " Generation number, if it is same as generation of "
                                          "pool record at index of handle then this is valid "
                                          "handle.",
                           .read_only = true))

namespace tesmo {

inline constexpr std::string_view k_handle_path_prefix = "tesmo_core::pool::handle::Handle<";

template <HasTypePath T>
struct TypePath<Handle<T>> {
  static constexpr std::string_view value =
      Join<k_handle_path_prefix, TypePath<T>::value, k_path_close>::value;
};

}  // namespace tesmo
