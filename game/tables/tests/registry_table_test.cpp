// Every reflected type of the engine and the game against its documented row: type path,
// package, doc text and fields in order with their display names, descriptions, limits and
// flags. Linked with every module whole, so every table a module registers is there; tables
// built on first use are reached by walking the fields of every default value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/reflect/inheritance.hpp"
#include "core/reflect/reflect.hpp"
#include "type_rows.hpp"

namespace tesmo {
namespace {

using table::FieldRow;
using table::Text;
using table::TextKind;
using table::TypeRow;

// Every table, those built on first use included: the fields of each default value are walked
// until no new table appears.
const std::map<std::string_view, const TypeInfo*>& all_tables() {
  static const std::map<std::string_view, const TypeInfo*> tables = [] {
    size_t seen = 0;
    std::vector<const TypeInfo*> all;
    for (;;) {
      all.clear();
      for_each_registered_type([&](const TypeInfo& info) { all.push_back(&info); });
      if (all.size() == seen) break;
      seen = all.size();
      for (const TypeInfo* info : all) {
        std::optional<ReflectBox> value = info->new_default();
        if (!value) continue;
        info->fields(value->ptr(), [](std::span<const FieldEntry> fields) {
          for (const FieldEntry& e : fields) (void)e.casts->path();
        });
      }
    }
    std::map<std::string_view, const TypeInfo*> out;
    for (const TypeInfo* info : all) out.emplace(info->path(), info);
    return out;
  }();
  return tables;
}

const TypeInfo* table_of(std::string_view path) {
  auto it = all_tables().find(path);
  return it == all_tables().end() ? nullptr : it->second;
}

size_t characters(std::string_view text) {
  return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

// Empty when the text is as documented, otherwise what differs.
std::string text_fault(std::string_view got, const Text& want) {
  switch (want.kind) {
    case TextKind::Any:
      return {};
    case TextKind::Exact:
      if (got == want.text) return {};
      return "is \"" + std::string(got) + "\", documented as \"" + std::string(want.text) + "\"";
    case TextKind::Starts:
      if (!got.starts_with(want.text))
        return "is \"" + std::string(got) + "\", documented to begin \"" + std::string(want.text) + "\"";
      if (want.length != 0 && characters(got) != want.length)
        return "has " + std::to_string(characters(got)) + " characters, documented with " +
               std::to_string(want.length);
      return {};
  }
  return {};
}

std::string limit_text(const std::optional<double>& v) { return v ? std::to_string(*v) : "none"; }

// One reflected field list against the rows, in order. `strip` is dropped from the front of each
// row's name (a variant's alternative lists its fields without the "Variant@").
void compare_fields(std::span<const FieldEntry> got, std::span<const FieldRow> want, std::string_view strip = {}) {
  std::vector<std::string> got_names, want_names;
  for (const FieldEntry& e : got) got_names.emplace_back(e.descriptor->name);
  for (const FieldRow& row : want) want_names.emplace_back(row.name.substr(strip.size()));
  EXPECT_EQ(got_names, want_names) << "fields in order";
  if (got_names != want_names) return;
  for (size_t i = 0; i < want.size(); ++i) {
    const FieldDescriptor& d = *got[i].descriptor;
    const FieldRow& row = want[i];
    SCOPED_TRACE(std::string(row.name));
    EXPECT_EQ(d.display_name, row.display) << "display name";
    const std::string fault = text_fault(d.description, row.description);
    EXPECT_TRUE(fault.empty()) << "description " << fault;
    EXPECT_FALSE(d.precision.has_value()) << "precision";
    if (row.limits.given) {
      EXPECT_EQ(limit_text(d.min_value), limit_text(row.limits.min)) << "min_value";
      EXPECT_EQ(limit_text(d.max_value), limit_text(row.limits.max)) << "max_value";
      EXPECT_EQ(limit_text(d.step), limit_text(row.limits.step)) << "step";
      EXPECT_EQ(d.read_only, row.limits.read_only) << "read_only";
    }
    if (row.held != table::Held::Any) {
      // The field's own table answers the inheritable view when it holds a variable, also through
      // the wrappers that present the value they hold.
      bool inheritable = false;
      got[i].casts->as_inheritable_variable(got[i].value, [&](const VariableAccess* v) { inheritable = v != nullptr; });
      EXPECT_EQ(inheritable, row.held == table::Held::Inheritable) << "inheritable";
    }
  }
}

// An enumeration with data lists the fields of its active variant; the other variants are
// reached through the tables of their alternatives ("<path>::<Variant>"), which list the same
// fields without the variant's name. Variants with neither are left: their alternative is a plain
// value without a table of its own.
void compare_variant_fields(const TypeInfo& info, const TypeRow& row, size_t& variants_compared) {
  std::optional<ReflectBox> value = info.new_default();
  ASSERT_TRUE(value) << "no default value to list the fields of";
  std::string active;
  info.fields(value->ptr(), [&](std::span<const FieldEntry> fields) {
    if (!fields.empty()) active = std::string(fields[0].descriptor->name.substr(0, fields[0].descriptor->name.find('@')));
  });
  for (std::string_view variant : row.variants) {
    SCOPED_TRACE(std::string(variant));
    const std::string lead = std::string(variant) + "@";
    std::vector<FieldRow> rows;
    for (const FieldRow& f : *row.fields)
      if (f.name.starts_with(lead)) rows.push_back(f);
    if (variant == active) {
      info.fields(value->ptr(), [&](std::span<const FieldEntry> fields) { compare_fields(fields, rows); });
      ++variants_compared;
    } else if (const TypeInfo* alternative = table_of(std::string(row.path) + "::" + std::string(variant))) {
      std::optional<ReflectBox> alt = alternative->new_default();
      ASSERT_TRUE(alt);
      alternative->fields(alt->ptr(), [&](std::span<const FieldEntry> fields) { compare_fields(fields, rows, lead); });
      ++variants_compared;
    }
  }
}

TEST(RegistryTable, EveryDocumentedTypeMatchesItsRow) {
  ASSERT_GT(all_tables().size(), 300u) << "the modules' tables are missing: the test must link every module whole";
  size_t types = 0, fields = 0, variants = 0, without_default = 0;
  for (const TypeRow& row : table::type_rows()) {
    SCOPED_TRACE(std::string(row.path));
    const TypeInfo* info = table_of(row.path);
    EXPECT_TRUE(info) << "no table";
    if (!info) continue;
    ++types;
    EXPECT_EQ(info->type_name(), row.path) << "type name";
    if (!row.package.empty()) { EXPECT_EQ(info->assembly_name(), row.package) << "package"; }
    const std::string fault = text_fault(info->doc(), row.doc);
    EXPECT_TRUE(fault.empty()) << "doc text " << fault;
    if (!row.fields) continue;
    fields += row.fields->size();
    if (!row.variants.empty()) {
      compare_variant_fields(*info, row, variants);
      continue;
    }
    // A type without a default value (a wrapper of a value chosen at run time) has no fields to
    // list here; its own tests look at them.
    std::optional<ReflectBox> value = info->new_default();
    if (!value) {
      ++without_default;
      continue;
    }
    info->fields(value->ptr(), [&](std::span<const FieldEntry> got) { compare_fields(got, *row.fields); });
  }
  std::printf("%zu documented types, %zu documented fields, %zu variants compared, %zu without a default value\n",
              types, fields, variants, without_default);
}

// Fields whose documented value types other tables do not pin down: typed handles of the node
// kinds they must name, the model resource's parts, and the hash maps, whose hasher is a type
// argument of their path (and so of their type id).
TEST(RegistryTable, FieldsHoldTheirDocumentedTypes) {
  const std::string_view VARIABLE = "tesmo_core::variable::InheritableVariable<";
  const std::string rigid_body = std::string(VARIABLE) +
                                 "tesmo_core::pool::handle::Handle<tesmo_impl::scene::rigidbody::RigidBody>>";
  const std::string rigid_body_2d =
      std::string(VARIABLE) + "tesmo_core::pool::handle::Handle<tesmo_impl::scene::dim2::rigidbody::RigidBody>>";
  const std::string player =
      std::string(VARIABLE) + "tesmo_core::pool::handle::Handle<tesmo_impl::scene::animation::AnimationPlayer>>";
  const std::string node = "tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>";
  const std::string grid = "glm::vec<2, i32>";
  auto hash_map = [](const std::string& key, const std::string& value) {
    return "std::unordered_map<" + key + ", " + value + ", tesmo_core::hash::FxHasher>";
  };
  const std::string uuid = "tesmo_core::uuid::Uuid";
  const std::string grid_map = "tesmo_impl::scene::tilemap::tile_source::TileGridMap<";
  const struct {
    std::string type;
    std::string_view field;
    std::string value;
  } cases[] = {
      {"tesmo_impl::scene::joint::Joint", "body1", rigid_body},
      {"tesmo_impl::scene::joint::Joint", "body2", rigid_body},
      {"tesmo_impl::scene::dim2::joint::Joint", "body1", rigid_body_2d},
      {"tesmo_impl::scene::dim2::joint::Joint", "body2", rigid_body_2d},
      {"tesmo_impl::scene::ragdoll::Ragdoll", "character_rigid_body", rigid_body},
      {"tesmo_impl::scene::animation::absm::AnimationBlendingStateMachine", "animation_player", player},
      {"tesmo_impl::resource::model::Model", "mapping", "tesmo_graph::NodeMapping"},
      {"tesmo_impl::resource::model::Model", "scene", "tesmo_impl::scene::Scene"},
      {"tesmo_impl::resource::model::ModelImportOptions", "material_search_options",
       "tesmo_impl::resource::model::MaterialSearchOptions"},
      {"tesmo_impl::utils::lightmap::Lightmap", "map",
       hash_map(node, "std::vector<tesmo_impl::utils::lightmap::LightmapEntry>")},
      {"tesmo_animation::Animation<" + node + ">", "track_bindings",
       hash_map(uuid, "tesmo_animation::track::TrackBinding<" + node + ">")},
      {"tesmo_impl::scene::graph::Graph", "instance_id_map", hash_map("tesmo_impl::scene::base::SceneNodeId", node)},
      {"tesmo_impl::scene::tilemap::data::TileMapData", "content", hash_map(grid, "tesmo_impl::scene::tilemap::data::Chunk")},
      {"tesmo_impl::scene::tilemap::tileset::TileSet", "pages",
       hash_map(grid, "tesmo_impl::scene::tilemap::tileset::TileSetPage")},
      {grid_map + "tesmo_impl::scene::tilemap::tileset::TileDefinition>", "0",
       hash_map(grid, "tesmo_impl::scene::tilemap::tileset::TileDefinition")},
      {grid_map + "tesmo_impl::scene::tilemap::tileset::TileData>", "0",
       hash_map(grid, "tesmo_impl::scene::tilemap::tileset::TileData")},
      {"tesmo_impl::scene::tilemap::tileset::TileData", "colliders",
       hash_map(uuid, "tesmo_impl::scene::tilemap::tile_collider::TileCollider")},
      {"tesmo_impl::scene::tilemap::tileset::TileData", "properties",
       hash_map(uuid, "tesmo_impl::scene::tilemap::property::TileSetPropertyValue")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + "." + std::string(c.field));
    const TypeInfo* info = table_of(c.type);
    ASSERT_TRUE(info);
    std::optional<ReflectBox> value = info->new_default();
    ASSERT_TRUE(value);
    std::string got = "no such field";
    info->fields(value->ptr(), [&](std::span<const FieldEntry> fields) {
      for (const FieldEntry& e : fields)
        if (e.descriptor->name == c.field) got = std::string(e.type_name());
    });
    EXPECT_EQ(got, c.value);
  }
}

TEST(RegistryTable, EveryNamedTypeHasATable) {
  for (std::string_view path : table::named_types()) EXPECT_TRUE(table_of(path)) << path;
}

// The flags stand on the documented fields and nowhere else.
TEST(RegistryTable, ReadOnlyAndFixedSizeFlagsStandOnTheDocumentedFieldsAlone) {
  std::set<std::pair<std::string, std::string>> read_only, fixed_size;
  for (const auto& [path, info] : all_tables()) {
    std::optional<ReflectBox> value = info->new_default();
    if (!value) continue;
    // Wrappers forward their inner value's fields; the inner type's own table is what counts.
    if (info->type_name() != info->path()) continue;
    info->fields(value->ptr(), [&, &path = path](std::span<const FieldEntry> fields) {
      for (const FieldEntry& e : fields) {
        if (e.descriptor->read_only) read_only.emplace(std::string(path), std::string(e.descriptor->name));
        if (e.descriptor->fixed_size_collection) fixed_size.emplace(std::string(path), std::string(e.descriptor->name));
      }
    });
  }
  auto documented = [](std::span<const table::FieldName> names) {
    std::set<std::pair<std::string, std::string>> out;
    for (const table::FieldName& n : names) out.emplace(std::string(n.type), std::string(n.field));
    return out;
  };
  EXPECT_EQ(read_only, documented(table::read_only_fields()));
  EXPECT_EQ(fixed_size, documented(table::fixed_size_fields()));
}

}  // namespace
}  // namespace tesmo
