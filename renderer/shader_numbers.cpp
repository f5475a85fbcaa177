/*
 * Turns the shared constants into #define text for shader code. Each stage is searched separately
 * against one table, and the lines for the names found go in front of it in table order. A stage
 * that names none keeps both its code and its line number.
 */
#include "renderer/shader_numbers.hpp"

#include <cctype>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "material/shader/definition.hpp"

namespace tesmo {

namespace {

struct ShaderNumber {
  std::string_view name;
  std::uint32_t value;
};

// The name as the code spells it, so the two cannot part.
#define TESMO_SHADER_NUMBER(name) ShaderNumber{#name, name}
constexpr ShaderNumber SHADER_NUMBERS[] = {
    TESMO_SHADER_NUMBER(BLOOM_BLOCK_SIZE),
    TESMO_SHADER_NUMBER(TONE_MAP_BLOOM_BIT),
};
#undef TESMO_SHADER_NUMBER

bool shader_identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool names_word(std::string_view code, std::string_view word) {
  // Resumes one character after a rejected hit, so BLOOM_BLOCK_SIZE_X does not hide a later
  // BLOOM_BLOCK_SIZE.
  for (std::size_t at = code.find(word); at != std::string_view::npos; at = code.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || !shader_identifier_char(code[at - 1])) && (end == code.size() || !shader_identifier_char(code[end])))
      return true;
  }
  return false;
}

// The lines put in front of `code`.
std::int64_t define_named_numbers(std::string& code) {
  std::string defines;
  std::int64_t lines = 0;
  for (const ShaderNumber& number : SHADER_NUMBERS) {
    if (!names_word(code, number.name)) continue;
    // Values print in decimal: TONE_MAP_BLOOM_BIT gives "#define TONE_MAP_BLOOM_BIT 128".
    defines += fmt::format("#define {} {}\n", number.name, number.value);
    ++lines;
  }
  code.insert(0, defines);
  return lines;
}

}  // namespace

void define_shader_numbers(ShaderDefinition& definition) {
  for (RenderPassDefinition& pass : definition.passes) {
    pass.vertex_shader_line -= define_named_numbers(pass.vertex_shader.code);
    pass.fragment_shader_line -= define_named_numbers(pass.fragment_shader.code);
  }
}

}  // namespace tesmo
