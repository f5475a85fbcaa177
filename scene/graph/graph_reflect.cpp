// The reflection tables and debug texts of the graph, the node box and the records they hold.
#include "core/dyntype_meta.hpp"
#include "core/math/values_meta.hpp"
#include "core/reflect/pool_reflect.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "scene/base_meta.hpp"
#include "scene/graph/graph.hpp"

// The description of the optional texture is instantiated in another translation unit.
// LightmapEntry's texture field refers to it, and this declaration keeps the compiler from
// instantiating it again here.
extern template const tesmo::TypeInfo& tesmo::reflect_info<std::optional<tesmo::TextureResource>>();

TESMO_DESCRIBE(tesmo::LightmapEntry, "tesmo_impl::utils::lightmap::LightmapEntry", "tesmo-impl",
               " Lightmap entry.", TESMO_FIELD(texture), TESMO_FIELD(lights))

TESMO_DESCRIBE(tesmo::Lightmap, "tesmo_impl::utils::lightmap::Lightmap", "tesmo-impl",
               " Lightmap is a texture with precomputed lighting.",
               TESMO_FIELD(texture_name,
                           .description = " Name of the property this light map is bound to in all "
                                          "materials across all surfaces for which the light map "
                                          "was generated."),
               TESMO_FIELD(second_tex_coord_location,
                           .description = " Location of the second texture coordinate attribute in "
                                          "the vertex buffer of all surfaces."),
               TESMO_FIELD(map, .description = " Node handle to lightmap mapping. It is used to "
                                               "quickly get information about lightmaps for any "
                                               "node in scene."))

TESMO_DESCRIBE(tesmo::GraphPerformanceStatistics,
               "tesmo_impl::scene::graph::GraphPerformanceStatistics", "tesmo-impl", "",
               TESMO_FIELD(hierarchical_properties_time), TESMO_FIELD(sync_time),
               TESMO_FIELD(physics), TESMO_FIELD(physics2d), TESMO_FIELD(sound_update_time))

TESMO_DESCRIBE(tesmo::Graph, "tesmo_impl::scene::graph::Graph", "tesmo-impl",
               " See module docs.", TESMO_FIELD(pool_, .name = "pool"),
               TESMO_FIELD(user_data_,
                           .description = " User-defined data: an instance of any registered "
                                          "dynamic type.",
                           .name = "user_data"),
               TESMO_FIELD(physics_,
                           .description = " Backing physics \"world\". It is responsible for the "
                                          "physics simulation.",
                           .name = "physics"),
               TESMO_FIELD(physics2d_,
                           .description = " Backing 2D physics \"world\". It is responsible for the "
                                          "2D physics simulation.",
                           .name = "physics2d"),
               TESMO_FIELD(lightmap_, .description = " Current lightmap.", .name = "lightmap"),
               TESMO_FIELD(instance_id_map_, .read_only = true, .name = "instance_id_map"))

namespace tesmo {

// No field is named here, unlike in the hand-written records below: debug_record gets the whole
// value.
void debug_form(DebugFormatter& f, const GraphPerformanceStatistics& s) { debug_record(f, s); }

// Written by hand in the order in which the struct declares its fields. SurfaceDataPatch::visit
// stores the same fields in another order, so the two lists should not be matched up by position.
void debug_form(DebugFormatter& f, const SurfaceDataPatch& patch) {
  DebugRecord(f, "SurfaceDataPatch")
      .field("data_id", [&](DebugFormatter& g) { debug_value(g, patch.data_id); })
      .field("additional_vertices", [&](DebugFormatter& g) { debug_value(g, patch.additional_vertices); })
      .field("triangles", [&](DebugFormatter& g) { debug_value(g, patch.triangles); })
      .field("second_tex_coords", [&](DebugFormatter& g) { debug_value(g, patch.second_tex_coords); })
      .finish();
}

// The fields in declaration order; reflection lists them in another and leaves the patches out.
void debug_form(DebugFormatter& f, const Lightmap& lightmap) {
  DebugRecord(f, "Lightmap")
      .field("texture_name", [&](DebugFormatter& g) { debug_value(g, lightmap.texture_name); })
      .field("map", [&](DebugFormatter& g) { debug_value(g, lightmap.map); })
      .field("patches",
             [&](DebugFormatter& g) {
               DebugMap map(g);
               // The patches sit in an unordered map, so their order in the text is unspecified
               // and two equal lightmaps may print them differently. Don't compare such texts to
               // compare lightmaps.
               for (const auto& [id, patch] : lightmap.patches)
                 map.entry([&id = id](DebugFormatter& k) { debug_value(k, id); },
                           [&patch = patch](DebugFormatter& v) {
                             // The wrapper exists only in the text: the map holds each
                             // SurfaceDataPatch directly.
                             DebugTuple(v, "SurfaceDataPatchWrapper")
                                 .value([&](DebugFormatter& p) { debug_form(p, patch); })
                                 .finish();
                           });
               map.finish();
             })
      .field("second_tex_coord_location",
             [&](DebugFormatter& g) { debug_value(g, lightmap.second_tex_coord_location); })
      .finish();
}

void debug_form(DebugFormatter& f, const GraphEventBroadcaster& broadcaster) {
  // Gives the number of senders only; nothing about a single sender is printed.
  f.write("GraphEventBroadcaster has " + std::to_string(broadcaster.sender_count()) + " senders.");
}

// The services as a record, a line feed, then the hierarchy from the root.
void debug_form(DebugFormatter& f, const Graph& graph) {
  // The record names neither the pool nor the user data, although the reflection table lists both.
  // Nodes come into the text through the hierarchy written after the record.
  DebugRecord(f, "Graph")
      .field("physics", [&](DebugFormatter& g) { debug_value(g, graph.physics()); })
      .field("physics2d", [&](DebugFormatter& g) { debug_value(g, graph.physics2d()); })
      .field("sound_context", [&](DebugFormatter& g) { debug_form(g, graph.sound_context()); })
      .field("performance_statistics",
             [&](DebugFormatter& g) { debug_value(g, graph.performance_statistics()); })
      .field("event_broadcaster", [&](DebugFormatter& g) { debug_form(g, graph.event_broadcaster()); })
      .field("lightmap", [&](DebugFormatter& g) { debug_value(g, graph.lightmap()); })
      .field("instance_id_map", [&](DebugFormatter& g) { debug_value(g, graph.instance_id_map()); })
      .finish();
  f.write("\n");
  // write_hierarchy_summary fills a string, not a formatter, so the hierarchy is collected here
  // and written in one piece.
  std::string hierarchy;
  graph.write_hierarchy_summary(0, graph.root(), hierarchy);
  f.write(hierarchy);
}

std::string Graph::debug_text() const { return debug_text_of(*this); }

// A graph's copy is the full clone: same nodes and handles, services of its own.
class GraphInfo final : public RecordInfo<Graph> {
 public:
  // p must point to a Graph, as the cast from void is unchecked. The clone is moved into a heap
  // object whose pointer goes into the box together with this table, so the box can be handled
  // later without naming the type. The optional is always filled here.
  std::optional<ReflectBox> clone_boxed(const void* p) const override {
    return ReflectBox(new Graph(static_cast<const Graph*>(p)->clone()), this);
  }
};
// Selects GraphInfo as the table type for Graph. A specialization has to be declared before
// anything instantiates the general template for the same type, so it must stay ahead of the
// TESMO_REFLECT lines at the end.
template <>
struct InfoOf<Graph> {
  using type = GraphInfo;
};

// The box answers with the kind it holds: its fields, names, views and assignments are the
// kind's; only a whole box is swapped whole.
class NodeInfo final : public ValueInfo<Node> {
  // Takes away const so that one helper serves the const and the mutable operations. The const
  // ones must therefore keep to reading calls such as as_reflect and view_as_any themselves; the
  // compiler no longer stops them from changing the node.
  static Node& self(const void* p) { return *static_cast<Node*>(const_cast<void*>(p)); }
  template <class F>
  static void with_kind(const void* p, F&& f) {
    // An empty box means f is not called at all. A caller that owes its own callback an answer has
    // to deal with the empty box first, as fields_mut and field_mut do.
    Node& node = self(p);
    if (!node.is_empty()) f(node->as_reflect_mut());
  }

 public:
  NodeInfo() : ValueInfo<Node>("tesmo-impl") {}

  // The value's type decides what is replaced. With a camera in the box, a value of type Node
  // replaces the box's content through the ValueInfo base, while a value of any other type goes on
  // to the camera's own table. An empty box has no kind to ask, so every value then goes to the
  // base.
  SetResult set(void* p, ReflectBox value) const override {
    if (value.type_id() == type_id_of<Node>() || self(p).is_empty())
      return ValueInfo<Node>::set(p, std::move(value));
    // The pair of table and object pointer comes from the held kind and must be used together. The
    // assignment is made on the object inside the box; the box itself is not touched here.
    ReflectRef kind = self(p)->as_reflect_mut();
    return kind.info->set(kind.ptr, std::move(value));
  }
  // A filled box shows its kind, so code that looks for a Node in this view finds the kind
  // instead. Only an empty box is shown as itself.
  void as_any(const void* p, FunctionRef<void(AnyRef)> f) const override {
    if (self(p).is_empty()) return ValueInfo<Node>::as_any(p, f);
    f(self(p)->view_as_any());
  }
  void as_any_mut(void* p, FunctionRef<void(AnyMut)> f) const override {
    if (self(p).is_empty()) return ValueInfo<Node>::as_any_mut(p, f);
    f(self(p)->view_as_any_mut());
  }
  // The reference passed to f points at the object owned by the box, so it must not be kept once
  // the box is refilled or destroyed.
  void as_reflect(const void* p, FunctionRef<void(ReflectCRef)> f) const override {
    if (self(p).is_empty()) return ValueInfo<Node>::as_reflect(p, f);
    f(self(p)->as_reflect());
  }
  void as_reflect_mut(void* p, FunctionRef<void(ReflectRef)> f) const override {
    if (self(p).is_empty()) return ValueInfo<Node>::as_reflect_mut(p, f);
    f(self(p)->as_reflect_mut());
  }
  // The callback runs for an empty box too, with an empty span, so a caller can rely on being
  // answered.
  void fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const override {
    if (self(p).is_empty()) return f({});
    ReflectCRef kind = self(p)->as_reflect();
    kind.info->fields(kind.ptr, f);
  }
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override {
    if (self(p).is_empty()) return f({});
    with_kind(p, [&](ReflectRef kind) { kind.info->fields_mut(kind.ptr, f); });
  }
  // An empty box answers every name with nullopt; otherwise the kind's table looks the name up
  // among its own fields.
  void field(const void* p, std::string_view name,
             FunctionRef<void(std::optional<ReflectCRef>)> f) const override {
    if (self(p).is_empty()) return f(std::nullopt);
    ReflectCRef kind = self(p)->as_reflect();
    kind.info->field(kind.ptr, name, f);
  }
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override {
    if (self(p).is_empty()) return f(std::nullopt);
    with_kind(p, [&](ReflectRef kind) { kind.info->field_mut(kind.ptr, name, f); });
  }
  // For an empty box the value travels back inside the error, so the caller doesn't lose it. The
  // name is copied into a string there because a view need not outlive the call.
  void set_field(void* p, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    if (self(p).is_empty())
      return f(Err{FieldSetError{FieldNotFound{std::string(name), std::move(value)}}});
    ReflectRef kind = self(p)->as_reflect_mut();
    kind.info->set_field(kind.ptr, name, std::move(value), f);
  }
};
// Selects NodeInfo for the box, and like the one for Graph must precede the first use of the
// general template.
template <>
struct InfoOf<Node> {
  using type = NodeInfo;
};

}  // namespace tesmo

// The vector and the optional are listed besides their element types because they are distinct
// types: instantiating something for Lightmap does nothing for std::optional<Lightmap>. The lines
// stand outside the namespace and so spell out every name in full.
TESMO_REFLECT(tesmo::Node)
TESMO_REFLECT(tesmo::NodePool)
TESMO_REFLECT(tesmo::LightmapEntry)
TESMO_REFLECT(std::vector<tesmo::LightmapEntry>)
TESMO_REFLECT(tesmo::Lightmap)
TESMO_REFLECT(std::optional<tesmo::Lightmap>)
TESMO_REFLECT(tesmo::Graph)
