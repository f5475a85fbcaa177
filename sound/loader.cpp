/*
 * Turns sound and HRIR files into resource data, and reads and writes the import option that
 * sounds have. The load methods only move their arguments into coroutines in the unnamed
 * namespace, which await the ResourceIo and end in either a ResourceData or a load error. For a
 * sound, the settings for its path are read before the file is opened, because they decide which
 * kind of buffer is built. The same record type serves for reading settings, writing them and
 * handing them to the resource system.
 */
#include "sound/loader.hpp"

#include <array>

#include "core/log.hpp"
#include "core/notation/rules.hpp"
#include "core/notation/writer.hpp"
#include "core/save_file.hpp"
#include "sound/buffer.hpp"
#include "sound/context.hpp"
#include "sound/hrtf.hpp"

namespace tesmo {

namespace {
constexpr std::array<notation::FieldSpec, 1> FIELDS{{{"stream"}}};
}  // namespace

Result<SoundBufferImportOptions, notation::Error> parse_sound_buffer_import_options(std::string_view text) {
  SoundBufferImportOptions options;
  TESMO_TRY_VOID(notation::read_document(text, {.nesting_limit = 128}, [&](notation::Reader& r) {
    return notation::read_record(r, "SoundBufferImportOptions", FIELDS, [&](size_t) -> notation::ReadResult<void> {
      options.stream = TESMO_TRY(r.boolean());
      return {};
    });
  }));
  return options;
}

notation::ReadResult<SoundBufferImportOptionsRecord> SoundBufferImportOptionsRecord::read_notation(std::string_view text) {
  auto options = TESMO_TRY(parse_sound_buffer_import_options(text));
  return SoundBufferImportOptionsRecord(options);
}

void SoundBufferImportOptionsRecord::write_notation(notation::Writer& w) const {
  w.begin_record();
  // This name has to match the entry in FIELDS, or the reader would not accept the text written
  // here.
  w.field("stream");
  w.boolean(options.stream);
  w.end_record();
}

std::string sound_buffer_import_options_text(const SoundBufferImportOptions& options) {
  notation::Writer writer;
  SoundBufferImportOptionsRecord(options).write_notation(writer);
  auto text = std::move(writer).finish();
  // A writer that fails gives an empty string, not an error.
  return text.is_ok() ? std::move(text).value() : std::string();
}

bool save_sound_buffer_import_options(const SoundBufferImportOptions& options, const std::string& path) {
  const std::string text = sound_buffer_import_options_text(options);
  auto saved = save_file(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (saved.is_err()) {
    Log::err("Operation failed! Reason: " + saved.error());
    return false;
  }
  return true;
}

namespace {

// The parameters are taken by value so that the coroutine's frame owns them across each
// suspension. The defaults are a copy too: changing the loader's default_options does not affect a
// load already begun.
LoaderFuture load_sound(std::string path, std::shared_ptr<ResourceIo> io, SoundBufferImportOptions defaults) {
  auto read_options = try_get_import_settings<SoundBufferImportOptionsRecord>(path, io);
  std::optional<SoundBufferImportOptionsRecord> record = co_await read_options;
  // A record found for the path replaces the defaults as a whole. With a default of stream = true,
  // a record holding false still gives a generic buffer.
  const SoundBufferImportOptions options = record ? record->options : defaults;
  auto open = io->file_reader(path);
  auto reader = co_await open;
  if (reader.is_err()) co_return Err{load_error_from(std::move(reader).error())};
  SoundDataSource source = SoundDataSource::file(path, std::move(reader).value());
  auto buffer = options.stream ? SoundBuffer::new_streaming(std::move(source)) : SoundBuffer::new_generic(std::move(source));
  if (buffer.is_err()) co_return Err{LoadError::message("Invalid data source.")};
  co_return std::unique_ptr<ResourceData>(std::make_unique<SoundBuffer>(std::move(buffer).value()));
}

Task<std::unique_ptr<ImportOptions>> load_sound_settings(std::string path, std::shared_ptr<ResourceIo> io) {
  auto read_options = try_get_import_settings<SoundBufferImportOptionsRecord>(path, io);
  std::optional<SoundBufferImportOptionsRecord> record = co_await read_options;
  // Null tells the caller that no settings were read for this path; the defaults are not put in
  // their place here.
  if (!record) co_return nullptr;
  co_return std::unique_ptr<ImportOptions>(std::make_unique<SoundBufferImportOptionsRecord>(*record));
}

// Carries an HrirError into load_error_from and forwards both of its texts. It owns the error,
// which is moved out of the failed result.
struct HrirLoadFailure {
  HrirError error;
  std::string to_string() const { return error.to_string(); }
  std::string debug_text() const { return error.debug_text(); }
};

LoaderFuture load_hrir(std::string path, std::shared_ptr<ResourceIo> io) {
  auto read = io->load_file(path);
  auto bytes = co_await read;
  if (bytes.is_err()) co_return Err{load_error_from(std::move(bytes).error())};
  auto sphere = HrirSphere::from_bytes(*bytes, MIXING_SAMPLE_RATE);
  if (sphere.is_err()) co_return Err{load_error_from(HrirLoadFailure{std::move(sphere).error()})};
  co_return std::unique_ptr<ResourceData>(std::make_unique<HrirSphereResourceData>(std::move(sphere).value()));
}

Task<std::unique_ptr<ImportOptions>> no_settings() { co_return nullptr; }

}  // namespace

Uuid SoundBufferLoader::data_type_uuid() const { return SoundBuffer::TYPE_UUID; }

LoaderFuture SoundBufferLoader::load(std::string path, std::shared_ptr<ResourceIo> io) {
  return load_sound(std::move(path), std::move(io), default_options);
}

Task<std::unique_ptr<ImportOptions>> SoundBufferLoader::try_load_import_settings(std::string path,
                                                                                 std::shared_ptr<ResourceIo> io) {
  return load_sound_settings(std::move(path), std::move(io));
}

std::unique_ptr<ImportOptions> SoundBufferLoader::default_import_options() const {
  // Each call makes a new record from a copy of default_options, so editing the record leaves the
  // loader as it was.
  return std::make_unique<SoundBufferImportOptionsRecord>(default_options);
}

Uuid HrirSphereLoader::data_type_uuid() const { return HrirSphereResourceData::TYPE_UUID; }

LoaderFuture HrirSphereLoader::load(std::string path, std::shared_ptr<ResourceIo> io) {
  return load_hrir(std::move(path), std::move(io));
}

// Both arguments are ignored: an HRIR sphere has no import options, so the task gives null without
// any reading.
Task<std::unique_ptr<ImportOptions>> HrirSphereLoader::try_load_import_settings(std::string, std::shared_ptr<ResourceIo>) {
  return no_settings();
}

}  // namespace tesmo
