// The resource manager: turns a path into a shared handle at once, loads it on the task pool
// by the loader for its extension, keeps every handle it gave out for as long as someone holds
// it (and 60 s of updates after), and tells subscribers what was added, loaded and dropped.
//
// Lock order: the state, then the registry, then one header, then one of the loader list, the
// event broadcaster and the constructor table. Load tasks never take the state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/channel.hpp"
#include "core/pool/pool.hpp"
#include "core/safelock.hpp"
#include "core/task/task_pool.hpp"
#include "resource/built_in.hpp"
#include "resource/constructors.hpp"
#include "resource/io.hpp"
#include "resource/loader.hpp"
#include "resource/registry.hpp"
#include "resource/resource.hpp"

namespace tesmo {

struct ResourceEvent {
  enum class Kind : uint8_t { Loaded, Reloaded, Added, Removed };
  Kind kind;
  UntypedResource resource;  // Loaded, Reloaded, Added
  std::string path;          // Removed
};

class ResourceEventBroadcaster {
 public:
  Handle<Sender<ResourceEvent>> add(Sender<ResourceEvent> sender);
  // Sends a copy to every subscriber; one whose receiver is gone is dropped.
  void broadcast(const ResourceEvent& event);

 private:
  Mutex<Pool<Sender<ResourceEvent>>> senders_;
};

struct BuiltInResourceEntry {
  std::string id;
  std::optional<DataSource> source;
  UntypedResource resource;
  Uuid uuid;
};

struct ListedResource {
  UntypedResource resource;
  float time_to_live = 60.0f;
};

inline constexpr float RESOURCE_TIME_TO_LIVE = 60.0f;

class ResourceManagerState {
 public:
  ResourceManagerState(std::shared_ptr<ResourceIo> io, std::shared_ptr<TaskPool> task_pool);

  // Made by the constructor (manager.cpp): initialisers here would make every unit that includes
  // this header instantiate the shared blocks of all three.
  SharedLoaders loaders;
  std::shared_ptr<ResourceEventBroadcaster> event_broadcaster;
  SharedConstructors constructors;
  std::vector<BuiltInResourceEntry> built_in_resources;
  std::shared_ptr<ResourceIo> resource_io;
  SharedRegistry registry;
  std::vector<ListedResource> resources;  // changed only through add_resource and update
  std::shared_ptr<TaskPool> task_pool;
  std::shared_ptr<void> watcher;

  // A built-in id, else the normalised path through request_untyped. A path that cannot be
  // normalised is an error.
  Result<UntypedResource, std::string> request(std::string_view path);
  UntypedResource request_untyped(std::string path);
  ListedResource* find_by_path(std::string_view path);
  // Replaces a handle read from a file by the shared one with its uuid, or lists it.
  void resolve_resource(UntypedResource& resource);
  void add_resource(UntypedResource resource);
  void spawn_loading(const UntypedResource& resource, bool reload);
  void reload(const UntypedResource& resource);
  void update(float dt);
  std::optional<std::string> uuid_to_path(const Uuid& uuid) const;
  Result<Uuid, std::string> find_or_register(const std::string& path);
  bool is_supported_path(std::string_view path) const;
  void set_watcher(std::shared_ptr<void> watcher);
  // Inserting an id already present replaces the old entry.
  void add_built_in(const BuiltInResource& built_in);
  std::unique_ptr<ResourceData> try_create(const Uuid& type_uuid) const;

  // Rebuilds the registry from the metadata files below the registry's folder.
  void scan_resource_registry();

 private:
  void reindex_resources();

  // The first position of each uuid in `resources`: with the registry's path index, a request
  // finds its listed resource without a walk of the list.
  std::unordered_map<Uuid, size_t> listed_at_;
};

class ResourceManager {
 public:
  ResourceManager(std::shared_ptr<ResourceIo> io, std::shared_ptr<TaskPool> task_pool);
  // Another handle of a manager whose state is already shared.
  explicit ResourceManager(std::shared_ptr<Mutex<ResourceManagerState>> state) : state_(std::move(state)) {}

  MutexGuard<ResourceManagerState> state() const { return lock_with_timeout(*state_); }

  // The typed request: an error when the resource (or its loader) gives another type, or the
  // path cannot be normalised.
  template <TypedResourceData T>
  Result<Resource<T>, std::string> request(std::string_view path) const {
    auto s = state();
    UntypedResource untyped = TESMO_TRY(s->request(path));
    if (!type_matches(*s, untyped, path, Uuid(T::TYPE_UUID)))
      return Err{request_mismatch_text(Uuid(T::TYPE_UUID), path)};
    return Resource<T>::adopt(std::move(untyped));
  }
  Result<UntypedResource, std::string> request_untyped(std::string_view path) const {
    return state()->request(path);
  }
  template <TypedResourceData T>
  Result<void, std::string> resolve(Resource<T>& resource) const {
    auto s = state();
    s->resolve_resource(resource.untyped());
    if (auto h = HeaderGuard::try_lock(*resource.untyped().block()))
      if (ResourceData* d = (*h)->state.data(); d && d->type_uuid() != Uuid(T::TYPE_UUID))
        return Err{resolve_mismatch_text(Uuid(T::TYPE_UUID), (*h)->uuid, d->type_uuid())};
    return {};
  }

  bool registry_is_loaded() const;
  void load_registry() const;

  // Subscribes a receiver of resource events.
  Receiver<ResourceEvent> subscribe() const;

  const std::shared_ptr<Mutex<ResourceManagerState>>& shared_state() const { return state_; }

 private:
  static bool type_matches(ResourceManagerState& s, const UntypedResource& r, std::string_view path,
                           Uuid expected);
  // "Unable to get a resource of type <wanted> from <path>! ..." and "... from resource UUID <uuid>!
  // The resource is loaded but its actual data has type <actual>!".
  static std::string request_mismatch_text(Uuid wanted, std::string_view path);
  static std::string resolve_mismatch_text(Uuid wanted, Uuid resource, Uuid actual);
  std::shared_ptr<Mutex<ResourceManagerState>> state_;
};

}  // namespace tesmo
