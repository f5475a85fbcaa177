/*
 * Makes equal node names differ by adding their place in the hierarchy. Nodes are grouped by name
 * once; each group of two or more is then renamed, first by nesting depth and then by an
 * ancestor's name. New names are collected beside the graph and written when the group is done, so
 * a group compares its members' old names, while later groups already see the new names of earlier
 * ones.
 */
#include "import/gltf/node_names.hpp"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "import/model/duplicate_names.hpp"
#include "scene/graph/graph.hpp"

namespace tesmo {

namespace {

struct Entry {
  std::string name;
  Handle<Node> handle;
};

// Groups of equal keys in the order of their first member.
template <class Key, class Item, class KeyOf>
std::vector<std::vector<Item>> group_by(const std::vector<Item>& items, KeyOf&& key_of) {
  std::unordered_map<Key, size_t> index;
  std::vector<std::vector<Item>> groups;
  for (const Item& item : items) {
    // The index stored for a new key is the size before its group is added, which is that group's
    // position. Keys a, b, a give the groups {a, a} and {b}.
    auto [it, inserted] = index.try_emplace(key_of(item), groups.size());
    if (inserted) groups.emplace_back();
    groups[it->second].push_back(item);
  }
  return groups;
}

// The ancestor `levels` steps up, when it and every node on the way are live.
const NodeInterface* ancestor(const Graph& graph, Handle<Node> handle, size_t levels) {
  const NodeInterface* node = graph.try_node(handle);
  for (size_t i = 0; node && i < levels; ++i) node = graph.try_node(node->base().parent());
  return node;
}

void rename_group(Graph& graph, const std::vector<Handle<Node>>& group) {
  std::vector<Entry> entries;
  entries.reserve(group.size());
  const std::unordered_set<Handle<Node>> members(group.begin(), group.end());
  for (Handle<Node> h : group) {
    std::string name(graph.node(h).base().name_view());
    size_t depth = 0;
    // Counts only an unbroken run of namesakes above the node. "Arm" directly under "Arm" becomes
    // "Arm+1", but with a "Hand" between them both have depth 0.
    for (const NodeInterface* up = graph.try_node(graph.node(h).base().parent());
         up && members.count(up->base().self_handle()); up = graph.try_node(up->base().parent()))
      ++depth;
    if (depth > 0) name += "+" + std::to_string(depth);
    entries.push_back({std::move(name), h});
  }
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto subgroups = group_by<std::string>(order, [&](size_t i) { return entries[i].name; });
  for (const std::vector<size_t>& subgroup : subgroups) {
    if (subgroup.size() < 2) continue;
    // Climbs one level at a time until the ancestors' names all differ. Two "Arm" nodes whose
    // parents are both "L" and whose grandparents are "A" and "B" become "Arm+A" and "Arm+B". If a
    // member runs out of ancestors first, the subgroup keeps its names.
    for (size_t level = 1;; ++level) {
      std::vector<std::string> names;
      names.reserve(subgroup.size());
      bool complete = true;
      for (size_t i : subgroup) {
        const NodeInterface* up = ancestor(graph, entries[i].handle, level);
        if (!up) {
          complete = false;
          break;
        }
        names.emplace_back(up->base().name_view());
      }
      if (!complete) break;
      std::unordered_set<std::string> distinct(names.begin(), names.end());
      if (distinct.size() != names.size()) continue;
      for (size_t k = 0; k < subgroup.size(); ++k) entries[subgroup[k]].name += "+" + names[k];
      break;
    }
  }
  for (Entry& e : entries) graph.node(e.handle).base_mut().set_name(std::string_view(e.name));
}

}  // namespace

void make_node_names_unique(std::string_view resource_path, Graph& graph) {
  std::vector<Handle<Node>> handles;
  for (auto [handle, node] : graph.pool().iter()) handles.push_back(handle);
  auto groups = group_by<std::string>(handles, [&](Handle<Node> h) { return std::string(graph.node(h).base().name_view()); });
  // The groups are not formed again after renaming, so a new name may meet one already in use; the
  // report below covers that.
  for (const auto& group : groups)
    if (group.size() > 1) rename_group(graph, group);
  report_duplicate_node_names(resource_path, graph);
}

}  // namespace tesmo
