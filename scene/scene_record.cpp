/*
 * Builds, copies, stores and reflects a Scene. Both ways of making one go through the private
 * Blank constructor; the default constructor then adds a root node by hand, while new_blank leaves
 * the graph empty for visit or clone_with_handle_map to fill. Reflection uses SceneInfo, which
 * sends copies through clone and gives the sky box its own way of being set.
 */
#include "scene/scene_record.hpp"

#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/pivot.hpp"

TESMO_DESCRIBE(tesmo::PerformanceStatistics, "tesmo_impl::scene::PerformanceStatistics", "tesmo-impl",
               "", TESMO_FIELD(graph))

TESMO_DESCRIBE(
    tesmo::Scene, "tesmo_impl::scene::Scene", "tesmo-impl", " See module docs.",
    TESMO_FIELD(graph,
                .description = " Graph is main container for all scene nodes. It calculates global "
                               "transforms for nodes, updates them and performs all other important "
                               "work. See `graph` module docs for more info."),
    TESMO_FIELD(rendering_options,
                .description = " Rendering options of a scene. See [`SceneRenderingOptions`] docs "
                               "for more info."),
    TESMO_FIELD(drawing_context, .hidden = true),
    TESMO_FIELD(performance_statistics, .hidden = true),
    TESMO_FIELD(sky_box),
    TESMO_FIELD(enabled,
                .description = " Whether the scene will be updated and rendered or not. Default is "
                               "true. This flag allowing you to build \"menu\" for your game: you "
                               "can keep a scene for the menu and scenes for your levels and "
                               "switch between them by this flag."))

namespace tesmo {

namespace {
// The options start out flagged as modified, as do the sky box and the enabled switch in the
// constructor below.
InheritableVariable<SceneRenderingOptions> default_options() {
  return InheritableVariable<SceneRenderingOptions>::new_modified(SceneRenderingOptions{});
}
}  // namespace

Scene::Scene(Blank)
    : rendering_options(default_options()),
      sky_box(InheritableVariable<std::optional<SkyBox>>::new_modified(SkyBox::builtin())),
      enabled(InheritableVariable<bool>::new_modified(true)) {}

Scene Scene::new_blank() { return Scene(Blank{}); }

Scene::Scene() : Scene(Blank{}) {
  Base root;
  root.set_name("SceneRoot");
  // Placed by hand: no event, no script message, no link; only the connection's own three
  // messages, so the first update computes the root's globals.
  Handle<Node> handle = graph.pool_.spawn(Node::make(Pivot(std::move(root))));
  // The root is spawned first because both the graph's root field and the connection below need
  // its handle.
  graph.root_ = handle;
  Base& base = graph.node(handle).base_mut();
  base.on_connected_to_graph(handle, graph.message_sender_, graph.script_message_sender_);
  // Done by hand because no linking code runs for this node; without the entry, a lookup of the
  // root by its instance id would miss.
  graph.instance_id_map_.emplace(base.instance_id(), handle);
}

// Starts from a blank scene and overwrites its parts, so whatever isn't assigned here, such as the
// performance statistics, keeps its initial value. A field added to Scene has to be added here
// too, or copies will silently lose it.
std::pair<Scene, OldToNewHandleMap> Scene::clone_with_handle_map() const {
  auto [graph_copy, map] = graph.clone_with_handle_map();
  Scene copy = new_blank();
  copy.graph = std::move(graph_copy);
  copy.rendering_options = InheritableVariable<SceneRenderingOptions>(
      rendering_options.get().clone_without_render_target());
  // The variable is built anew around the cloned options, so its flags have to be carried over
  // separately; the sky box and the switch are copied with their wrappers.
  copy.rendering_options.set_flags(rendering_options.flags());
  copy.drawing_context = drawing_context;
  copy.sky_box = sky_box;
  copy.enabled = enabled;
  return {std::move(copy), std::move(map)};
}

// The first error ends the visit and leaves the later parts untouched, so a scene whose reading
// failed is only partly filled; load_from_visitor drops such a scene. The drawing context and the
// statistics are not stored.
VisitResult Scene::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(graph.visit("Graph", visitor));
  TESMO_TRY_VOID(tesmo::visit(enabled, "Enabled", visitor));
  TESMO_TRY_VOID(tesmo::visit(rendering_options, "RenderingOptions", visitor));
  return tesmo::visit(sky_box, "SkyBox", visitor);
}

void debug_form(DebugFormatter& f, const PerformanceStatistics& s) { debug_record(f, s); }
void debug_form(DebugFormatter& f, const Scene& scene) { debug_record(f, scene); }

// A sky box given bare (not wrapped in its inheritable variable) replaces the value and marks
// it; everything else takes the fields' own assignment. The copy is the full scene copy.
class SceneInfo final : public RecordInfo<Scene> {
 public:
  // Scene declares move operations and so has no copy constructor, which is why boxing a copy has
  // to go through clone.
  std::optional<ReflectBox> clone_boxed(const void* p) const override {
    return ReflectBox(new Scene(static_cast<const Scene*>(p)->clone()), this);
  }
  void set_field(void* p, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    using Sky = std::optional<SkyBox>;
    if (name == "sky_box") {
      // take hands the box back as the error when it holds another type. It is then passed on
      // below, so a value still wrapped in its variable gets the ordinary assignment. An empty
      // optional counts as a bare sky box and removes the current one; the caller receives the
      // previous value.
      Result<Sky, ReflectBox> sky = take<Sky>(std::move(value));
      if (sky.is_ok()) {
        Sky previous = static_cast<Scene*>(p)->sky_box.set_value_and_mark_modified(std::move(sky).value());
        return f(ReflectBox::make<Sky>(std::move(previous)));
      }
      value = std::move(sky).error();
    }
    RecordInfo<Scene>::set_field(p, name, std::move(value), f);
  }
};
// This specialisation has to stand before the TESMO_REFLECT line, which needs to see it to pick
// SceneInfo over the general record info.
template <>
struct InfoOf<Scene> {
  using type = SceneInfo;
};

}  // namespace tesmo

TESMO_REFLECT(tesmo::Scene)
