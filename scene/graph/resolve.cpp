// What a graph read from a file goes through before it is used: its nodes are connected, its
// prefab instances are brought back in line with their models (which may have changed since the
// scene was saved) and its lightmap is applied to the meshes it names.
#include <typeinfo>

#include "core/fatal.hpp"
#include "core/log.hpp"
#include "core/reflect/inheritance.hpp"
#include "core/reflect/type_path.hpp"
#include "material/material_data.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/graph/graph.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/model.hpp"
#include "scene/node_walks.hpp"
#include "scene/scene_record.hpp"

namespace tesmo {

namespace {

// Gives index and generation joined by a colon: index 5 with generation 1 reads "5:1".
std::string resolve_handle_text(Handle<Node> h) {
  return std::to_string(h.index) + ":" + std::to_string(h.generation);
}
std::string bracket_text(Handle<Node> h) {
  return "[Idx: " + std::to_string(h.index) + "; Gen: " + std::to_string(h.generation) + "]";
}

// Values prefab inheritance neither copies nor looks into: navigation meshes (shared, locked
// containers) and resources.
const TypeId k_navmesh_container_id = type_id_from_path("tesmo_impl::scene::navmesh::Container");
// Namespace-scope objects in one file are initialized in the order of their definition, so this id
// must stay above the two arrays that copy it.
const TypeId k_untyped_resource_id = type_id_of<UntypedResource>();
// The list for pulling model values into an instance node, used by resolve() and by
// clear_all_modified when a node's type is replaced.
const TypeId k_inheritance_ignored[] = {k_navmesh_container_id, k_untyped_resource_id};
// The shorter list for marking nodes modified and for remapping inherited handles; unlike the list
// above it does not leave out navigation mesh containers.
const TypeId k_resources_ignored[] = {k_untyped_resource_id};

// The model behind a locked header, or null when the resource holds no loaded model.
const Model* usable_model(const HeaderGuard& header) {
  // The returned pointer goes into data reached through the locked header, so the caller has to
  // keep its guard alive for as long as it uses the model.
  ResourceData* data = header->state.data();
  // The static_cast below needs this test. The typeid comparison demands exactly Model, so a class
  // derived from it would be turned away too.
  if (!data || data->type_uuid() != Model::TYPE_UUID || typeid(*data) != typeid(Model)) return nullptr;
  return static_cast<const Model*>(data);
}

// Gives null for a handle the pool cannot lend, so the walks below can pop handles whose node has
// gone meanwhile. The pointer is borrowed from the pool and must not be used after the node is
// removed.
const NodeInterface* live_node(const NodePool& pool, Handle<Node> h) {
  auto found = pool.try_borrow(h);
  return found.is_ok() ? found.value()->get() : nullptr;
}

// Every live node of the subtree with its Base, taking the last child first (children are pushed
// in list order); `f` may remove nodes of the graph but not the one it is given.
template <class F>
void walk_last_child_first(const NodePool& pool, Handle<Node> start, F&& f) {
  std::vector<Handle<Node>> stack{start};
  while (!stack.empty()) {
    Handle<Node> h = stack.back();
    stack.pop_back();
    // The handle is looked up only when it is popped, because `f` may have removed the node after
    // it was pushed.
    const NodeInterface* n = live_node(pool, h);
    if (!n) continue;
    const Base& base = n->base();
    // The children are put on the stack before `f` runs. For a node with children a, b the stack
    // ends in a, b, so b and its subtree come first, then a.
    stack.insert(stack.end(), base.children().begin(), base.children().end());
    f(h, base);
  }
}

// The first node of the instance's subtree (depth first, the node before its children, children
// in list order) whose original handle is `original`.
Handle<Node> find_by_original(const NodePool& pool, Handle<Node> instance_root, Handle<Node> original) {
  std::vector<Handle<Node>> stack{instance_root};
  while (!stack.empty()) {
    Handle<Node> h = stack.back();
    stack.pop_back();
    const NodeInterface* n = live_node(pool, h);
    if (!n) continue;
    // The test comes before the children are pushed, so the instance root itself can be the match.
    if (n->base().original_handle_in_resource() == original) return h;
    auto children = n->base().children();
    // Pushed in reverse: for children a, b the stack gets b, then a, and a is popped first. With
    // several nodes naming the same original, this order decides which one is returned.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return Handle<Node>::none();
}

}  // namespace

// ---- The integrity of prefab instances.

std::vector<std::pair<Handle<Node>, Resource<Model>>> Graph::check_integrity() {
  // Works in two passes: the instance roots are listed first, then nodes are removed and added
  // instance by instance. Doing both at once would change the pool while its records are being
  // iterated.
  Log::info("Checking integrity...");
  std::vector<std::pair<Handle<Node>, Resource<Model>>> instances;
  const auto& records = pool_.records();
  for (uint32_t i = 0; i < records.size(); ++i) {
    const Node* node = records[i].payload.get();
    if (!node || !(*node)->base().is_resource_instance_root()) continue;
    const Base& base = (*node)->base();
    Handle<Node> h(i, records[i].generation);
    if (!base.resource()) {
      Log::warn("Node " + base.name().text() + " (" + resolve_handle_text(h) +
                ") is marked as an instance root but names no resource. It is left as it is.");
      continue;
    }
    // The model resource is copied into the list, so the entry does not depend on the node, which
    // the second pass may remove.
    instances.emplace_back(h, *base.resource());
  }

  size_t restored = 0;
  for (const auto& [root, model] : instances) {
    // Nodes whose model did not load, or which the model no longer has, go with their subtrees.
    std::vector<Handle<Node>> removal;
    walk_last_child_first(pool_, root, [&](Handle<Node> h, const Base& base) {
      // A node that names no model was not taken from one, so it is no reason for removal; it
      // still goes if a node above it does.
      if (!base.resource()) return;
      // Each node is checked against the model it names itself, not against `model`: an instance
      // nested inside this one can come from another asset.
      HeaderGuard header = base.resource()->untyped().lock();
      const Model* source = usable_model(header);
      const char* reason = nullptr;
      if (!source) {
        reason = "because its parent asset failed to load!";
      } else if (!source->scene().graph.is_valid_handle(base.original_handle_in_resource())) {
        reason = "because it does not exist in the parent asset!";
      }
      if (!reason) return;
      // Only noted here, since the walk still holds a reference to this node's Base while the
      // callback runs.
      removal.push_back(h);
      Log::warn("Node " + base.name().text() + " (" + resolve_handle_text(h) + ") and its children will be deleted, " + reason);
    });
    // The walk lists a node before its descendants. When an ancestor's removal has already taken a
    // listed node away, its handle is no longer valid and is passed over.
    for (Handle<Node> h : removal)
      if (is_valid_handle(h)) remove_node(h);

    restore_instance(root, model, restored);
  }

  Log::info("Integrity restored for " + std::to_string(instances.size()) + " instances! " +
            std::to_string(restored) + " new nodes were added!");
  return instances;
}

// Copies in the nodes the model gained since the instance was saved.
void Graph::restore_instance(Handle<Node> instance_root, const Resource<Model>& model, size_t& restored) {
  // Held until the function returns, because `model_graph` and the nodes read from it live in the
  // locked data.
  HeaderGuard header = model.untyped().lock();
  const Model* source = usable_model(header);
  // The root can be gone by now: it may have been removed itself, or together with an outer
  // instance handled earlier in the list.
  if (!source || !is_valid_handle(instance_root)) return;
  const Graph& model_graph = source->scene().graph;

  // The walk goes over the model's tree, not the instance's, starting at the node the instance
  // root was made from. What the model has and the instance lacks can only be found from that
  // side.
  std::vector<Handle<Node>> stack{node(instance_root).base().original_handle_in_resource()};
  while (!stack.empty()) {
    Handle<Node> r = stack.back();
    stack.pop_back();
    const NodeInterface* model_node = model_graph.try_node(r);
    if (!model_node) continue;
    const Base& model_base = model_node->base();
    // A model node counts as present when some node under the instance root names it as its
    // original. The root of the model's graph is never copied in.
    if (r != model_graph.root() && find_by_original(pool_, instance_root, r).is_none()) {
      Log::warn("Instance of node " + model_base.name().text() + " is missing. Restoring integrity...");
      OldToNewHandleMap map;
      Handle<Node> copy = model_graph.copy_node_recursive(r, *this, map, model);
      // Must follow the whole copy: only then does the map know the new handle of each copied
      // node, so that handles among them can be moved from model to copy.
      map.remap_handles(*this);
      update_global_transform(pool_, sound_context_, physics_, physics2d_, copy);
      update_global_visibility(pool_, copy);
      update_global_enabled(pool_, copy);
      // The map holds one entry per copied node, so a missing node with two children adds 3 to the
      // total that is logged.
      restored += map.size();
      // The copy goes under the counterpart of its model parent. If that parent has no counterpart
      // in the instance, it hangs directly from the instance root.
      Handle<Node> parent = instance_root;
      if (model_base.parent().is_some()) {
        Handle<Node> counterpart = find_by_original(pool_, instance_root, model_base.parent());
        if (counterpart.is_some()) parent = counterpart;
      }
      link_nodes(copy, parent);
    }
    // Children are visited even after a copy. The copied subtree is linked by now and carries its
    // original handles, so find_by_original finds them and they are not copied twice.
    stack.insert(stack.end(), model_base.children().begin(), model_base.children().end());
  }
}

// ---- Resolving.

void Graph::resolve_instance_node(Handle<Node> h, std::span<const TypeId> ignored) {
  // A copy, not a reference: the Base that owns the resource may be moved into a replacement node
  // below, while the model is still needed.
  Resource<Model> model = *node(h).base().resource();
  HeaderGuard header = model.untyped().lock();
  const Model* source = usable_model(header);
  // Without a loaded model there is nothing to inherit from; the node stays as it was read, and
  // check_integrity deals with it later.
  if (!source) return;
  const Graph& model_graph = source->scene().graph;

  Base& base = node(h).base_mut();
  Handle<Node> found;
  // With UseHandles the saved handle is kept if it is still valid in the model. Otherwise the
  // first record with the same name wins, in pool order: with two model nodes called "wheel" at
  // indices 3 and 8, instance nodes of that name both resolve to 3.
  if (source->mapping == NodeMapping::UseHandles) {
    if (model_graph.is_valid_handle(base.original_handle_in_resource())) found = base.original_handle_in_resource();
  } else {
    const auto& records = model_graph.pool().records();
    for (uint32_t i = 0; i < records.size() && found.is_none(); ++i) {
      const Node* candidate = records[i].payload.get();
      if (candidate && (*candidate)->base().name_view() == base.name_view()) found = Handle<Node>(i, records[i].generation);
    }
  }
  if (found.is_none()) {
    Log::warn("Unable to find original handle for node " + base.name().text() + ". The node will be removed!");
    return;
  }
  const NodeInterface& resource_node = model_graph.node(found);
  // Stored before the later steps of resolve(), since check_integrity and remap_inherited_handles
  // match instance nodes to model nodes by this handle.
  base.set_original_handle_in_resource(found);
  // Taken from the model node directly, without asking whether the instance changed anything.
  base.set_inv_bind_pose_transform(resource_node.base().inv_bind_pose_transform());

  if (node(h).type_id() != resource_node.type_id()) {
    Log::warn("Node " + base.name().text() + "(" + resolve_handle_text(base.self_handle()) +
              ") instance have different type than in the respective parent asset " +
              std::string(resource_kind_name(header->kind)) + ". The type will be fixed.");
    // The node takes the model node's kind and kind data and keeps its whole Base. The clone's
    // own script copies are dropped unreported: they never ran, and their destroy requests would
    // go to the model's scene.
    Node replacement = resource_node.clone_node();
    // The clone brings the model's modified flags along. They are cleared so that its values count
    // as inherited and not as changes made in this instance.
    clear_all_modified(replacement->as_reflect_mut(), ignored);
    Base& kept = replacement->base_mut();
    kept.scripts_.clear();
    kept = std::move(base);
    // This destroys the old node, and `base` referred into it. From here on the node has to be
    // fetched again through node(h), as the call below does.
    pool_.borrow_mut(h) = std::move(replacement);
    forget_frame_state(h.index);
  }

  // Variables the instance has not modified take the model node's value; modified ones keep their
  // own. An error is logged and the resolve goes on.
  auto inherited = propagate_inheritance(node(h).as_reflect_mut(), resource_node.as_reflect(), ignored);
  if (inherited.is_err()) Log::err("Operation failed! Reason: " + inherited.error().message());
}

// The handles an instance inherited from its model and never changed still point into the
// model's scene; they are moved onto the instance's own nodes.
void Graph::remap_inherited_handles(Handle<Node> instance_root, const Resource<Model>& model) {
  // The map from model handle to instance handle is completed before the first remap, because a
  // node may refer to one that the walk reaches later.
  OldToNewHandleMap map;
  walk_last_child_first(pool_, instance_root, [&](Handle<Node> h, const Base& base) {
    // Nodes of a nested instance that belongs to another model are left out: their original
    // handles index a different graph and could collide with the ones here.
    if (!base.resource() || base.resource()->untyped() != model.untyped()) return;
    Handle<Node> original = base.original_handle_in_resource();
    if (map.get(original))
      Log::warn("There are multiple original nodes for " + bracket_text(h) + "! Previous was " +
                bracket_text(original) + ". This can happen if a respective node was deleted.");
    map.insert(original, h);
  });
  for (const auto& [original, instance] : map.entries()) {
    NodeInterface& n = node(instance);
    std::string name(n.base().name_view());
    // For example, if the model's node 7:1 became 20:1 here, an inherited variable still holding
    // 7:1 gets 20:1, while a variable modified in the instance keeps its value.
    map.remap_inheritable_handles(n.as_reflect_mut(), name, k_resources_ignored);
  }
}

// Runs in three steps: collect the surface data used by the lightmapped meshes, patch it, then
// give the surfaces materials with the lightmap texture bound.
void Graph::apply_lightmap() {
  if (!lightmap_) return;
  Lightmap& lightmap = *lightmap_;

  std::vector<SurfaceResource> data;
  for (const auto& [h, entries] : lightmap.map) {
    NodeInterface* n = try_node(h);
    if (!n) {
      Log::warn("The lightmap names the node " + resolve_handle_text(h) + ", which is not in the graph. Its entries are skipped.");
      continue;
    }
    const Mesh* mesh = n->component<Mesh>();
    if (!mesh) continue;
    for (const Surface& surface : mesh->surfaces()) {
      // Surfaces can share one data resource. Listing it once keeps the patch from being applied
      // to the same vertices twice.
      bool known = false;
      for (const SurfaceResource& d : data) known = known || d == surface.data();
      if (!known) data.push_back(surface.data());
    }
  }

  for (const SurfaceResource& resource : data) {
    auto locked = resource.data_ref();
    if (!locked.header().state.is_ok()) {
      Log::warn("The surface data " + locked.header().uuid.to_string() +
                " is not loaded. Its lightmap patch is skipped.");
      continue;
    }
    const ResourceData* held = locked.header().state.data();
    // Exactly SurfaceData is required before get_mut() treats the resource as such; other content
    // is skipped silently.
    if (held->type_uuid() != SurfaceData::TYPE_UUID || typeid(*held) != typeid(SurfaceData)) continue;
    SurfaceData& surface_data = locked.get_mut();
    // The patches are looked up by this id, so it is taken from the data as it stands before the
    // patch changes it.
    uint64_t id = surface_data_content_id(surface_data);
    auto patch = lightmap.patches.find(id);
    if (patch == lightmap.patches.end()) continue;
    auto applied = apply_lightmap_patch(surface_data, patch->second, lightmap.second_tex_coord_location);
    if (applied.is_err())
      Log::warn("The lightmap patch " + std::to_string(id) + " does not fit the surface data " +
                locked.header().uuid.to_string() + ": " + applied.error() + ". The surface is left unchanged.");
  }

  for (const auto& [h, entries] : lightmap.map) {
    NodeInterface* n = try_node(h);
    Mesh* mesh = n ? n->component_mut<Mesh>() : nullptr;
    if (!mesh) continue;
    mesh->invalidate_local_bounding_box();
    std::vector<Surface>& surfaces = mesh->surfaces_mut_silent();
    // Entries belong to surfaces by position and the shorter list sets the limit: with 3 entries
    // and 2 surfaces the last entry is not used.
    for (size_t i = 0; i < entries.size() && i < surfaces.size(); ++i) {
      // The surface gets its own material, because a material shared with other surfaces can hold
      // only one texture under the lightmap's name.
      MaterialResource copy = deep_clone(surfaces[i].material());
      {
        // The inner block releases this lock before the material is moved into the surface. A
        // material that is not loaded gets no texture, yet the surface still takes the copy.
        auto material = copy.data_ref();
        const ResourceData* held = material.header().state.data();
        if (held && held->type_uuid() == Material::TYPE_UUID)
          material.get_mut().bind(lightmap.texture_name, entries[i].texture);
      }
      surfaces[i].set_material(std::move(copy));
    }
  }
}

// The order matters: connect the nodes, settle modified flags, inherit from the models, compute
// global state, repair the instances, remap handles, apply the lightmap. Each pass builds on what
// the earlier ones stored.
void Graph::resolve() {
  Log::info("Resolving graph...");
  const auto& records = pool_.records();
  for (uint32_t i = 0; i < records.size(); ++i) {
    if (!records[i].payload.is_some()) continue;
    Handle<Node> h(i, records[i].generation);
    node(h).base_mut().on_connected_to_graph(h, message_sender_, script_message_sender_);
  }
  for (uint32_t i = 0; i < records.size(); ++i) {
    if (!records[i].payload.is_some()) continue;
    NodeInterface& n = node(Handle<Node>(i, records[i].generation));
    // A node without a model has nothing to inherit from, so its values are marked as its own.
    if (!n.base().resource()) mark_node_modified(n, k_resources_ignored);
  }
  for (uint32_t i = 0; i < records.size(); ++i) {
    if (!records[i].payload.is_some()) continue;
    Handle<Node> h(i, records[i].generation);
    if (node(h).base().resource()) resolve_instance_node(h, k_inheritance_ignored);
  }
  Log::info("Original handles resolved!");

  // Has to follow the inheritance pass, which can change the local values that the global ones are
  // computed from.
  update_global_transform(pool_, sound_context_, physics_, physics2d_, root_);
  update_global_enabled(pool_, root_);
  update_global_visibility(pool_, root_);

  auto instances = check_integrity();
  // Runs after the repair, so that nodes just copied in from the model are in the map as well.
  for (const auto& [root, model] : instances) remap_inherited_handles(root, model);
  // Comes last so that it works on the surfaces the meshes have after inheritance and repair.
  apply_lightmap();
  Log::info("Graph resolved successfully!");
}

// ---- The scene.

void Scene::resolve() {
  Log::info("Starting resolve...");
  sky_box.mark_modified();
  // A scene without a sky box skips this. If the cubemap cannot be built, the error is logged and
  // the graph is resolved all the same.
  if (std::optional<SkyBox>& sky = sky_box.get_value_mut_silent()) {
    if (auto built = sky->create_cubemap(); built.is_err())
      Log::err("Operation failed! Reason: " + built.error().message());
  }
  graph.resolve();
  Log::info("Resolve succeeded!");
}

}  // namespace tesmo
