/*
 * Finds font files in a table compiled into the program and turns four of them into built-in
 * resources. Each accessor makes its font on the first call and hands out the same object
 * afterwards, and the list gathers pointers to those objects.
 */
#include "ui/builtin_fonts.hpp"

#include <array>

#include "core/fatal.hpp"
#include "material/builtin/embedded.hpp"
#include "ui/font.hpp"

namespace tesmo {
// Declared without a length, so a walk over the table must stop at the count.
extern const EmbeddedFile BUILTIN_FONT_FILES[];
extern const std::size_t BUILTIN_FONT_FILES_COUNT;
}  // namespace tesmo

namespace tesmo::ui {

// The name must match exactly, case included. The result points into the compiled-in data and
// copies nothing.
std::span<const uint8_t> builtin_font_file(std::string_view file_name) {
  for (size_t i = 0; i < BUILTIN_FONT_FILES_COUNT; ++i)
    if (BUILTIN_FONT_FILES[i].path == file_name) {
      const std::string_view bytes = BUILTIN_FONT_FILES[i].bytes;
      return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    }
  return {};
}

namespace {

// An unknown file name arrives here as an empty span, so it shows up as a font that fails to load
// and ends the program.
BuiltInResource make_font(std::string id, std::string_view file_name, std::string_view uuid) {
  std::span<const uint8_t> bytes = builtin_font_file(file_name);
  auto font = Font::from_static_memory(bytes, FontImportOptions{});
  if (font.is_err()) fatal("a built-in font does not load: " + font.error().message);
  return BuiltInResource{std::move(id), DataSource{"ttf", SourceBytes(bytes)},
                         UntypedResource::new_ok(Uuid::parse(uuid).value(), ResourceKind::External,
                                                 std::make_unique<Font>(std::move(font).value()))};
}

}  // namespace

const BuiltInResource& default_font_built_in() {
  // A local static is initialised once, even when threads race to the first call, and its address
  // stays fixed.
  static const BuiltInResource font =
      make_font("Default Font", "DejaVuSans.ttf", "77260e8e-f6fa-429c-8009-13dda2673925");
  return font;
}

const BuiltInResource& bold_font_built_in() {
  static const BuiltInResource font =
      make_font("Bold Font", "DejaVuSans-Bold.ttf", "8a471243-2466-4241-a4cb-c341ce8e844a");
  return font;
}

const BuiltInResource& italic_font_built_in() {
  static const BuiltInResource font =
      make_font("Italic Font", "DejaVuSans-Oblique.ttf", "1cd79487-6c76-4370-91c2-e6e1e728950a");
  return font;
}

const BuiltInResource& bold_italic_font_built_in() {
  static const BuiltInResource font =
      make_font("Bold Italic Font", "DejaVuSans-BoldOblique.ttf", "f5b02124-9601-452a-9368-3fa2a9703ecd");
  return font;
}

std::span<const BuiltInResource* const> builtin_fonts() {
  // The first call makes whichever of the four fonts do not exist yet. The array is static because
  // the returned span only refers to it.
  static const std::array<const BuiltInResource*, 4> list{&default_font_built_in(), &bold_font_built_in(),
                                                         &italic_font_built_in(), &bold_italic_font_built_in()};
  return list;
}

}  // namespace tesmo::ui
