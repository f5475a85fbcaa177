/*
 * Loads fonts as resources and converts their import options to and from text. A load looks for
 * options stored for the path, falls back to the loader's defaults, reads the file and builds a
 * font from its bytes; failing to read or build ends it with an error. The loader's methods hand
 * their arguments to free coroutines, which do the work.
 */
#include "ui/font_loader.hpp"

#include <array>

#include "core/notation/rules.hpp"
#include "core/notation/writer.hpp"

namespace tesmo::ui {

notation::ReadResult<FontImportOptionsRecord> FontImportOptionsRecord::read_notation(std::string_view text) {
  static constexpr std::array<notation::FieldSpec, 1> FIELDS{{{"page_size"}}};
  FontImportOptions options;
  TESMO_TRY_VOID(notation::read_document(text, {.nesting_limit = 128}, [&](notation::Reader& r) {
    return notation::read_record(r, "FontImportOptions", FIELDS, [&](size_t) -> notation::ReadResult<void> {
      // Remembered so that the error can mark the stretch of text the number was read from.
      const size_t start = r.offset();
      const uint32_t size = TESMO_TRY(r.integer<uint32_t>());
      // The same limits as in Font's own check, but reported here with the place in the text.
      if (size < FontImportOptions::MIN_PAGE_SIZE || size > FontImportOptions::MAX_PAGE_SIZE) {
        notation::Error error = r.error(notation::ErrorKind::InvalidValueForType, start, r.offset());
        error.expected = "a page size from 16 to 8192";
        error.found = std::to_string(size);
        return Err{std::move(error)};
      }
      options.page_size = size;
      return {};
    });
  }));
  return FontImportOptionsRecord(options);
}

void FontImportOptionsRecord::write_notation(notation::Writer& writer) const {
  // The record and field names must match those in read_notation, or written options could not be
  // read back.
  writer.begin_record("FontImportOptions");
  writer.field("page_size");
  writer.unsigned_integer(options.page_size);
  writer.end_record();
}

namespace {

struct FontLoadFailure {
  std::string message;
  std::string to_string() const { return message; }
  std::string debug_text() const { return "FontError(\"" + message + "\")"; }
};

// Owns everything it uses: the manager may drop the loader while a load is still running.
LoaderFuture load_font(std::string path, std::shared_ptr<ResourceIo> io, FontImportOptions defaults) {
  auto read_options = try_get_import_settings<FontImportOptionsRecord>(path, io);
  std::optional<FontImportOptionsRecord> record = co_await read_options;
  // A stored record replaces the defaults as a whole; the two are not merged.
  const FontImportOptions options = record ? record->options : defaults;
  auto read_file = io->load_file(path);
  auto bytes = co_await read_file;
  if (bytes.is_err()) co_return Err{load_error_from(std::move(bytes).error())};
  // The bytes are local to this coroutine, so the font has to take ownership of them.
  auto font = Font::from_memory(std::move(bytes).value(), options);
  if (font.is_err()) co_return Err{load_error_from(FontLoadFailure{font.error().message})};
  co_return std::unique_ptr<ResourceData>(std::make_unique<Font>(std::move(font).value()));
}

Task<std::unique_ptr<ImportOptions>> load_settings(std::string path, std::shared_ptr<ResourceIo> io) {
  auto read_options = try_get_import_settings<FontImportOptionsRecord>(path, io);
  std::optional<FontImportOptionsRecord> record = co_await read_options;
  // Null tells the caller that no settings were found; the defaults are not filled in here.
  if (!record) co_return nullptr;
  co_return std::unique_ptr<ImportOptions>(std::make_unique<FontImportOptionsRecord>(*record));
}

}  // namespace

LoaderFuture FontLoader::load(std::string path, std::shared_ptr<ResourceIo> io) {
  // The options are passed by value, so a running load keeps the ones it started with.
  return load_font(std::move(path), std::move(io), default_options_);
}

Task<std::unique_ptr<ImportOptions>> FontLoader::try_load_import_settings(std::string path,
                                                                          std::shared_ptr<ResourceIo> io) {
  return load_settings(std::move(path), std::move(io));
}

std::unique_ptr<ImportOptions> FontLoader::default_import_options() const {
  return std::make_unique<FontImportOptionsRecord>(default_options_);
}

}  // namespace tesmo::ui
