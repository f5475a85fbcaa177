// Whole-graph copies: the same nodes under the same handles, with services of their own.
#include "core/fatal.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/graph/graph.hpp"

namespace tesmo {

std::pair<Graph, OldToNewHandleMap> Graph::clone_with_handle_map() const {
  Graph copy;
  copy.sound_context_ = sound_context_.deep_clone();
  copy.physics_ = physics_.clone_settings();
  copy.physics2d_ = physics2d_.clone_settings();
  if (user_data_.value) copy.user_data_.value = DynTypeWrapper(*user_data_.value);

  OldToNewHandleMap map;
  if (root_.is_some()) {
    // The copies keep their source handles, so the copied root must land on the handle the new
    // graph calls its root.
    Handle<Node> root_copy = copy_node_into(root_, copy, map);
    if (root_copy != copy.root_) fatal("assertion failed: the copy of the root is the copy's root");
    // Runs once the whole tree is placed, so a field may refer to a node copied after its owner.
    map.remap_handles(copy);
  }

  if (lightmap_) {
    Lightmap lightmap = *lightmap_;
    lightmap.map.clear();
    for (const auto& [node, entries] : lightmap_->map) {
      std::optional<Handle<Node>> node_copy = map.get(node);
      if (!node_copy) continue;  // a node outside the tree under the root was not copied
      std::vector<LightmapEntry> remapped = entries;
      // A light that was not copied keeps its old handle here.
      for (LightmapEntry& entry : remapped)
        for (Handle<Node>& light : entry.lights)
          if (auto light_copy = map.get(light)) light = *light_copy;
      lightmap.map.insert_or_assign(*node_copy, std::move(remapped));
    }
    copy.lightmap_ = std::move(lightmap);
  }

  // User data is not a node, so remap_handles does not reach it. With no root the map is empty and
  // its set node handles only log warnings.
  if (copy.user_data_.value && copy.user_data_.value->get()) {
    const TypeId ignored[] = {type_id_of<UntypedResource>()};
    map.remap_value_handles(copy.user_data_.value->get()->reflect(), "UserData", ignored);
  }
  return {std::move(copy), std::move(map)};
}

// Takes the graph out of the pair and drops the map.
Graph Graph::clone() const { return std::move(clone_with_handle_map().first); }

}  // namespace tesmo
