// The sound engine's two resource loaders: sound files ("wav", "ogg") into sound buffers,
// generic or streaming as their import options say, and ".hrir" spheres for the HRTF renderer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/notation/reader.hpp"
#include "resource/loader.hpp"

namespace tesmo {

// "Defines sound buffer resource import options."
struct SoundBufferImportOptions {
  bool stream = false;  // "Whether the buffer is streaming or not."
  bool operator==(const SoundBufferImportOptions&) const = default;
};

// The record with or without its name; any other name makes the text malformed.
Result<SoundBufferImportOptions, notation::Error> parse_sound_buffer_import_options(std::string_view text);
// "(\r\n    stream: false,\r\n)": CR LF line ends, four-space indent, no record name.
std::string sound_buffer_import_options_text(const SoundBufferImportOptions& options);
// Writes the file through a temporary file and a rename; a failure logs "Operation failed!
// Reason: <text>" and gives false.
bool save_sound_buffer_import_options(const SoundBufferImportOptions& options, const std::string& path);

class SoundBufferImportOptionsRecord final : public ImportOptions {
 public:
  SoundBufferImportOptionsRecord() = default;
  explicit SoundBufferImportOptionsRecord(SoundBufferImportOptions o) : options(o) {}
  static notation::ReadResult<SoundBufferImportOptionsRecord> read_notation(std::string_view text);
  void write_notation(notation::Writer& writer) const override;

  SoundBufferImportOptions options;
};

class SoundBufferLoader final : public ResourceLoader {
 public:
  std::vector<std::string_view> extensions() const override { return {"wav", "ogg"}; }
  Uuid data_type_uuid() const override;
  LoaderFuture load(std::string path, std::shared_ptr<ResourceIo> io) override;
  Task<std::unique_ptr<ImportOptions>> try_load_import_settings(std::string path,
                                                                std::shared_ptr<ResourceIo> io) override;
  std::unique_ptr<ImportOptions> default_import_options() const override;

  SoundBufferImportOptions default_options;
};

class HrirSphereLoader final : public ResourceLoader {
 public:
  std::vector<std::string_view> extensions() const override { return {"hrir"}; }
  Uuid data_type_uuid() const override;
  LoaderFuture load(std::string path, std::shared_ptr<ResourceIo> io) override;
  Task<std::unique_ptr<ImportOptions>> try_load_import_settings(std::string path,
                                                                std::shared_ptr<ResourceIo> io) override;
};

}  // namespace tesmo
