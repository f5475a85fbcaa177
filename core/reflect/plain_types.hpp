// The set behind is_plain_value_type (path.hpp), built at compile time, so that code which knows
// a type while it is compiled can ask it then. Private to core/reflect/ and the walks written
// out from descriptions (scene/node_walks_meta.hpp).
#pragma once

#include <array>
#include <span>

#include "core/machine_word.hpp"
#include "core/reflect/math_paths.hpp"
#include "core/reflect/std_paths.hpp"
#include "core/sstorage.hpp"
#include "core/type_id.hpp"

namespace tesmo {

// An open-addressed set: the ids are hashes already, so their low bits place them. Built at
// compile time, so asking it costs no check of a start-up guard.
class PlainTypeSet {
 public:
  // Defined after the class: clang evaluates a constant's constructor only with the member
  // templates it calls defined before it.
  constexpr PlainTypeSet();

  constexpr bool contains(TypeId id) const {
    for (size_t i = id.lo & MASK;; i = (i + 1) & MASK) {
      if (slots_[i].lo == id.lo && slots_[i].hi == id.hi) return true;
      if (slots_[i] == TypeId{}) return false;
    }
  }

 private:
  // About 80 ids: at most one slot in six taken, so a miss, the common answer, ends at once.
  static constexpr size_t SIZE = 512, MASK = SIZE - 1;

  constexpr void add(TypeId id) {
    size_t i = id.lo & MASK;
    while (slots_[i] != TypeId{} && slots_[i] != id) i = (i + 1) & MASK;
    slots_[i] = id;
  }
  template <class... N>
  constexpr void add_numbers() {
    (add(type_id_of<N>()), ...);
    (add(type_id_of<std::vector<N>>()), ...);
  }
  // The value, its component record and arrays, and a list of values.
  template <class T, class Scalar, size_t R, size_t C>
  constexpr void add_math() {
    add(type_id_of<T>());
    add(type_id_of<MatrixStorage<Scalar, R, C>>());
    add(type_id_of<std::array<std::array<Scalar, R>, C>>());
    add(type_id_of<std::array<Scalar, R>>());
    add(type_id_of<std::vector<T>>());
  }

  std::array<TypeId, SIZE> slots_{};
};

constexpr PlainTypeSet::PlainTypeSet() {
  add_numbers<bool, char32_t, int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t, uint32_t, uint64_t, Usize,
              Isize, float, double>();
  for (TypeId id : {type_id_of<std::string>(), type_id_of<ImmutableString>(), type_id_of<Uuid>(),
                    type_id_of<glm::quat>()})
    add(id);
  add_math<glm::vec2, float, 2, 1>();
  add_math<glm::vec3, float, 3, 1>();
  add_math<glm::vec4, float, 4, 1>();
  add_math<glm::ivec2, int32_t, 2, 1>();
  add_math<glm::uvec2, uint32_t, 2, 1>();
  add_math<glm::i16vec2, int16_t, 2, 1>();
  add_math<glm::mat2, float, 2, 2>();
  add_math<glm::mat3, float, 3, 3>();
  add_math<glm::mat4, float, 4, 4>();
}

inline constexpr PlainTypeSet k_plain_types;

inline bool is_ignored_type(TypeId id, std::span<const TypeId> ignored) {
  for (const TypeId& i : ignored)
    if (i == id) return true;
  return false;
}

// Whether reflect_walk_variables_mut passes a value of type T by, with everything inside it: a
// plain value, or one of the ignored types. Only the second is asked at run time.
template <class T>
bool variables_walk_passes_by(std::span<const TypeId> ignored) {
  if constexpr (k_plain_types.contains(type_id_of<T>())) {
    return true;
  } else {
    return is_ignored_type(type_id_of<T>(), ignored);
  }
}

}  // namespace tesmo
