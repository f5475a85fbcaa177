// The map from each resource's uuid to its path. Rebuilt by a scan at every start from the
// ".meta" file beside each resource; written to "data/resources.registry", never read back.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "core/notation/error.hpp"
#include "core/result.hpp"
#include "core/safelock.hpp"
#include "core/uuid.hpp"
#include "resource/io.hpp"

namespace tesmo {

inline constexpr std::string_view DEFAULT_REGISTRY_PATH = "data/resources.registry";

class RegistryModifier;

// The registry's map of uuids to paths, with an index from each path's component form to the
// uuids holding it, kept in step with every change: requests find a path's uuid without a walk
// of the map however many resources are registered.
class RegistryPaths {
 public:
  using Map = std::map<Uuid, std::string>;
  using const_iterator = Map::const_iterator;

  // What `paths[uuid] = path` writes through.
  class Slot {
   public:
    Slot(RegistryPaths& owner, Uuid uuid) : owner_(owner), uuid_(uuid) {}
    Slot& operator=(std::string path) {
      owner_.assign(uuid_, std::move(path));
      return *this;
    }
    operator const std::string&() const;

   private:
    RegistryPaths& owner_;
    Uuid uuid_;
  };

  RegistryPaths() = default;
  RegistryPaths(Map map) { *this = std::move(map); }
  RegistryPaths& operator=(Map map);

  const Map& map() const { return map_; }
  operator const Map&() const { return map_; }
  const_iterator begin() const { return map_.begin(); }
  const_iterator end() const { return map_.end(); }
  const_iterator find(const Uuid& uuid) const { return map_.find(uuid); }
  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  Slot operator[](const Uuid& uuid) { return Slot(*this, uuid); }

  // Sets the uuid's path; gives the path it had before, if any.
  std::optional<std::string> assign(const Uuid& uuid, std::string path);
  bool erase(const Uuid& uuid);
  // The uuids whose paths equal `path` component-wise, in uuid order; null when none.
  const std::set<Uuid>* uuids_at(std::string_view path) const;

 private:
  void index(const Uuid& uuid, const std::string& path);
  void unindex(const Uuid& uuid, const std::string& path);

  Map map_;
  std::unordered_map<std::string, std::set<Uuid>> by_key_;
};

class ResourceRegistry {
 public:
  explicit ResourceRegistry(std::shared_ptr<ResourceIo> io);

  std::string path{DEFAULT_REGISTRY_PATH};
  std::shared_ptr<std::atomic<bool>> loaded;  // made false by the constructor
  std::shared_ptr<ResourceIo> resource_io;
  std::vector<std::string> excluded_folders{"target", "build"};
  RegistryPaths paths;

  bool is_loaded() const { return loaded->load(std::memory_order_acquire); }
  // The first uuid, in uuid order, whose path equals `path` component-wise.
  std::optional<Uuid> path_to_uuid(std::string_view path) const;
  const std::string* uuid_to_path(const Uuid& uuid) const;
  RegistryModifier modify();
  // Writes the registry file; failures are logged, not returned.
  void save();
};

using SharedRegistry = std::shared_ptr<Mutex<ResourceRegistry>>;

// The only way to change the map; saves the registry when released after a change.
class [[nodiscard]] RegistryModifier {
 public:
  explicit RegistryModifier(ResourceRegistry& registry) : registry_(registry) {}
  ~RegistryModifier();
  RegistryModifier(const RegistryModifier&) = delete;
  RegistryModifier& operator=(const RegistryModifier&) = delete;

  // Gives the path the uuid had before, if any.
  std::optional<std::string> register_path(Uuid uuid, std::string path);
  void set_container(std::map<Uuid, std::string> map);
  bool modified() const { return modified_; }

 private:
  ResourceRegistry& registry_;
  bool modified_ = false;
};

// The registry file's text: a map of uuid strings to path strings, pretty form.
Result<std::string, notation::Error> registry_text(const std::map<Uuid, std::string>& paths);

// Metadata files: one record with `resource_id`.
std::string metadata_text(const Uuid& uuid);
Result<Uuid, notation::Error> read_metadata(std::string_view text);

}  // namespace tesmo
