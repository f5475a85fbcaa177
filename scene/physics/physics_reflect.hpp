// The reflection table of a physics node kind: assigning an inheritable field by name takes a
// value of its inner type only, marks the field MODIFIED and NEED_SYNC (so the change reaches the
// physics engine at the next synchronisation) and hands the old value back; a value of another
// type changes nothing, flags included. Private to scene/physics/.
#pragma once

#include <type_traits>

#include "core/reflect/reflect_impl.hpp"
#include "scene/kind_reflect.hpp"

namespace tesmo {

template <class T>
class PhysicsNodeInfo : public RecordInfo<T> {
 public:
  void set_field(void* self, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    bool done = false;
    for_each_field<T>([&](const auto& field) {
      using Member = typename std::remove_cvref_t<decltype(field)>::Member;
      if constexpr (IsVariable<Member>::value) {
        const std::string_view reflected = field.opts.name.empty() ? field.name : field.opts.name;
        if (!done && !field.opts.hidden && reflected == name) {
          done = true;
          set_checked(field.get(*static_cast<T*>(self)), std::move(value), f);
        }
      }
    });
    if (!done) RecordInfo<T>::set_field(self, name, std::move(value), f);
  }
};

}  // namespace tesmo

// The kind's table with the checked assignment; inside namespace tesmo.
#define TESMO_PHYSICS_NODE_INFO(KIND) \
  template <>                         \
  struct InfoOf<KIND> {               \
    using type = PhysicsNodeInfo<KIND>; \
  };
