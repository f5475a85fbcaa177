/*
 * Converts texture import options to and from a text record and carries that text to and from the
 * options file. Parsing starts from a default record and overwrites the fields it meets, each
 * picked by its index in FIELDS. Writing emits the same field names in the same order, so the two
 * directions have to be changed together. The file-level functions sit on top of these: they log a
 * failure and return an empty or false result instead of passing the error on.
 */
#include "texture/import_options_file.hpp"

#include <array>

#include "core/log.hpp"
#include "core/notation/rules.hpp"
#include "core/notation/writer.hpp"
#include "core/save_file.hpp"
#include "texture/texture_meta.hpp"

namespace tesmo {
namespace {

constexpr std::string_view RECORD = "TextureImportOptions";

// Positions in FIELDS. The parser casts the index it is handed straight to this enum, so both
// lists must keep the same order and length.
enum Field : size_t {
  MinificationFilter,
  MagnificationFilter,
  SWrapMode,
  TWrapMode,
  RWrapMode,
  Anisotropy,
  Compression,
  MipFilterField,
  FlipGreenChannel,
  BaseLevel,
  MaxLevel,
  MinLod,
  MaxLod,
  LodBias,
};

// Names as they stand in the text, in the order of Field. Inserting a name here without its
// enumerator would send later values into the wrong members.
constexpr std::array<notation::FieldSpec, 14> FIELDS{{
    {"minification_filter"}, {"magnification_filter"}, {"s_wrap_mode"}, {"t_wrap_mode"},
    {"r_wrap_mode"}, {"anisotropy"}, {"compression"}, {"mip_filter"}, {"flip_green_channel"},
    {"base_level"}, {"max_level"}, {"min_lod"}, {"max_lod"}, {"lod_bias"},
}};

// Collects the entry names of a described enum at compile time, in entry order, so that a name's
// index is also the index of its value.
template <DescribedEnum E>
constexpr auto variant_names() {
  std::array<std::string_view, EnumMeta<E>::entries.size()> names{};
  for (size_t i = 0; i < names.size(); ++i) names[i] = EnumMeta<E>::entries[i].name;
  return names;
}

// Reads a variant name and maps it through the enum's entries. On an error the macro returns
// before the assignment, so out keeps its earlier value.
template <DescribedEnum E>
notation::ReadResult<void> read_enum(notation::Reader& r, std::string_view choice, E& out) {
  static constexpr auto names = variant_names<E>();
  const size_t index = TESMO_TRY(notation::read_variant_name(r, choice, names));
  out = EnumMeta<E>::entries[index].value;
  return {};
}

// The value has to be one of the enum's described entries, because its name is dereferenced
// without a check.
template <DescribedEnum E>
void write_enum(notation::Writer& w, std::string_view field, E value) {
  w.field(field);
  w.identifier(*enum_name(value));
}

}  // namespace

std::string texture_import_options_path(std::string_view resource_path) {
  return std::string(resource_path) + ".options";
}

// Fills a local record through the nested callbacks and returns it once the whole document has
// been read. An error leaves through the macro first, so a half-filled record never reaches the
// caller.
Result<TextureImportOptions, notation::Error> parse_texture_import_options(std::string_view text) {
  TextureImportOptions options;
  options.anisotropy = 0.0f;  // the one field whose absent value differs from the default record
  TESMO_TRY_VOID(notation::read_document(text, {.nesting_limit = 128}, [&](notation::Reader& r) {
    return notation::read_record(r, RECORD, FIELDS, [&](size_t index) -> notation::ReadResult<void> {
      switch (Field(index)) {
        // The quoted type name goes to the reader along with the variant names. The three wrap
        // modes share one type and differ just in the member they fill.
        case MinificationFilter: return read_enum(r, "TextureMinificationFilter", options.minification_filter);
        case MagnificationFilter: return read_enum(r, "TextureMagnificationFilter", options.magnification_filter);
        case SWrapMode: return read_enum(r, "TextureWrapMode", options.s_wrap_mode);
        case TWrapMode: return read_enum(r, "TextureWrapMode", options.t_wrap_mode);
        case RWrapMode: return read_enum(r, "TextureWrapMode", options.r_wrap_mode);
        case Anisotropy: options.anisotropy = TESMO_TRY(r.f32()); return {};
        case Compression: return read_enum(r, "CompressionOptions", options.compression);
        case MipFilterField: return read_enum(r, "MipFilter", options.mip_filter);
        case FlipGreenChannel: options.flip_green_channel = TESMO_TRY(r.boolean()); return {};
        case BaseLevel: options.base_level = TESMO_TRY(r.integer<uint64_t>()); return {};
        case MaxLevel: options.max_level = TESMO_TRY(r.integer<uint64_t>()); return {};
        case MinLod: options.min_lod = TESMO_TRY(r.f32()); return {};
        case MaxLod: options.max_lod = TESMO_TRY(r.f32()); return {};
        case LodBias: options.lod_bias = TESMO_TRY(r.f32()); return {};
      }
      // Reached only for an index that matches no enumerator; nothing is stored then.
      return {};
    });
  }));
  return options;
}

// Writes all fields, including those that equal their defaults. Anisotropy depends on this: left
// out, 16.0 would come back as 0.0.
void write_texture_import_options_notation(const TextureImportOptions& o, notation::Writer& w) {
  w.begin_record();
  write_enum(w, "minification_filter", o.minification_filter);
  write_enum(w, "magnification_filter", o.magnification_filter);
  write_enum(w, "s_wrap_mode", o.s_wrap_mode);
  write_enum(w, "t_wrap_mode", o.t_wrap_mode);
  write_enum(w, "r_wrap_mode", o.r_wrap_mode);
  w.field("anisotropy");
  w.f32(o.anisotropy);
  write_enum(w, "compression", o.compression);
  write_enum(w, "mip_filter", o.mip_filter);
  w.field("flip_green_channel");
  w.boolean(o.flip_green_channel);
  w.field("base_level");
  w.unsigned_integer(o.base_level);
  w.field("max_level");
  w.unsigned_integer(o.max_level);
  w.field("min_lod");
  w.f32(o.min_lod);
  w.field("max_lod");
  w.f32(o.max_lod);
  w.field("lod_bias");
  w.f32(o.lod_bias);
  w.end_record();
}

Result<std::string, notation::Error> texture_import_options_text(const TextureImportOptions& o) {
  notation::Writer w;
  write_texture_import_options_notation(o, w);
  // Finishing consumes the writer, hence the move from the local.
  return std::move(w).finish();
}

std::optional<TextureImportOptions> texture_import_options_from_file(std::string_view options_path,
                                                                     std::span<const uint8_t> bytes) {
  // A view over the caller's bytes without a copy, valid for this call, which is as long as the
  // parser needs it.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto options = parse_texture_import_options(text);
  if (options.is_err()) {
    Log::warn("Malformed options file " + std::string(options_path) + ", fallback to defaults! Reason: " +
              options.error().to_string());
    return std::nullopt;
  }
  return *options;
}

bool write_texture_import_options(const TextureImportOptions& options, const std::string& path) {
  // The text is made before the file is touched, so a failure leaves any old file as it was.
  auto text = texture_import_options_text(options);
  if (text.is_err()) {
    Log::err("Operation failed! Reason: " + text.error().to_string());
    return false;
  }
  const auto& s = *text;
  // The span points into the string held by text, which therefore has to stay alive until the save
  // returns.
  auto written = save_file(path, {reinterpret_cast<const uint8_t*>(s.data()), s.size()});
  if (written.is_err()) {
    Log::err("Operation failed! Reason: " + written.error());
    return false;
  }
  return true;
}

}  // namespace tesmo
