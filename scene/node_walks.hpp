// The two walks loading makes over every node, marking its variables modified and collecting the
// resources it uses, written out for the Base and its Transform from their descriptions. The
// reflection walks ask every value they pass for each of its views, and a node is mostly its Base:
// over a tree of pivots the two walks were a third of the loading. Each written-out walk does
// exactly what the reflection walk does over the same value, in the same order
// (node_walks_meta.hpp writes them out). Private to scene/.
#pragma once

#include <span>

#include "resource/collect.hpp"
#include "scene/base.hpp"

namespace tesmo {

// mark_all_modified over a node: its Base through mark_base_modified, the rest of it through the
// reflection walk, which leaves the Base out. Every node kind reflects its one Base.
void mark_node_modified(NodeInterface& node, std::span<const TypeId> ignored);
// mark_all_modified over a Base: the change reports its listing for writing makes, then every
// variable it holds.
void mark_base_modified(Base& base, std::span<const TypeId> ignored);
void mark_transform_modified(Transform& transform, std::span<const TypeId> ignored);

// collect_used_resources over a Base or a Transform.
void collect_base_resources(const Base& base, ResourceSet& out);
void collect_transform_resources(const Transform& transform, ResourceSet& out);

}  // namespace tesmo
