#include "resource/resource_reflect.hpp"

namespace tesmo {

const std::string_view k_untyped_resource_doc =
    " Untyped resource is a universal way of storing arbitrary resource types. Internally it is "
    "a shared reference to a resource header behind a lock.\n\n # Handle\n\n Cloning a handle "
    "shares the resource; the data is never copied.\n\n # Serialization and Deserialization\n\n "
    "Every handle stores its uuid; embedded resources also store their data, once per file.\n\n "
    "# Default state\n\n A default handle is embedded and holds a load error.";

const std::string_view k_resource_doc =
    " A resource of particular data type. It is a typed wrapper around [`UntypedResource`] which "
    "does type checks at runtime. See [`UntypedResource`] for more info about resource handles; "
    "cloning a typed resource shares the same resource, the data is never copied.";

const FieldDescriptor k_untyped_field_descriptor = [] {
  FieldDescriptor d;
  d.name = "untyped";
  d.display_name = "Untyped";
  return d;
}();

void debug_form(DebugFormatter& f, const UntypedResource& resource) {
  f.write("UntypedResource(");
  f.write(resource.display_text());
  f.write(")");
}

}  // namespace tesmo

TESMO_REFLECT(tesmo::UntypedResource)
