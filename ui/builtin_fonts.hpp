// The fonts the program carries: DejaVu Sans in four faces, compiled in at build time. Each is
// a built-in resource (External, Ok, a fixed uuid) made once on first use.
#pragma once

#include <span>

#include "resource/built_in.hpp"

namespace tesmo::ui {

const BuiltInResource& default_font_built_in();      // "Default Font": DejaVu Sans
const BuiltInResource& bold_font_built_in();         // "Bold Font"
const BuiltInResource& italic_font_built_in();       // "Italic Font": the oblique face
const BuiltInResource& bold_italic_font_built_in();  // "Bold Italic Font"

// The four above, in the order the engine registers them.
std::span<const BuiltInResource* const> builtin_fonts();

// The bytes of a compiled-in font file by its file name ("DejaVuSans.ttf"); empty if none.
std::span<const uint8_t> builtin_font_file(std::string_view file_name);

}  // namespace tesmo::ui
