// The engine's node kinds as the node-type registry must list them, written out by hand: the
// expectation the registry is held to. The kinds describe themselves in the code (KIND_UUID,
// KIND_GROUP, TypePath and their variants); this table is the independent copy that catches a slip
// in one of them.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "scene/fwd.hpp"

namespace tesmo::testing {

struct ListedVariant {
  std::string_view name;       // the display name
  std::string_view node_name;  // the name of the node it builds
};

struct ListedNodeKind {
  std::string_view type_path;
  std::string_view uuid;  // in the hyphenated text form
  std::string_view group;
  std::span<const ListedVariant> variants;
};

// The 25 kinds, in the order the engine registers them.
std::span<const ListedNodeKind> listed_engine_node_kinds();

// Holds every entry of the registry to its row, found by UUID: the group, the engine's package,
// the variants by display name and in order, and each constructor (the default and every variant)
// making a fresh node of the kind, named as the row says, with its own instance id and embedded
// resources and every inheritable value marked modified. Gives the entries' rows in registration
// order; an entry without a row fails the test and is left out.
std::vector<const ListedNodeKind*> expect_registry_as_listed(const NodeTypeRegistry& registry);

}  // namespace tesmo::testing
