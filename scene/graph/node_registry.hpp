// NodeTypeRegistry: the constructors of every node kind by the kind's type UUID. A scene file
// stores each node as its kind's UUID and the kind's own data; reading asks the registry for a
// fresh default node of that kind and reads the data into it. Each entry also carries the
// kind's named ready-made variants, a group label and the package that defines the kind, for
// whoever lists the entries.
//
// The engine's own kinds are described once, as data (engine_node_kinds(): type path, UUID,
// group, variant and node names). A module that defines kinds registers each with one line,
//   registry.add_engine_kind(Kind::KIND_UUID, new_default_kind, kind_variants());
// in its registration function (scene/node_kinds.hpp for the scene module); the row supplies
// the group and the package, and the variants given must match the row's names.
//
// Readers run on worker threads, so every access takes the registry's timed lock; constructors
// run under it and must not touch the registry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/function_ref.hpp"
#include "core/safelock.hpp"
#include "core/uuid.hpp"
#include "scene/graph/node_kind.hpp"

namespace tesmo {

using NodeMaker = std::function<Node()>;

struct NodeConstructorVariant {
  std::string name;  // the display name, which is not always the built node's name
  NodeMaker constructor;
};

struct NodeConstructor {
  std::vector<NodeConstructorVariant> variants;
  NodeMaker default_constructor;
  std::string_view group;          // empty for kinds without a group
  std::string_view assembly_name;  // the package that defines the kind
};

// One variant of an engine kind: its display name and the name of the node it builds.
struct NodeKindVariantRow {
  std::string_view name;
  std::string_view node_name;
};

// One engine kind as the registry describes it.
struct NodeKindRow {
  std::string_view type_path;
  Uuid uuid;
  std::string_view group;
  std::span<const NodeKindVariantRow> variants;
};

inline constexpr std::string_view ENGINE_NODE_KINDS_PACKAGE = "tesmo-impl";

// The 25 engine kinds, in registration order.
std::span<const NodeKindRow> engine_node_kinds();
// The row of an engine kind, or null.
const NodeKindRow* find_engine_node_kind(const Uuid& uuid);

class NodeTypeRegistry {
 public:
  NodeTypeRegistry();
  NodeTypeRegistry(NodeTypeRegistry&&) noexcept;
  NodeTypeRegistry& operator=(NodeTypeRegistry&&) noexcept;
  ~NodeTypeRegistry();

  // A registry holding every engine kind of the scene module (register_scene_node_kinds).
  // Kinds of modules above the scene join it where the engine is built.
  static NodeTypeRegistry build();

  // Adds the kind under its UUID. A UUID registered before stops the program with "assertion
  // failed: previous.is_none()", once the lock is released.
  void add(const Uuid& kind_uuid, NodeConstructor constructor);

  // Adds an engine kind from its row: group and package from the row, the default constructor
  // and the variants given, which must be the row's variants by name and in order (anything else
  // is a broken invariant). `variants` is any list of records with `name` and `constructor`.
  template <class Variant>
  void add_engine_kind(const Uuid& kind_uuid, NodeMaker make_default, std::span<const Variant> variants) {
    std::vector<NodeConstructorVariant> listed;
    listed.reserve(variants.size());
    for (const Variant& v : variants) listed.push_back({std::string(v.name), NodeMaker(v.constructor)});
    add_engine_kind_listed(kind_uuid, std::move(make_default), std::move(listed));
  }

  // A new node of the kind, made by its default constructor, or none for an unknown UUID.
  std::optional<Node> try_create(const Uuid& kind_uuid) const;

  bool contains(const Uuid& kind_uuid) const;
  size_t len() const;
  // Every entry in registration order, under the lock (f must not touch the registry).
  void for_each(FunctionRef<void(const Uuid&, const NodeConstructor&)> f) const;

 private:
  void add_engine_kind_listed(const Uuid& kind_uuid, NodeMaker make_default,
                              std::vector<NodeConstructorVariant> variants);

  struct Entries {
    std::vector<std::pair<Uuid, NodeConstructor>> list;
    std::unordered_map<Uuid, size_t> index;
  };
  std::unique_ptr<Mutex<Entries>> entries_;
};

}  // namespace tesmo
