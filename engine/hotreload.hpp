// Hot reload of dynamic plugins: what a reload keeps as bytes while the plugin's library is
// replaced (nodes of the plugin's kinds, scripts of its types, the graphs' user data, the
// plugin's own state), and the visits it writes them with.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/dyntype.hpp"
#include "core/pool/pool.hpp"
#include "core/visitor/visitor.hpp"
#include "engine/fwd.hpp"
#include "engine/plugin.hpp"
#include "resource/manager.hpp"
#include "scene/graph/node_interface.hpp"
#include "scene/script.hpp"
#include "ui/constructors.hpp"

namespace tesmo {

class Graph;

struct ScriptSnapshot {
  std::vector<uint8_t> data;  // the script as "Script", by visit_script_data
  size_t index = 0;           // its slot
  Uuid type;                  // the script's type
};

// A whole node (its data, with every script it carries, and the ticket of its reserved slot) or
// only the plugin's scripts of a node of another kind.
struct NodeSnapshot {
  std::vector<uint8_t> node_data;  // the node as "Node", by visit_node_container
  std::deque<ScriptSnapshot> scripts;
  std::optional<Ticket<Node>> ticket;
  Handle<Node> handle;
};

// Where a whole node hung when it left the tree: under `parent`, at `position` among its children.
struct NodePlace {
  Handle<Node> node;
  Handle<Node> parent;
  size_t position = 0;
};

struct PluginSceneSnapshot {
  std::list<NodeSnapshot> nodes;
  // In the order the nodes left the tree: linked again the other way round, each at its
  // position, they make every child list what it was.
  std::vector<NodePlace> places;
  std::vector<uint8_t> user_data;  // the graph's user data as "UserData"
  Handle<Scene> scene;
};

// What a failed reload could not give back yet, kept with its tickets until a later reload of
// the same plugin restores it.
struct PendingReload {
  std::vector<PluginSceneSnapshot> scenes;
  std::optional<std::vector<uint8_t>> plugin_state;
};

struct PendingReloads {
  std::unordered_map<const DynamicPlugin*, PendingReload> by_plugin;
};

// Bytes of either visitor form, read with the context's five shared objects on the blackboard.
Result<Visitor, VisitError> load_from_bytes_with_blackboard(std::span<const uint8_t> bytes,
                                                            const PluginRegistrationContext& context);

// An optional node as the region `name`: "IsSome", then "Data" with the kind's "TypeUuid" and
// its "NodeData". Reading makes the node through the blackboard's node-type registry.
VisitResult visit_node_container(std::optional<Node>& node, std::string_view name, Visitor& visitor);
// An optional script as the region `name`: "TypeUuid" and "ScriptData". Reading makes the
// script through the blackboard's script constructors; its flags start clear.
VisitResult visit_script_data(std::optional<Script>& script, std::string_view name, Visitor& visitor);

// Takes out of the graph every node of the plugin's kinds and every script of its types, as
// bytes; appends a snapshot to `out` when there was any (also when the walk failed part way,
// so that what was taken can be given back).
Result<void, std::string> save_plugin_owned_content(Graph& graph, Handle<Scene> scene,
                                                    const std::unordered_set<Uuid>& plugin_node_kinds,
                                                    const std::unordered_set<Uuid>& plugin_script_types,
                                                    std::vector<PluginSceneSnapshot>& out);
// Reads the snapshot back into the graph, node by node, and links every node it can where it
// hung; what was restored or linked leaves the snapshot, so on a failure it holds exactly what is
// still out.
Result<void, std::string> restore_plugin_scene(Graph& graph, PluginSceneSnapshot& snapshot,
                                               const PluginRegistrationContext& context);
// The graph's user data replaced by the stored one; a failure leaves it as it was.
Result<void, std::string> restore_graph_user_data(Graph& graph, std::span<const uint8_t> bytes,
                                                  const PluginRegistrationContext& context);

// A snapshot whose graph is gone: its tickets have nothing to go back to.
void abandon_snapshot(PluginSceneSnapshot& snapshot);
// While a snapshot waits, each slot its scripts came from holds a stand-in, so the script
// processor keeps the slot (it drops empty ones) and the script comes back to its place.
void hold_script_slots(Graph& graph, const PluginSceneSnapshot& snapshot);

}  // namespace tesmo
