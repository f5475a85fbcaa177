/*
 * Turns the bytes of a material file into a Material, either directly or as an asynchronous load
 * that yields resource data. The loader starts a coroutine that reads the file, then takes hold of
 * the resource manager and parses the bytes with it. File, manager and format failures are all
 * wrapped as a MaterialError around a VisitError.
 */
#include "material/material_loader.hpp"

#include "core/visitor/visitor.hpp"
#include "resource/path.hpp"

namespace tesmo {

std::string MaterialError::to_string() const {
  return "Failed to visit data source. Reason: " + visit.debug_text();
}

std::string MaterialError::debug_text() const { return "Visit(" + visit.debug_text() + ")"; }

Result<Material, MaterialError> load_material_from_bytes(std::span<const uint8_t> bytes,
                                                         const ResourceManager& manager) {
  Material material;
  auto visitor = load_from_bytes(bytes);
  if (visitor.is_err()) return Err{MaterialError{std::move(visitor).error()}};
  // Every shader and texture reference inside is resolved through the manager.
  visitor->blackboard_insert(std::make_shared<ResourceManager>(manager));
  if (auto read = material.visit("Material", *visitor); read.is_err())
    return Err{MaterialError{std::move(read).error()}};
  return material;
}

namespace {

// Owns everything it uses: the manager may drop the loader while a load is still running.
LoaderFuture load_material(std::string path, std::shared_ptr<ResourceIo> io,
                           std::weak_ptr<Mutex<ResourceManagerState>> manager_state) {
  auto read_file = io->load_file(path);
  auto bytes = co_await read_file;
  if (bytes.is_err())
    co_return Err{load_error_from(MaterialError{VisitError::file_load_error(std::move(bytes).error())})};
  // Locked only after the file has arrived, so a pending read does not keep the manager's state
  // alive. If the state is gone by then, the load ends in an error.
  std::shared_ptr<Mutex<ResourceManagerState>> state = manager_state.lock();
  if (!state)
    co_return Err{load_error_from(
        MaterialError{VisitError::user("Resource manager must be available when deserializing resources!")})};
  auto material = load_material_from_bytes(*bytes, ResourceManager(std::move(state)));
  // Parsing is done, so swapping with an empty temporary releases the file's buffer now, not when
  // the coroutine ends.
  Bytes().swap(bytes.value());
  if (material.is_err()) co_return Err{load_error_from(std::move(material).error())};
  co_return std::unique_ptr<ResourceData>(std::make_unique<Material>(std::move(material).value()));
}

}  // namespace

bool MaterialLoader::is_native_extension(std::string_view extension) const {
  // Case is ignored and no dot is expected: "MATERIAL" matches, ".material" does not.
  return eq_ignore_case_utf8(extension, "material");
}

Uuid MaterialLoader::data_type_uuid() const { return Material::TYPE_UUID; }

LoaderFuture MaterialLoader::load(std::string path, std::shared_ptr<ResourceIo> io) {
  return load_material(std::move(path), std::move(io), manager_);
}

}  // namespace tesmo
