// Scene: one independent world: a graph of nodes with the options the renderer draws it with,
// a list of debug lines, the timings of its last update, an optional sky box and an enabled
// switch. Disabled scenes are neither updated nor rendered.
#pragma once

#include <utility>

#include "core/variable.hpp"
#include "scene/drawing_context.hpp"
#include "scene/graph/graph.hpp"
#include "scene/rendering_options.hpp"
#include "scene/skybox.hpp"

namespace tesmo {

struct PerformanceStatistics {
  GraphPerformanceStatistics graph;
};

class Scene {
 public:
  // A scene holding only its root, the pivot "SceneRoot" at (0, 1), with the default options,
  // a copy of the built-in sky box and enabled.
  Scene();
  // The same, but its graph has no node at all: what a scene file is read into.
  static Scene new_blank();

  Scene(Scene&&) noexcept = default;
  Scene& operator=(Scene&&) noexcept = default;

  // A full copy and the map from this scene's node handles to the copy's (the same handles).
  // The copy never draws into this scene's render target; its statistics start at zero.
  std::pair<Scene, OldToNewHandleMap> clone_with_handle_map() const;
  Scene clone() const { return std::move(clone_with_handle_map().first); }

  // "Graph", "Enabled", "RenderingOptions", "SkyBox" in the region `name`. Reading needs a blank
  // scene (new_blank) and the loaders' blackboard (scene/serialization_context.hpp).
  VisitResult visit(std::string_view name, Visitor& visitor);
  // Rebuilds the sky box's cube and resolves the graph (Graph::resolve): what a scene read from a
  // file goes through once its resources have loaded, and again when a model it uses reloads.
  void resolve();

  Graph graph;
  InheritableVariable<SceneRenderingOptions> rendering_options;
  SceneDrawingContext drawing_context;
  PerformanceStatistics performance_statistics;
  InheritableVariable<std::optional<SkyBox>> sky_box;
  InheritableVariable<bool> enabled;

 private:
  struct Blank {};
  explicit Scene(Blank);
};

void debug_form(DebugFormatter& f, const PerformanceStatistics& statistics);
void debug_form(DebugFormatter& f, const Scene& scene);

template <>
struct TypePath<Scene> {
  static constexpr std::string_view value = "tesmo_impl::scene::Scene";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Scene>();
