#include "core/node_mapping.hpp"

#include "core/node_mapping_meta.hpp"
#include "core/reflect/reflect_impl.hpp"

namespace tesmo {

// The choice belongs to the scene-graph package, and says so.
class NodeMappingInfo final : public OpaqueInfo<NodeMapping> {
 public:
  NodeMappingInfo() : OpaqueInfo<NodeMapping>(EnumMeta<NodeMapping>::package) {}
};

template <>
struct InfoOf<NodeMapping> {
  using type = NodeMappingInfo;
};

}  // namespace tesmo

TESMO_REFLECT(tesmo::NodeMapping)
