/*
 * Keeps the map of uuids to paths together with its index by path key, writes it out as text, and
 * reads and writes the metadata record that holds one resource's uuid. Changes to RegistryPaths go
 * through assign, erase or whole-map assignment, which update map and index together.
 * RegistryModifier makes its changes through these, remembers whether anything really changed, and
 * saves the registry once when it is destroyed. Paths count as the same when their components
 * match, not their spelling.
 */
#include "resource/registry.hpp"

#include "core/fatal.hpp"
#include "core/log.hpp"
#include "core/notation/notation.hpp"
#include "resource/path.hpp"

namespace tesmo {

ResourceRegistry::ResourceRegistry(std::shared_ptr<ResourceIo> io)
    : loaded(std::make_shared<std::atomic<bool>>(false)), resource_io(std::move(io)) {}

// The reference points into the map and stays valid until that uuid is erased or the whole map is
// replaced.
RegistryPaths::Slot::operator const std::string&() const {
  // Reading a slot never written lists the uuid with an empty path, as a map would.
  if (!owner_.map_.contains(uuid_)) owner_.assign(uuid_, std::string());
  return owner_.map_.find(uuid_)->second;
}

RegistryPaths& RegistryPaths::operator=(Map map) {
  map_ = std::move(map);
  // The old index has to go first, or uuids missing from the new map would still be found by path.
  by_key_.clear();
  for (const auto& [uuid, path] : map_) index(uuid, path);
  return *this;
}

std::optional<std::string> RegistryPaths::assign(const Uuid& uuid, std::string path) {
  auto it = map_.find(uuid);
  if (it == map_.end()) {
    // Must come before the emplace, which moves the path away.
    index(uuid, path);
    map_.emplace(uuid, std::move(path));
    return std::nullopt;
  }
  // Unindexing comes first: when "a//b" is replaced by "a/b" both have the same key, and the
  // reverse order would remove the entry just added. It also needs the old path, which the
  // exchange below takes out of the map.
  unindex(uuid, it->second);
  index(uuid, path);
  return std::exchange(it->second, std::move(path));
}

bool RegistryPaths::erase(const Uuid& uuid) {
  auto it = map_.find(uuid);
  if (it == map_.end()) return false;
  // The key is computed from the stored path, so this must run before the map entry is erased.
  unindex(uuid, it->second);
  map_.erase(it);
  return true;
}

// The set belongs to the index: do not keep the pointer across a change to the paths, which may
// erase it.
const std::set<Uuid>* RegistryPaths::uuids_at(std::string_view path) const {
  auto it = by_key_.find(path_key(path));
  return it == by_key_.end() ? nullptr : &it->second;
}

void RegistryPaths::index(const Uuid& uuid, const std::string& path) { by_key_[path_key(path)].insert(uuid); }

void RegistryPaths::unindex(const Uuid& uuid, const std::string& path) {
  auto it = by_key_.find(path_key(path));
  if (it == by_key_.end()) return;
  it->second.erase(uuid);
  // Empty sets are dropped so that a set found by uuids_at has at least one uuid; path_to_uuid
  // dereferences begin() without a check.
  if (it->second.empty()) by_key_.erase(it);
}

std::optional<Uuid> ResourceRegistry::path_to_uuid(std::string_view p) const {
  const std::set<Uuid>* uuids = paths.uuids_at(p);
  if (!uuids) return std::nullopt;
  return *uuids->begin();
}

const std::string* ResourceRegistry::uuid_to_path(const Uuid& uuid) const {
  auto it = paths.find(uuid);
  return it == paths.end() ? nullptr : &it->second;
}

// The modifier is built directly in the caller's variable, so no temporary is destroyed on the way
// and no early save happens.
RegistryModifier ResourceRegistry::modify() { return RegistryModifier(*this); }

Result<std::string, notation::Error> registry_text(const std::map<Uuid, std::string>& paths) {
  notation::Writer w;
  w.begin_map();
  // The map is walked in uuid order, so equal contents are written in the same order.
  for (const auto& [uuid, path] : paths) {
    w.element();
    w.string(uuid.to_string());
    w.map_value();
    w.string(path);
  }
  w.end_map();
  return std::move(w).finish();
}

std::string metadata_text(const Uuid& uuid) {
  notation::Writer w;
  w.begin_record();
  w.field("resource_id");
  w.string(uuid.to_string());
  w.end_record();
  return std::move(w).finish().value();
}

Result<Uuid, notation::Error> read_metadata(std::string_view text) {
  static constexpr notation::FieldSpec fields[] = {{"resource_id", true}};
  Uuid out;
  TESMO_TRY_VOID(notation::read_document(text, {}, [&](notation::Reader& reader) -> notation::ReadResult<void> {
    return notation::read_record(reader, "ResourceMetadata", fields, [&](size_t) -> notation::ReadResult<void> {
      // Taken before the string is read, so that the error for a bad uuid spans the whole string.
      size_t start = reader.offset();
      std::string s = TESMO_TRY(reader.string());
      auto uuid = Uuid::parse(s);
      if (uuid.is_err()) {
        notation::Error e = reader.error(notation::ErrorKind::InvalidValueForType, start, reader.offset());
        e.expected = "a uuid";
        e.found = s;
        return Err{std::move(e)};
      }
      out = *uuid;
      return {};
    });
  }));
  return out;
}

void ResourceRegistry::save() {
  if (!resource_io->can_write()) return;
  if (std::optional<std::string> parent = path_parent(path)) {
    // A bare file name has an empty parent, which stands for the current folder.
    std::string folder = parent->empty() ? "." : *parent;
    if (!resource_io->exists_sync(folder))
      if (auto r = resource_io->create_dir_all(folder); r.is_err())
        Log::err("Operation failed! Reason: " + r.error().to_string());
  }
  // Starts as a success. A folder that could not be made does not stop the write; if that fails
  // too, it is logged below.
  FileResult<void> result{};
  auto text = registry_text(paths);
  if (text.is_err())
    result = Err{custom_error("Unable to serialize resource registry! Reason: " + text.error().to_string())};
  else
    result = resource_io->save_file_sync(path, std::span(reinterpret_cast<const uint8_t*>(text->data()), text->size()));
  if (result.is_err())
    Log::err("Unable to write the resource registry at the " + path + " path! Reason: " +
             result.error().debug_text());
  else
    Log::info("The registry was successfully saved to " + path + "!");
}

RegistryModifier::~RegistryModifier() {
  // Writes synchronously and uses the registry by reference, so a lock guarding the registry must
  // be held until the modifier is gone.
  if (modified_) registry_.save();
}

std::optional<std::string> RegistryModifier::register_path(Uuid uuid, std::string path) {
  if (path.empty()) fatal("Registering empty path.");
  auto it = registry_.paths.find(uuid);
  if (it != registry_.paths.end()) {
    // A new spelling of the same path, such as "a//b" for "a/b", is stored below but neither
    // logged nor counted as a change, so it causes no save by itself.
    if (!path_eq(it->second, path)) {
      Log::info("Registry update: " + uuid.to_string() + " -> " + path_quoted(path));
      modified_ = true;
    }
    return registry_.paths.assign(uuid, std::move(path));
  }
  Log::info("Registered: " + uuid.to_string() + " -> " + path_quoted(path));
  modified_ = true;
  registry_.paths.assign(uuid, std::move(path));
  return std::nullopt;
}

void RegistryModifier::set_container(std::map<Uuid, std::string> map) {
  // A reference to the live map, not a copy: the comparisons below must finish before the new map
  // is assigned.
  const auto& old = registry_.paths.map();
  // Sizes are checked first because std::equal reads as many entries from the old map as the new
  // one has. Both maps are sorted by uuid, so entries can be compared pairwise. On a match the old
  // map stays, spellings included, and nothing is saved.
  if (map.size() == old.size() &&
      std::equal(map.begin(), map.end(), old.begin(), [](const auto& a, const auto& b) {
        return a.first == b.first && path_eq(a.second, b.second);
      }))
    return;
  // Logs new uuids and changed paths; uuids found just in the old map disappear without a message.
  for (const auto& [uuid, path] : map) {
    auto it = old.find(uuid);
    if (it == old.end() || !path_eq(it->second, path))
      Log::info("Resource " + path_quoted(path) + " was registered with " + uuid.to_string() + " UUID.");
  }
  modified_ = true;
  // Replaces the whole map and rebuilds the path index with it.
  registry_.paths = std::move(map);
}

}  // namespace tesmo
