/*
 * Keeps the list of resources in use, loads them on a task pool and tells subscribers what
 * changed. A request by path or uuid looks among the built-ins and the listed resources; what is
 * in neither is added to the list and, unless already loaded or embedded, handed to load_task,
 * which finds its path in the registry, gets a future from a loader and commits the outcome to the
 * shared header. scan_resource_registry fills that registry, and spawn_loading refuses work until
 * it is loaded. update drops entries that stay unused. listed_at_ maps uuids to list positions and
 * must follow each change of them.
 */
#include "resource/manager.hpp"

#include "core/fatal.hpp"
#include "core/log.hpp"
#include "resource/path.hpp"

namespace tesmo {

// ---- events ----

Handle<Sender<ResourceEvent>> ResourceEventBroadcaster::add(Sender<ResourceEvent> sender) {
  return lock_with_timeout(senders_)->spawn(std::move(sender));
}

void ResourceEventBroadcaster::broadcast(const ResourceEvent& event) {
  auto pool = lock_with_timeout(senders_);
  // Senders whose send failed are collected here and freed after the loop, so the pool is not
  // changed while it is being iterated.
  std::vector<Handle<Sender<ResourceEvent>>> gone;
  for (auto [handle, sender] : pool->iter_mut())
    if (sender.send(event).is_err()) gone.push_back(handle);
  for (auto h : gone) pool->free(h);
}

// ---- state ----

ResourceManagerState::ResourceManagerState(std::shared_ptr<ResourceIo> io,
                                           std::shared_ptr<TaskPool> pool)
    : loaders(std::make_shared<Mutex<LoaderList>>()),
      event_broadcaster(std::make_shared<ResourceEventBroadcaster>()),
      constructors(std::make_shared<Mutex<ConstructorTable>>()),
      resource_io(std::move(io)),
      registry(std::make_shared<Mutex<ResourceRegistry>>(resource_io)),
      task_pool(std::move(pool)) {}

Result<UntypedResource, std::string> ResourceManagerState::request(std::string_view path) {
  // Built-in ids are compared with the path as given, before it is canonicalised, so a match never
  // reaches the registry.
  for (const auto& entry : built_in_resources)
    if (path_eq(entry.id, path)) return entry.resource;
  auto normalised = resource_io->canonicalize_path(path);
  if (normalised.is_err()) return Err{normalised.error().to_string()};
  return request_untyped(std::move(normalised).value());
}

UntypedResource ResourceManagerState::request_untyped(std::string path) {
  // A listed resource is shared whatever its state, so a second request for a path, even one whose
  // load failed, starts no new load.
  if (ListedResource* listed = find_by_path(path)) return listed->resource;
  auto uuid = find_or_register(path);
  // This error resource is not put in the list, so the next request for the same path tries to
  // register it again.
  if (uuid.is_err())
    return UntypedResource::new_load_error(ResourceKind::External, std::move(path),
                                           LoadError::message(std::move(uuid).error()));
  UntypedResource resource = UntypedResource::new_pending(*uuid, ResourceKind::External);
  // Listed before the load starts, so subscribers get Added ahead of Loaded.
  add_resource(resource);
  spawn_loading(resource, false);
  return resource;
}

// The pointer goes into the resources vector, so it is good only until an entry is added or
// removed.
ListedResource* ResourceManagerState::find_by_path(std::string_view path) {
  auto reg = lock_with_timeout(*registry);
  const std::set<Uuid>* uuids = reg->paths.uuids_at(path);
  if (!uuids) return nullptr;
  // Of several uuids at one path, the one listed first is the answer.
  size_t first = resources.size();
  for (const Uuid& uuid : *uuids)
    if (auto it = listed_at_.find(uuid); it != listed_at_.end()) first = std::min(first, it->second);
  return first == resources.size() ? nullptr : &resources[first];
}

// Needed whenever positions shift. try_emplace keeps the lowest position of a uuid listed twice,
// the same choice add_resource makes.
void ResourceManagerState::reindex_resources() {
  listed_at_.clear();
  for (size_t i = 0; i < resources.size(); ++i) listed_at_.try_emplace(resources[i].resource.resource_uuid(), i);
}

void ResourceManagerState::resolve_resource(UntypedResource& resource) {
  Uuid uuid = resource.resource_uuid();
  // The first listed resource of that uuid, found through the index rather than by locking every
  // listed header in turn: a scene of many embedded resources would cost the square of their count.
  if (auto it = listed_at_.find(uuid); it != listed_at_.end()) {
    // The caller's handle is swapped for the listed one, so that users of one uuid share one
    // header and one load.
    resource = resources[it->second].resource;
    // Read in a statement of its own: the guard is a temporary that ends here, before make_pending
    // and spawn_loading work on the same header.
    bool unloaded = resource.lock()->state.is_unloaded();
    if (unloaded) {
      resource.make_pending();
      spawn_loading(resource, false);
    }
    return;
  }
  for (const auto& entry : built_in_resources)
    if (entry.uuid == uuid) {
      resource = entry.resource;
      return;
    }
  // Loaded data and embedded resources are listed as they are. Anything else is made pending and
  // loaded from the path the registry has for its uuid.
  bool keep;
  {
    HeaderGuard h = resource.lock();
    keep = h->state.is_ok() || h->kind == ResourceKind::Embedded;
  }
  if (keep) {
    add_resource(resource);
    return;
  }
  resource.make_pending();
  add_resource(resource);
  spawn_loading(resource, false);
}

void ResourceManagerState::add_resource(UntypedResource resource) {
  event_broadcaster->broadcast({ResourceEvent::Kind::Added, resource, {}});
  // The position is taken before push_back, so it is the one the entry is about to get: with 3
  // listed, the new one is at 3. If the uuid is listed already, the earlier position stays the
  // answer.
  listed_at_.try_emplace(resource.resource_uuid(), resources.size());
  resources.push_back({std::move(resource), RESOURCE_TIME_TO_LIVE});
}

namespace {

// Shared pointers and a resource handle instead of the manager's state, so a load runs on the pool
// without needing the state or its lock.
struct LoadJob {
  std::shared_ptr<ResourceIo> io;
  SharedRegistry registry;
  UntypedResource resource;
  SharedLoaders loaders;
  std::shared_ptr<ResourceEventBroadcaster> events;
  bool reload;
};

Task<void> load_task(LoadJob job) {
  // Copied out under the registry lock, since the pointer from uuid_to_path is not to be used once
  // the lock is gone; the load below runs without it.
  std::string path;
  {
    auto reg = lock_with_timeout(*job.registry);
    Uuid uuid = job.resource.resource_uuid();
    const std::string* p = reg->uuid_to_path(uuid);
    if (!p) {
      job.resource.commit_error({}, "Resource " + uuid.to_string() +
                                        " failed to load. The path was not found in the registry!");
      co_return;
    }
    path = *p;
  }
  // The loader list is locked only while the future is made. Awaiting it inside that block would
  // keep other users of the list waiting for the whole load, and a future may outlive its loader
  // anyway.
  std::optional<LoaderFuture> future;
  {
    auto list = lock_with_timeout(*job.loaders);
    if (ResourceLoader* loader = list->find_loader(path)) future.emplace(loader->load(path, job.io));
  }
  if (!future) {
    job.resource.commit_error(path, "There's no resource loader for " + path_quoted(path) + " resource!");
    co_return;
  }
  LoadResult result = co_await *future;  // a named task already
  if (result.is_ok()) {
    {
      // The block releases the header before the broadcast, so subscribers are told after the data
      // is in place and with the header unlocked.
      HeaderGuard h = job.resource.lock();
      if (h->kind != ResourceKind::External) fatal("assertion failed: header.kind.is_external()");
      h->state.commit(ResourceState::ok(std::move(result).value()));
    }
    job.events->broadcast({job.reload ? ResourceEvent::Kind::Reloaded : ResourceEvent::Kind::Loaded,
                           job.resource, {}});
    Log::info("Resource " + path + " was loaded successfully!");
    co_return;
  }
  LoadError error = std::move(result).error();
  if (job.reload) {
    // reload leaves loaded data in its place while the new load runs, so returning without a
    // commit keeps the old version usable. In any other state the error is committed at the end.
    if (job.resource.is_ok()) {
      Log::info("Resource " + path_quoted(path) + " failed to reload, keeping the existing version. Reason: " +
                error.display_text());
      co_return;
    }
    Log::info("Resource " + path_quoted(path) + " failed to reload. Reason: " + error.display_text());
  } else {
    Log::info("Resource " + path_quoted(path) + " failed to load. Reason: " + error.display_text());
  }
  job.resource.commit_error(std::move(path), std::move(error));
}

}  // namespace

void ResourceManagerState::spawn_loading(const UntypedResource& resource, bool reload) {
  // No task is spawned in this case, so the error is committed at once; a resource made pending by
  // the caller would otherwise wait for a load that never comes.
  if (!lock_with_timeout(*registry)->is_loaded()) {
    resource.commit_error({}, std::string("The resource registry is unavailable!"));
    Log::err("The resource registry is unavailable!");
    return;
  }
  task_pool->spawn_task(load_task(LoadJob{resource_io, registry, resource, loaders, event_broadcaster, reload}));
}

void ResourceManagerState::reload(const UntypedResource& resource) {
  for (const auto& entry : built_in_resources)
    if (entry.resource == resource) return;
  {
    HeaderGuard h = resource.lock();
    // A pending resource is already on its way, so no second load is started for it.
    if (h->state.is_pending()) return;
    // Only a state without data is set to pending; loaded data stays readable until the new
    // version is committed. The guard ends with this block because spawn_loading may commit to the
    // same header.
    if (!h->state.is_ok()) h->state.replace_quietly(ResourceState::pending());
  }
  spawn_loading(resource, true);
}

void ResourceManagerState::update(float dt) {
  // Entries that stay are moved down over the dropped ones. With 4 entries and the one at 1
  // dropped, 2 moves to 1 and 3 to 2, kept ends at 3 and the last slot is erased.
  size_t kept = 0;
  for (size_t i = 0; i < resources.size(); ++i) {
    ListedResource& entry = resources[i];
    bool drop = false;
    // The list's own handle counts as one, so 2 or more means a user elsewhere, and the full time
    // to live starts again. Only time spent unused in one stretch adds up to a drop.
    if (entry.resource.use_count() >= 2) {
      entry.time_to_live = RESOURCE_TIME_TO_LIVE;
    } else {
      entry.time_to_live -= dt;
      drop = entry.time_to_live <= 0.0f;  // a NaN keeps it
    }
    if (drop) {
      auto reg = lock_with_timeout(*registry);
      // The event names the path, not the resource, so an entry whose uuid has no path in the
      // registry is dropped without an event or a log line.
      if (const std::string* p = reg->uuid_to_path(entry.resource.resource_uuid())) {
        Log::info("Resource " + path_quoted(*p) + " destroyed because it is not used anymore!");
        event_broadcaster->broadcast({ResourceEvent::Kind::Removed, {}, *p});
      }
      continue;
    }
    if (kept != i) resources[kept] = std::move(entry);
    ++kept;
  }
  // Positions change only when something was dropped, so the index is rebuilt only then.
  if (kept != resources.size()) {
    resources.erase(resources.begin() + static_cast<ptrdiff_t>(kept), resources.end());
    reindex_resources();
  }
}

std::optional<std::string> ResourceManagerState::uuid_to_path(const Uuid& uuid) const {
  auto reg = lock_with_timeout(*registry);
  // The registry comes before the built-ins here, and the path is copied while the registry is
  // still locked.
  if (const std::string* p = reg->uuid_to_path(uuid)) return *p;
  for (const auto& entry : built_in_resources)
    if (entry.uuid == uuid) return entry.id;
  return std::nullopt;
}

Result<Uuid, std::string> ResourceManagerState::find_or_register(const std::string& path) {
  // Held from the lookup to the registration, so two requests for one new path cannot each make a
  // uuid. is_supported_path locks the loader list inside this lock, so code holding that list must
  // not wait for the registry.
  auto reg = lock_with_timeout(*registry);
  if (std::optional<Uuid> uuid = reg->path_to_uuid(path)) return *uuid;
  if (!is_supported_path(path))
    return Err{"Unable to load resource " + path + " because it is not supported!"};
  Uuid uuid = Uuid::new_v4();
  reg->modify().register_path(uuid, path);
  return uuid;
}

bool ResourceManagerState::is_supported_path(std::string_view path) const {
  std::optional<std::string_view> ext = extension_of(path);
  if (!ext || !is_valid_utf8(*ext)) return false;
  return lock_with_timeout(*loaders)->supports_extension(*ext);
}

void ResourceManagerState::set_watcher(std::shared_ptr<void> w) { watcher = std::move(w); }

void ResourceManagerState::add_built_in(const BuiltInResource& built_in) {
  // The uuid is stored beside the handle, so resolve_resource and uuid_to_path can compare it
  // without asking the resource. An entry with the same id is replaced where it stands.
  BuiltInResourceEntry entry{built_in.id, built_in.source, built_in.resource,
                             built_in.resource.resource_uuid()};
  for (auto& e : built_in_resources)
    if (e.id == entry.id) {
      e = std::move(entry);
      return;
    }
  built_in_resources.push_back(std::move(entry));
}

std::unique_ptr<ResourceData> ResourceManagerState::try_create(const Uuid& type_uuid) const {
  // The lock is still held while the callback runs, so a constructor must not go back to this
  // table. An unknown type gives null.
  auto table = lock_with_timeout(*constructors);
  auto it = table->find(type_uuid);
  return it == table->end() ? nullptr : it->second.callback();
}

// ---- the registry scan ----

namespace {

// Lives in the frame of scan_resource_registry and is passed on by reference, which works because
// that method blocks until the scan has ended.
struct ScanJob {
  std::shared_ptr<ResourceIo> io;
  SharedRegistry registry;
  SharedLoaders loaders;
  std::vector<std::string> excluded;
  std::string registry_path;
  // The metadata files this scan saves, put on the disk together before the registry names
  // them; begun with the first.
  std::unique_ptr<ResourceSaveBatch> new_metadata;
};

bool is_excluded(const std::vector<std::string>& excluded, std::string_view path) {
  for (const auto& e : excluded)
    if (path_eq(e, path)) return true;
  return false;
}

// The uuid of a resource from its metadata file, made anew when the file is missing or
// malformed. Any other read failure leaves the file out of this scan and writes nothing, so a
// passing I/O fault never costs a resource its identity.
Task<std::optional<Uuid>> metadata_uuid(ScanJob& job, const std::string& path) {
  ResourceIo& io = *job.io;
  std::string meta = metadata_path(path);
  auto load = io.load_file(meta);
  auto bytes = co_await load;
  FileAccessError failure;
  if (bytes.is_ok()) {
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto uuid = read_metadata(text);
    if (uuid.is_ok()) co_return *uuid;
    failure = custom_error("Unable to deserialize the resource metadata. Reason: " + uuid.error().debug_string());
  } else if (io.exists_sync(meta)) {
    Log::warn("Unable to read metadata for " + path_quoted(path) +
              " resource, it is left out of the registry until the next scan. Reason: " +
              bytes.error().to_string());
    co_return std::nullopt;
  } else {
    failure = bytes.error();
  }
  std::string indent(28, ' ');
  Log::warn("Unable to load metadata for " + path_quoted(path) + " resource. Reason: " +
            failure.to_string() + ".\n" + indent +
            "The metadata file will be added/recreated, do **NOT** delete it!\n" + indent +
            "Add it to the version control!");
  Uuid uuid = Uuid::new_v4();
  std::string text = metadata_text(uuid);
  // Replaced whole, so no reader ever sees it half written; put on the disk with the scan's
  // other new metadata files in one flush before the registry names the uuid, since a first scan
  // of thousands of new resources must not wait for the disk once per file. The save is made
  // beside the rest of the scan, which learns whether it failed at the end.
  if (!job.new_metadata) job.new_metadata = io.begin_saves();
  job.new_metadata->save(std::move(meta), Bytes(text.begin(), text.end()));
  co_return uuid;
}

// Waits for the scan's new metadata files and puts them on the disk.
void finish_metadata(ScanJob& job) {
  // No batch was begun when each resource found already had readable metadata or was left out.
  if (!job.new_metadata) return;
  ResourceSaveBatch::Outcome outcome = job.new_metadata->finish();
  // A failed save only gives a warning; the resource keeps its new uuid in this scan's registry.
  // For the name, "a/b.tga.meta" has 12 characters, and 5 less leave "a/b.tga".
  for (const ResourceSaveBatch::Failure& f : outcome.failures) {
    // The batch was given each resource's path with ".meta" appended.
    std::string_view resource(f.path.data(), f.path.size() - std::string_view(".meta").size());
    Log::warn("Unable to save resource " + path_quoted(resource) + " metadata. Reason: " + f.error.to_string());
  }
  // A uuid the registry (or a scene saved after this scan) names must outlive a power loss in
  // its metadata file, or the next scan would give the resource another.
  if (outcome.flush_error)
    Log::warn("Unable to put the new metadata files on the disk. Reason: " + outcome.flush_error->to_string());
}

// Walks the tree with a stack of paths instead of recursion, collects uuid and path pairs in
// found, and only then swaps them into the registry. When the start folder cannot be listed the
// scan still finishes, with an empty registry marked as loaded.
Task<void> scan(ScanJob& job) {
  ResourceIo& io = *job.io;
  // The folder scanned is the one that holds the registry file; with no parent, or an empty one,
  // it is the working folder.
  std::string folder = path_parent(job.registry_path).value_or(".");
  Log::info("Scanning " + folder + " folder for supported resources...");
  std::map<Uuid, std::string> found;
  // Coroutine calls are made into named tasks first: g++ 12 mishandles temporaries inside
  // co_await expressions.
  std::string start = folder.empty() ? std::string(".") : folder;
  auto list_task = io.read_directory(start);
  auto listed = co_await list_task;
  if (listed.is_ok()) {
    std::vector<std::string> stack = std::move(listed).value();
    while (!stack.empty()) {
      std::string entry = std::move(stack.back());
      stack.pop_back();
      auto normalised = io.canonicalize_path(entry);
      if (normalised.is_err()) {
        Log::warn("Unable to make relative path from " + path_quoted(entry) +
                  " path! The resource won't be included in the registry! Reason: " +
                  normalised.error().debug_text());
        continue;
      }
      std::string path = std::move(normalised).value();
      // An excluded folder is compared by its own path only, but as it is never opened, its whole
      // subtree stays out.
      if (is_excluded(job.excluded, path)) continue;
      auto dir_task = io.is_dir(path);
      if (co_await dir_task) {
        auto children_task = io.read_directory(path);
        auto children = co_await children_task;
        // A folder that cannot be read is passed over without a warning, and the scan goes on with
        // the rest of the stack.
        if (children.is_ok())
          for (auto& c : *children) stack.push_back(std::move(c));
        continue;
      }
      // Nothing else ever removes what a save killed half way left behind.
      if (io.remove_abandoned_save(path)) continue;
      // Has to follow the removal above: a temporary save file has no extension, so this test
      // would skip it and leave it on the disk.
      std::optional<std::string_view> ext = extension_of(path);
      if (!ext || !is_valid_utf8(*ext)) continue;
      // The lock is a temporary that ends with this condition, so the loader list is not held
      // across the await below.
      if (!lock_with_timeout(*job.loaders)->supports_extension(*ext)) continue;
      auto meta_task = metadata_uuid(job, path);
      std::optional<Uuid> uuid = co_await meta_task;
      if (!uuid) continue;
      // try_emplace is given a copy of path, since the warning and the replacement below still
      // need it. When two resources carry the same uuid, say after a metadata file was copied
      // along, the one met later takes the entry.
      auto [it, inserted] = found.try_emplace(*uuid, path);
      if (!inserted) {
        Log::warn("Resource UUID collision between " + path_quoted(path) + " and " + path_quoted(it->second));
        it->second = std::move(path);
      }
    }
  }
  // Done before the registry is locked, so nobody waits for that lock during the flush, and before
  // the registry names the new uuids.
  finish_metadata(job);
  auto reg = lock_with_timeout(*job.registry);
  {
    // The modifier is confined to this block, so it is gone before the registry is saved and
    // marked as loaded. The container is replaced whole, so paths no longer found on the disk drop
    // out.
    RegistryModifier modifier = reg->modify();
    modifier.set_container(std::move(found));
  }
  if (!io.exists_sync(job.registry_path)) reg->save();
  // Set last and still under the registry lock, so that spawn_loading accepts work only once the
  // new container is in place.
  reg->loaded->store(true, std::memory_order_release);
  Log::info("Resource registry finished loading.");
}

}  // namespace

void ResourceManagerState::scan_resource_registry() {
  ScanJob job{resource_io, registry, loaders, {}, {}, {}};
  // What the scan needs is copied out in the block below, and the registry lock is released before
  // block_on, because scan locks the registry itself.
  std::shared_ptr<std::atomic<bool>> loaded;
  {
    auto reg = lock_with_timeout(*registry);
    job.excluded = reg->excluded_folders;
    loaded = reg->loaded;
    job.registry_path = reg->path;
  }
  loaded->store(false, std::memory_order_release);
  // The flag was cleared just above and stays false when the store cannot list folders or be
  // written to, since no scan runs then.
  if (!job.io->can_read_directories() || !job.io->can_write()) return;
  block_on(scan(job));
}

// ---- manager ----

ResourceManager::ResourceManager(std::shared_ptr<ResourceIo> io, std::shared_ptr<TaskPool> task_pool)
    : state_(std::make_shared<Mutex<ResourceManagerState>>(std::move(io), std::move(task_pool))) {}

bool ResourceManager::type_matches(ResourceManagerState& s, const UntypedResource& r,
                                   std::string_view path, Uuid expected) {
  // try_lock does not wait for a header in use elsewhere; the answer then comes from the loader
  // for the path's extension. The same fallback applies when there is no data yet or its type
  // differs, so either source can confirm the type.
  if (auto h = HeaderGuard::try_lock(*r.block()))
    if (ResourceData* d = (*h)->state.data(); d && d->type_uuid() == expected) return true;
  return lock_with_timeout(*s.loaders)->produces_type(path, expected);
}

std::string ResourceManager::request_mismatch_text(Uuid wanted, std::string_view path) {
  return "Unable to get a resource of type " + wanted.to_string() + " from " + path_quoted(path) +
         "! The resource has no associated loader for its extension and its actual data has some "
         "other data type!";
}

std::string ResourceManager::resolve_mismatch_text(Uuid wanted, Uuid resource, Uuid actual) {
  return "Unable to get a resource of type " + wanted.to_string() + " from resource UUID " +
         resource.to_string() + "! The resource is loaded but its actual data has type " +
         actual.to_string() + "!";
}

bool ResourceManager::registry_is_loaded() const {
  auto s = state();
  return lock_with_timeout(*s->registry)->is_loaded();
}

// Returns only when the scan is over, as scan_resource_registry blocks its caller.
void ResourceManager::load_registry() const { state()->scan_resource_registry(); }

Receiver<ResourceEvent> ResourceManager::subscribe() const {
  auto [sender, receiver] = make_channel<ResourceEvent>();
  state()->event_broadcaster->add(std::move(sender));
  // The explicit move is needed: a name from a structured binding is not moved by a plain return.
  return std::move(receiver);
}

}  // namespace tesmo
