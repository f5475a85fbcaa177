// Small helpers of the node-kind tests: a graph to place nodes in, by-name assignment, the flags
// of a reflected field, and the stored forms of the mesh tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/reflect/reflect.hpp"
#include "core/reflect/inheritance.hpp"
#include "scene/graph/graph.hpp"
#include "scene/mesh/tests/fixtures.hpp"
#include "scene/pivot.hpp"
#include "scene/render_data.hpp"
#include "scene/testing/recording_storage.hpp"

namespace tesmo::test {

inline Transform transform_of(Vector3 position, UnitQuaternion rotation = UnitQuaternion(1, 0, 0, 0),
                              Vector3 scale = Vector3(1.0f)) {
  Transform t;
  t.set_position(position).set_rotation(rotation).set_scale(scale);
  return t;
}

inline BaseBuilder placed(Vector3 position, UnitQuaternion rotation = UnitQuaternion(1, 0, 0, 0),
                          Vector3 scale = Vector3(1.0f)) {
  return std::move(BaseBuilder().with_local_transform(transform_of(position, rotation, scale)));
}

// A graph with a pivot root; nodes added to it get their global transforms at update().
struct Stage {
  Graph graph;
  Handle<Node> root = PivotBuilder(BaseBuilder()).build(graph);

  template <class Kind>
  Kind& add(Node node) {
    Handle<Node> h = graph.add_node(std::move(node));
    update();
    return *graph.typed_component<Kind>(h);
  }
  void update(Vector2 frame_size = Vector2(1.0f)) { graph.update(frame_size, 0.0f, GraphUpdateOptions{}); }
};

// What a renderer hands a node while it collects: an observer at the origin looking down -Z (the
// identity view), a recording storage and the per-frame geometry.
struct Collection {
  DynamicSurfaceCache cache;
  ObserverInfo observer;
  RecordingStorage storage;

  RenderContext context(Graph& graph, std::string_view pass = GBUFFER_PASS, const Frustum* frustum = nullptr,
                        uint32_t mask = UINT32_MAX) {
    RenderContext c;
    c.observer_info = &observer;
    c.storage = &storage;
    c.graph = &graph;
    c.render_pass_name = ImmutableString(pass);
    c.dynamic_surface_cache = &cache;
    c.frustum = frustum;
    c.render_mask = mask;
    return c;
  }
};

inline SetFieldResult assign(NodeInterface& node, std::string_view name, ReflectBox value) {
  std::optional<SetFieldResult> out;
  node.assign_field(name, std::move(value), [&](SetFieldResult r) { out = std::move(r); });
  return std::move(*out);
}

// The flags of a reflected inheritable field, read through reflection.
inline VariableFlags flags_of(const NodeInterface& node, std::string_view name) {
  VariableFlags flags = VariableFlags::NONE;
  node.get_field(name, [&](std::optional<ReflectCRef> field) {
    if (!field) return;
    field->info->as_inheritable_variable(field->ptr, [&](const VariableAccess* v) {
      if (v) flags = v->get_flags();
    });
  });
  return flags;
}

// Every reflected inheritable field of the value, with its flags.
inline std::vector<std::pair<std::string, VariableFlags>> inheritable_flags(ReflectCRef value) {
  std::vector<std::pair<std::string, VariableFlags>> out;
  value.info->fields(value.ptr, [&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& e : fields)
      e.casts->as_inheritable_variable(e.value, [&](const VariableAccess* v) {
        if (v) out.emplace_back(std::string(e.descriptor->name), v->get_flags());
      });
  });
  return out;
}
inline std::vector<std::pair<std::string, VariableFlags>> inheritable_flags(const NodeInterface& node) {
  return inheritable_flags(node.as_reflect());
}

inline std::vector<std::string> field_names(const NodeInterface& node) {
  std::vector<std::string> names;
  node.for_each_field([&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& e : fields) names.emplace_back(e.descriptor->name);
  });
  return names;
}

inline std::string mismatch_name(const SetFieldResult& r) {
  if (r.is_ok()) return "<stored>";
  if (const auto* m = std::get_if<FieldTypeMismatch>(&r.error())) return std::string(m->type_name);
  return "<not found>";
}

// The names of the regions, then of the fields, inside the region reached from the root of a
// written visitor by `path`, in the order they were written.
inline std::vector<std::string> written_keys(const Visitor& visitor, std::vector<std::string_view> path) {
  Visitor::NodeHandle at = visitor.root_handle();
  for (std::string_view step : path) {
    Visitor::NodeHandle next{};
    for (const auto& child : visitor.node(at).children)
      if (visitor.node(child).name == step) next = child;
    EXPECT_TRUE(next.is_some()) << step;
    if (!next.is_some()) return {};
    at = next;
  }
  std::vector<std::string> keys;
  for (const auto& child : visitor.node(at).children) keys.push_back(visitor.node(child).name);
  for (const auto& field : visitor.node(at).fields) keys.push_back(field.name);
  return keys;
}

}  // namespace tesmo::test
