/*
 * Turns scene bytes into a ready Scene in two steps that must run in order. read_file picks a text
 * or binary visitor by the first four bytes and hands it to load_from_visitor, which fills a blank
 * scene; the result is a SceneLoader that carries the scene, its path and the resource manager.
 * finish then takes that loader by value, gathers the used resources through
 * collect_scene_resources, waits for them and resolves the scene. Read errors come back as a
 * VisitError, while resource failures are only logged.
 */
#include "scene/scene_loader.hpp"

#include <cstring>

#include "core/dyntype_constructors.hpp"
#include "core/log.hpp"
#include "core/reflect/pool_reflect.hpp"
#include "core/visitor/visitor.hpp"
#include "resource/collect.hpp"
#include "resource/path.hpp"
#include "scene/node_walks.hpp"

namespace tesmo {

// The parameters are taken by value because a coroutine can outlive its caller's arguments across
// the co_await.
Task<Result<SceneLoader, VisitError>> SceneLoader::read_file(std::string path, std::shared_ptr<ResourceIo> io,
                                                             std::shared_ptr<SerializationContext> serialization,
                                                             std::shared_ptr<DynTypeConstructorContainer> dyn_types,
                                                             ResourceManager manager) {
  if (!manager.registry_is_loaded())
    co_return Err{VisitError::user("Unable to load a scene from " + path +
                                   " path, because the resource registry isn't loaded!")};
  auto load = io->load_file(path);
  auto bytes = co_await load;
  if (bytes.is_err()) co_return Err{VisitError::file_load_error(std::move(bytes).error())};
  // The comparisons below read four bytes, so a shorter file, an empty one included, is refused
  // first.
  if (bytes->size() < 4) co_return Err{VisitError::not_supported_format()};
  // Starts out as the error, so bytes that match neither tag fall through both tests and leave by
  // the same check as a failed parse.
  Result<Visitor, VisitError> visitor = Err{VisitError::not_supported_format()};
  if (std::memcmp(bytes->data(), "TTAX", 4) == 0) visitor = load_ascii_from_reader(*bytes);
  else if (std::memcmp(bytes->data(), "TBAF", 4) == 0) visitor = load_binary_from_reader(*bytes);
  if (visitor.is_err()) co_return Err{std::move(visitor).error()};
  co_return load_from_visitor("Scene", std::move(serialization), std::move(dyn_types), std::move(manager), *visitor,
                              path);
}

void collect_scene_resources(const Scene& scene, ResourceSet& out) {
  // Every node holds a Base: its own walk is the faster way to the same resources, and for a
  // node of a kind that holds nothing else, the whole node's. The graph's pool is gone through
  // here, its nodes in the order the walk takes them, so that those nodes cost no step of the
  // walk at all.
  auto whole_node = [&](ReflectCRef item) {
    // Answers true only when the node's resources are fully gathered. An empty node, or one
    // holding more than its Base, gives false and is left to the general walk.
    const Node* node = item.cast<Node>();
    if (!node || node->is_empty() || !(*node)->holds_nothing_past_base()) return false;
    collect_base_resources((*node)->base(), out);
    return true;
  };
  // A lambda can't name itself, yet the pool branch has to start nested walks with this same
  // callback. The pointer is filled in below, before the walk begins, and its target is a local
  // that outlives it.
  const FunctionRef<bool(ReflectCRef)>* again = nullptr;
  auto collect = [&](ReflectCRef item) {
    // Of 100 pool nodes, 90 of them with nothing past their Base, only the other 10 start a nested
    // walk.
    if (item.cast<NodePool>()) {
      item.info->as_array(item.ptr, [&](const ArrayAccess* nodes) {
        for (size_t i = 0, n = nodes->len(); i < n; ++i)
          if (std::optional<ReflectCRef> node = nodes->item(i); node && !whole_node(*node))
            collect_used_resources(*node, out, *again);
      });
      return true;
    }
    if (whole_node(item)) return true;
    // Reached inside nodes that whole_node turned down: their Base takes the fast way, and the
    // rest of their fields the general one.
    const Base* base = item.cast<Base>();
    if (base) collect_base_resources(*base, out);
    return base != nullptr;
  };
  const FunctionRef<bool(ReflectCRef)> collected(collect);
  again = &collected;
  collect_used_resources(reflect_ref(scene), out, collected);
}

Result<SceneLoader, VisitError> SceneLoader::load_from_visitor(std::string_view region,
                                                               std::shared_ptr<SerializationContext> serialization,
                                                               std::shared_ptr<DynTypeConstructorContainer> dyn_types,
                                                               ResourceManager manager, Visitor& visitor,
                                                               std::optional<std::string> path) {
  if (!visitor.is_reading()) return Err{VisitError::user("Visitor must be in read mode!")};
  // These go in before the visit, since nodes and scripts are made from them while the scene is
  // read. The manager is copied here because the returned loader still needs it.
  visitor.blackboard_insert(std::move(serialization));
  visitor.blackboard_insert(std::move(dyn_types));
  visitor.blackboard_insert(std::make_shared<ResourceManager>(manager));
  Scene scene = Scene::new_blank();
  TESMO_TRY_VOID(scene.visit(region, visitor));
  return SceneLoader{std::move(path), std::move(scene), std::move(manager)};
}

Task<Scene> SceneLoader::finish(SceneLoader loader) {
  Log::info("SceneLoader::finish() - Collecting resources used by the scene...");
  ResourceSet used;
  collect_scene_resources(loader.scene, used);
  if (loader.path) {
    // A resource registered under the scene's own path is the scene itself being loaded.
    std::vector<UntypedResource> own;
    // Matches are gathered first and erased afterwards, as erasing inside this loop could
    // invalidate its iterator. Without the removal, the scene would wait for its own load.
    for (const UntypedResource& r : used) {
      std::optional<std::string> registered = loader.resource_manager.state()->uuid_to_path(r.resource_uuid());
      if (registered && path_eq(*registered, *loader.path)) own.push_back(r);
    }
    for (const UntypedResource& r : own) used.erase(r);
  }
  const size_t count = used.size();
  Log::info("SceneLoader::finish() - " + std::to_string(count) + " resources collected. Waiting them to load...");
  std::vector<LoadError> failures;
  for (const UntypedResource& r : used) {
    // A failure is stored instead of returned, so the remaining resources are still awaited; the
    // count logged at the end includes the failed ones.
    auto result = co_await r;
    if (result.is_err()) failures.push_back(std::move(result).error());
  }
  for (const LoadError& e : failures) Log::err("Scene resource loading error: " + e.debug_text());
  Log::info("SceneLoader::finish() - All " + std::to_string(count) + " resources have finished loading.");
  // The cube can only be built from loaded faces, so they are awaited before resolve. The results
  // are dropped here.
  if (const std::optional<SkyBox>& sky = *loader.scene.sky_box) {
    for (const std::optional<TextureResource>* face : {&sky->front, &sky->back, &sky->left, &sky->right, &sky->top, &sky->bottom})
      if (*face) (void)co_await (*face)->untyped();
  }
  loader.scene.resolve();
  co_return std::move(loader.scene);
}

}  // namespace tesmo
