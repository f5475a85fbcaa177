// The constructor table: empty payloads by data type uuid, for embedded data read back.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "core/fwd.hpp"
#include "core/uuid.hpp"
#include "resource/data.hpp"

namespace tesmo {

struct ResourceDataConstructor {
  std::string type_name;
  // A plain function: every payload type is made empty the same way, with nothing captured.
  std::unique_ptr<ResourceData> (*callback)() = nullptr;
};
using ConstructorTable = std::unordered_map<Uuid, ResourceDataConstructor>;
using SharedConstructors = std::shared_ptr<Mutex<ConstructorTable>>;

void add_constructor(Mutex<ConstructorTable>& table, Uuid type_uuid, ResourceDataConstructor constructor);
template <TypedResourceData T>
void add_constructor(Mutex<ConstructorTable>& table) {
  add_constructor(table, Uuid(T::TYPE_UUID),
                  {std::string(T::TYPE_NAME), [] { return std::unique_ptr<ResourceData>(std::make_unique<T>()); }});
}

}  // namespace tesmo
