// How a resource kind plugs in: a ResourceLoader turns files of some extensions into payloads
// (the constructor table that makes empty payloads by data type uuid, for embedded data read
// back, is resource/constructors.hpp).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "core/log.hpp"
#include "core/notation/notation.hpp"
#include "core/safelock.hpp"
#include "core/task/task.hpp"
#include "core/type_id.hpp"
#include "resource/io.hpp"
#include "resource/path.hpp"
#include "resource/state.hpp"

namespace tesmo {

using LoadResult = Result<std::unique_ptr<ResourceData>, LoadError>;
using LoaderFuture = Task<LoadResult>;

// An import-options record kept beside its resource in "<file>.options".
class ImportOptions {
 public:
  virtual ~ImportOptions() = default;
  virtual void write_notation(notation::Writer& writer) const = 0;
  // Pretty form, four spaces, "\r\n"; false (and an error line) when it cannot be written.
  bool save(std::string_view path) const;
};

// Wraps any error with a message() as the error object of a LoadError.
template <class E>
LoadError load_error_from(E error) {
  struct Holder final : ResourceErrorObject {
    explicit Holder(E e) : e(std::move(e)) {}
    std::string debug_text() const override {
      if constexpr (requires { e.debug_text(); }) return e.debug_text();
      else return path_quoted(error_display_text(e));
    }
    std::string display_text() const override {
      if constexpr (requires { e.to_string(); }) return e.to_string();
      else return error_display_text(e);
    }
    E e;
  };
  return LoadError(std::make_shared<Holder>(std::move(error)));
}

class ResourceLoader {
 public:
  virtual ~ResourceLoader() = default;

  // The identity of the concrete loader type: one loader per type in the list.
  const std::type_info& type_id() const { return typeid(*this); }
  virtual std::vector<std::string_view> extensions() const = 0;
  virtual bool is_native_extension(std::string_view extension) const {
    (void)extension;
    return false;
  }
  virtual bool supports_extension(std::string_view extension) const;
  virtual Uuid data_type_uuid() const = 0;
  // The future owns what it needs and may outlive the loader.
  virtual LoaderFuture load(std::string path, std::shared_ptr<ResourceIo> io) = 0;
  virtual Task<FileResult<void>> convert(std::string source, std::string destination,
                                         std::shared_ptr<ResourceIo> io);
  virtual Task<std::unique_ptr<ImportOptions>> try_load_import_settings(
      std::string path, std::shared_ptr<ResourceIo> io);
  virtual std::unique_ptr<ImportOptions> default_import_options() const { return nullptr; }
};

// Loaders in registration order; the first that accepts an extension wins.
struct LoaderList {
  std::vector<std::unique_ptr<ResourceLoader>> loaders;

  ResourceLoader* find_loader(std::string_view path) const;
  bool produces_type(std::string_view path, Uuid type_uuid) const;
  bool supports_extension(std::string_view extension) const;
};
using SharedLoaders = std::shared_ptr<Mutex<LoaderList>>;

// Puts the loader in place of one of the same type, else appends it; gives the replaced one.
std::unique_ptr<ResourceLoader> set_loader(LoaderList& list, std::unique_ptr<ResourceLoader> loader);

// Reads the options file of a resource. T reads itself: static ReadResult<T> read_notation(text).
// A missing file is silent; an unreadable or malformed one gives a warning; both give none.
namespace options_detail {
Task<std::optional<Bytes>> read_options_file(std::string options_path, std::shared_ptr<ResourceIo> io);
void warn_malformed(const std::string& options_path, const notation::Error& error);
}  // namespace options_detail

template <class T>
Task<std::optional<T>> try_get_import_settings(std::string path, std::shared_ptr<ResourceIo> io) {
  std::string options_path = import_options_path(path);
  auto read = options_detail::read_options_file(options_path, std::move(io));
  std::optional<Bytes> bytes = co_await read;
  if (!bytes) co_return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto parsed = T::read_notation(text);
  if (parsed.is_err()) {
    options_detail::warn_malformed(options_path, parsed.error());
    co_return std::nullopt;
  }
  co_return std::move(parsed).value();
}

}  // namespace tesmo
