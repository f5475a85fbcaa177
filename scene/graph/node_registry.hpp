// NodeTypeRegistry: the constructors of every node kind by the kind's type UUID. A scene file
// stores each node as its kind's UUID and the kind's own data; reading asks the registry for a
// fresh default node of that kind and reads the data into it. Each entry also carries the
// kind's named ready-made variants, a group label and the package that defines the kind, for
// whoever lists the entries.
//
// An engine kind describes itself: its class holds KIND_UUID and KIND_GROUP beside its TypePath,
// and its module lists its variants. The module registers each kind with one line,
//   registry.add_engine_kind<Kind>(new_default_kind, kind_variants());
// in its registration function (scene/node_kinds.hpp for the scene module), which sets the order.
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
  std::string group;          // empty for kinds without a group
  std::string assembly_name;  // the package that defines the kind; a plugin's kinds leave with it
};

inline constexpr std::string_view ENGINE_NODE_KINDS_PACKAGE = "tesmo-impl";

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

  // Adds an engine kind as it describes itself: under Kind::KIND_UUID, in the group
  // Kind::KIND_GROUP, of the engine's package, with the default constructor and the variants given.
  template <class Kind>
  void add_engine_kind(NodeMaker make_default, std::span<const NodeKindVariant> variants) {
    add_engine_kind(Kind::KIND_UUID, Kind::KIND_GROUP, std::move(make_default), variants);
  }

  // Adds a kind of a package outside the engine (a plugin's), with its default constructor only.
  template <class Kind>
  void add_kind(std::string group, std::string assembly_name) {
    add(Kind::KIND_UUID, NodeConstructor{{}, [] { return Node(std::make_unique<Kind>()); }, std::move(group),
                                         std::move(assembly_name)});
  }
  // Takes the kind out and gives its entry back; none for an unknown UUID.
  std::optional<NodeConstructor> remove(const Uuid& kind_uuid);
  // The kinds the package defines, in UUID order.
  std::vector<Uuid> uuids_of_assembly(std::string_view assembly_name) const;

  // A new node of the kind, made by its default constructor, or none for an unknown UUID.
  std::optional<Node> try_create(const Uuid& kind_uuid) const;

  bool contains(const Uuid& kind_uuid) const;
  size_t len() const;
  // Every entry in registration order, under the lock (f must not touch the registry).
  void for_each(FunctionRef<void(const Uuid&, const NodeConstructor&)> f) const;

 private:
  void add_engine_kind(const Uuid& kind_uuid, std::string_view group, NodeMaker make_default,
                       std::span<const NodeKindVariant> variants);

  struct Entries {
    std::vector<std::pair<Uuid, NodeConstructor>> list;
    std::unordered_map<Uuid, size_t> index;
    // The entry try_create used last: the nodes of a scene file are mostly of a few kinds, one
    // after another, and most need no lookup.
    size_t last_created = SIZE_MAX;
  };
  std::unique_ptr<Mutex<Entries>> entries_;
};

}  // namespace tesmo
