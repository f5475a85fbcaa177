/*
 * Turns a graphics error into text in two forms, one for display and one for debugging. Both visit
 * the same variant with a set of lambdas, one for each alternative, so a new alternative does not
 * compile until both functions handle it. The display form inserts stored texts as they are, while
 * the debug form quotes and escapes them. Errors from elsewhere enter through the custom
 * alternative, which carries nothing but a text.
 */
#include "graphics/error.hpp"

#include <fmt/format.h>

#include "graphics/debug_text.hpp"

namespace tesmo {

namespace {

// Merges several lambdas into one callable by inheriting from them all. The using declaration is
// needed because a call operator found in several bases would otherwise be ambiguous.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Lets `Overload{...}` deduce its bases from the lambdas, whose types have no name that could be
// written out.
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

// The result is built by the converting constructor template, which accepts whatever the variant
// can be constructed from.
FrameworkError FrameworkError::custom(std::string message) { return framework_error::Custom{std::move(message)}; }

// The other error's type is lost here: the result holds a Custom, and only the text tells what it
// was.
FrameworkError FrameworkError::from_debug_form(std::string debug_form) { return custom(std::move(debug_form)); }

// Texts of the driver, such as a compile log, go in unescaped, so the message may span several
// lines.
std::string FrameworkError::message() const {
  using namespace framework_error;
  // std::visit requires the same return type from every lambda, which is why the fixed texts are
  // wrapped in std::string: a bare literal would return const char* and not compile.
  return std::visit(
      Overload{
          [](const ShaderCompilationFailed& e) {
            return fmt::format("Compilation of \"{}\" shader has failed: {}", e.shader_name,
                               e.error_message);
          },
          [](const ShaderLinkingFailed& e) {
            return fmt::format("Linking shader \"{}\" failed: {}", e.shader_name, e.error_message);
          },
          [](const FaultyShaderSource&) {
            return std::string("Shader source contains invalid characters!");
          },
          [](const UnableToFindShaderUniform& e) {
            return fmt::format("There is no such shader uniform: {}", e.name);
          },
          [](const UnableToFindShaderUniformBlock& e) {
            return fmt::format("There is no such shader uniform block: {}", e.name);
          },
          [](const InvalidTextureData& e) {
            // With 64 bytes wanted and 48 given, this ends in "expected 64, actual: 48".
            return fmt::format("Texture has invalid data (insufficent size): expected {}, actual: {}",
                               e.expected_data_size, e.actual_data_size);
          },
          [](const EmptyTextureData&) {
            return std::string(
                "None variant was passed as texture data, but engine does not support it.");
          },
          [](const InvalidElementRange& e) {
            // The adjacent literals join into one format string. A range of 10 to 20 in a buffer
            // of 12 ends in "start: 10, end: 20, total: 12".
            return fmt::format(
                "Tried to draw element from GeometryBuffer that does not have enough elements: "
                "start: {}, end: {}, total: {}",
                e.start, e.end, e.total);
          },
          [](const InvalidAttributeDescriptor&) {
            return std::string(
                "An attribute descriptor tried to define an attribute that does not exist in "
                "vertex or doesn't match size.");
          },
          [](const InvalidFrameBuffer&) { return std::string("Framebuffer is invalid"); },
          [](const FailedToConstructFBO&) {
            return std::string("OpenGL failed to construct framebuffer.");
          },
          [](const Custom& e) { return fmt::format("Custom error: {}", e.message); },
          [](const GraphicsServerUnavailable&) {
            return std::string("Graphics server disconnected.");
          },
      },
      value_);
}

// Alternatives with named fields print as a struct, those with a single text as a call, and empty
// ones as their bare name. A change to a field or type name in the header has to be repeated here
// by hand, since the names are plain text.
std::string FrameworkError::debug_string() const {
  using namespace framework_error;
  using graphics_detail::debug_quoted;
  return std::visit(
      Overload{
          [](const ShaderCompilationFailed& e) {
            // A doubled brace in a fmt format string prints as one brace, so the result reads
            // `ShaderLinkingFailed { shader_name: "lit", ... }` in the same way for linking.
            return fmt::format("ShaderCompilationFailed {{ shader_name: {}, error_message: {} }}",
                               debug_quoted(e.shader_name), debug_quoted(e.error_message));
          },
          [](const ShaderLinkingFailed& e) {
            return fmt::format("ShaderLinkingFailed {{ shader_name: {}, error_message: {} }}",
                               debug_quoted(e.shader_name), debug_quoted(e.error_message));
          },
          [](const FaultyShaderSource&) { return std::string("FaultyShaderSource"); },
          [](const UnableToFindShaderUniform& e) {
            // A uniform named tint gives `UnableToFindShaderUniform("tint")`.
            return fmt::format("UnableToFindShaderUniform({})", debug_quoted(e.name));
          },
          [](const UnableToFindShaderUniformBlock& e) {
            return fmt::format("UnableToFindShaderUniformBlock({})", debug_quoted(e.name));
          },
          [](const InvalidTextureData& e) {
            // Sizes are numbers and go in without quotes, unlike the texts above.
            return fmt::format(
                "InvalidTextureData {{ expected_data_size: {}, actual_data_size: {} }}",
                e.expected_data_size, e.actual_data_size);
          },
          [](const EmptyTextureData&) { return std::string("EmptyTextureData"); },
          [](const InvalidElementRange& e) {
            return fmt::format("InvalidElementRange {{ start: {}, end: {}, total: {} }}", e.start,
                               e.end, e.total);
          },
          [](const InvalidAttributeDescriptor&) {
            return std::string("InvalidAttributeDescriptor");
          },
          [](const InvalidFrameBuffer&) { return std::string("InvalidFrameBuffer"); },
          [](const FailedToConstructFBO&) { return std::string("FailedToConstructFBO"); },
          [](const Custom& e) { return fmt::format("Custom({})", debug_quoted(e.message)); },
          [](const GraphicsServerUnavailable&) {
            return std::string("GraphicsServerUnavailable");
          },
      },
      value_);
}

}  // namespace tesmo
