/*
 * Structural equality for the value tree, recursing from Value through its variant into the
 * containers and back, plus a linear lookup of record fields.
 */
#include "core/notation/value.hpp"

#include <cstring>

namespace tesmo::notation {

// 0.0 and -0.0 differ here, because their sign bits do.
bool Float::operator==(const Float& other) const {
  return std::memcmp(&value, &other.value, sizeof value) == 0;
}
bool Optional::operator==(const Optional& other) const {
  // Past this line both pointers are non-null and can be dereferenced.
  if (!payload || !other.payload) return !payload && !other.payload;
  return *payload == *other.payload;
}
bool List::operator==(const List& other) const { return items == other.items; }
// Entries compare in order, so the same pairs in another order make a different map.
bool Map::operator==(const Map& other) const { return entries == other.entries; }
bool Tuple::operator==(const Tuple& other) const {
  return name == other.name && items == other.items;
}
bool Record::operator==(const Record& other) const {
  return name == other.name && fields == other.fields;
}
const Value* Record::find(std::string_view field) const {
  for (const auto& f : fields)
    if (f.name == field) return &f.value;
  return nullptr;
}
bool Value::operator==(const Value& other) const { return data == other.data; }

}  // namespace tesmo::notation
