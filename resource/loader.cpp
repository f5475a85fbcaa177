/*
 * Supplies what is common to resource loaders: choosing one by a path's extension, registering
 * loaders and constructors, converting files to the binary form, and reading or writing import
 * options. A path's extension leads LoaderList to the first loader that accepts it, and that
 * loader's virtual methods do the rest. Reads and copies go through the ResourceIo passed in,
 * while ImportOptions::save is given none and writes through write_file_replacing. The coroutines
 * take strings and shared pointers by value, so a suspended task owns what it uses.
 */
#include "resource/loader.hpp"

#include <cstring>

#include "core/fatal.hpp"
#include "core/visitor/visitor.hpp"
#include "resource/constructors.hpp"

namespace tesmo {

bool ImportOptions::save(std::string_view path) const {
  notation::Writer writer;
  write_notation(writer);
  auto text = std::move(writer).finish();
  // A writer failure becomes a FileAccessError here, so both causes end in the same log line
  // below; in that case the file is not touched.
  FileResult<void> written = text.is_err()
      ? FileResult<void>(Err{custom_error(text.error().to_string())})
      : write_file_replacing(path, std::span(reinterpret_cast<const uint8_t*>(text->data()), text->size()));
  if (written.is_err()) {
    Log::err("Operation failed! Reason: " + written.error().to_string());
    return false;
  }
  return true;
}

bool ResourceLoader::supports_extension(std::string_view extension) const {
  for (std::string_view e : extensions())
    if (eq_ignore_case_utf8(e, extension)) return true;
  return false;
}

namespace {
// The first four bytes decide: "TBAF" is already binary and is copied, "TTAX" is parsed and saved
// as binary, and other content is refused. The size test before each memcmp sends a file of under
// four bytes to the final error.
Task<FileResult<void>> convert_native(std::string source, std::string destination,
                                      std::shared_ptr<ResourceIo> io) {
  auto load = io->load_file(source);
  auto bytes = co_await load;
  if (bytes.is_err()) co_return Err{std::move(bytes).error()};
  if (bytes->size() >= 4 && std::memcmp(bytes->data(), "TBAF", 4) == 0) {
    auto copy = io->copy_file(source, destination);
    co_return co_await copy;
  }
  if (bytes->size() >= 4 && std::memcmp(bytes->data(), "TTAX", 4) == 0) {
    auto visitor = load_ascii_from_reader(*bytes);
    if (visitor.is_err())
      co_return Err{custom_error("Unable to load " + source + ". Reason: " + visitor.error().to_string())};
    auto binary = save_binary_to_vec(*visitor);
    if (binary.is_err())
      co_return Err{custom_error("Unable to save " + source + ". Reason: " + binary.error().to_string())};
    auto written = io->save_file_sync(destination, *binary);
    if (written.is_err())
      co_return Err{custom_error("Unable to save " + source + ". Reason: " + written.error().to_string())};
    co_return FileResult<void>{};
  }
  co_return Err{custom_error("Unknown format!")};
}
}  // namespace

Task<FileResult<void>> ResourceLoader::convert(std::string source, std::string destination,
                                               std::shared_ptr<ResourceIo> io) {
  std::optional<std::string_view> ext = extension_of(source);
  bool native = ext && is_valid_utf8(*ext) &&
                is_native_extension(*ext);
  // With the default is_native_extension, which accepts nothing, a conversion is a plain copy.
  if (!native) return io->copy_file(std::move(source), std::move(destination));
  return convert_native(std::move(source), std::move(destination), std::move(io));
}

Task<std::unique_ptr<ImportOptions>> ResourceLoader::try_load_import_settings(
    std::string path, std::shared_ptr<ResourceIo> io) {
  (void)path;
  (void)io;
  co_return nullptr;
}

ResourceLoader* LoaderList::find_loader(std::string_view path) const {
  std::optional<std::string_view> ext = extension_of(path);
  if (!ext) return nullptr;
  for (const auto& l : loaders)
    if (l->supports_extension(*ext)) return l.get();
  return nullptr;
}

bool LoaderList::produces_type(std::string_view path, Uuid type_uuid) const {
  // Of several loaders for one extension only the first counts, so the type of a later one is not
  // found here.
  ResourceLoader* l = find_loader(path);
  return l && l->data_type_uuid() == type_uuid;
}

bool LoaderList::supports_extension(std::string_view extension) const {
  for (const auto& l : loaders)
    if (l->supports_extension(extension)) return true;
  return false;
}

std::unique_ptr<ResourceLoader> set_loader(LoaderList& list, std::unique_ptr<ResourceLoader> loader) {
  // type_id compares the concrete classes. A replacement takes over the old position, and with it
  // the old precedence in find_loader; a new type goes last.
  for (auto& l : list.loaders)
    if (l->type_id() == loader->type_id()) return std::exchange(l, std::move(loader));
  list.loaders.push_back(std::move(loader));
  return nullptr;
}

void add_constructor(Mutex<ConstructorTable>& table, Uuid type_uuid, ResourceDataConstructor constructor) {
  // Carried out of the block so that the table is unlocked before fatal is called. By then the new
  // constructor has already taken the old one's place.
  bool replaced;
  {
    auto t = lock_with_timeout(table);
    auto [it, inserted] = t->insert_or_assign(type_uuid, std::move(constructor));
    replaced = !inserted;
  }
  if (replaced) fatal("assertion failed: previous.is_none()");
}

namespace options_detail {
Task<std::optional<Bytes>> read_options_file(std::string options_path, std::shared_ptr<ResourceIo> io) {
  auto load = io->load_file(options_path);
  auto bytes = co_await load;
  if (bytes.is_ok()) co_return std::move(bytes).value();
  // A missing file means: use the defaults, nothing to say.
  if (!io->exists_sync(options_path)) co_return std::nullopt;
  Log::warn("Unable to load options file " + path_quoted(options_path) +
            ", fallback to defaults! Reason: " + bytes.error().to_string());
  co_return std::nullopt;
}

void warn_malformed(const std::string& options_path, const notation::Error& error) {
  Log::warn("Malformed options file " + path_quoted(options_path) +
            ", fallback to defaults! Reason: " + error.to_string());
}
}  // namespace options_detail

}  // namespace tesmo
