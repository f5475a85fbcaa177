/*
 * Pins the two texts of framework errors: the message meant for people and the debug form that
 * shows the kind and its fields. A table pairs each error with both expected strings and one loop
 * compares them. The ordinal of one kind is checked separately.
 */
#include "graphics/error.hpp"

#include <gtest/gtest.h>

namespace tesmo {
namespace {

using namespace framework_error;

TEST(FrameworkError, MessagesAndDebugForms) {
  struct Case {
    FrameworkError error;
    const char* message;
    const char* debug;
  };
  // The texts treat special characters differently. For the linking error the message ends in a
  // real line break, while the debug form spells it as a backslash and n; the quote in the
  // uniform's name is likewise plain in one and escaped in the other.
  const Case cases[] = {
      {InvalidTextureData{16, 12}, "Texture has invalid data (insufficent size): expected 16, actual: 12",
       "InvalidTextureData { expected_data_size: 16, actual_data_size: 12 }"},
      {InvalidElementRange{3, 9, 6},
       "Tried to draw element from GeometryBuffer that does not have enough elements: start: 3, "
       "end: 9, total: 6",
       "InvalidElementRange { start: 3, end: 9, total: 6 }"},
      {ShaderCompilationFailed{"Blit_FragmentShader", ""},
       "Compilation of \"Blit_FragmentShader\" shader has failed: ",
       "ShaderCompilationFailed { shader_name: \"Blit_FragmentShader\", error_message: \"\" }"},
      {ShaderLinkingFailed{"Sky", "bad\n"}, "Linking shader \"Sky\" failed: bad\n",
       "ShaderLinkingFailed { shader_name: \"Sky\", error_message: \"bad\\n\" }"},
      {FrameworkError::custom("Unable to create Buffer object"),
       "Custom error: Unable to create Buffer object", "Custom(\"Unable to create Buffer object\")"},
      {FrameworkError::from_debug_form(""), "Custom error: ", "Custom(\"\")"},
      {GraphicsServerUnavailable{}, "Graphics server disconnected.", "GraphicsServerUnavailable"},
      {InvalidFrameBuffer{}, "Framebuffer is invalid", "InvalidFrameBuffer"},
      {UnableToFindShaderUniform{"a\"b"}, "There is no such shader uniform: a\"b",
       "UnableToFindShaderUniform(\"a\\\"b\")"},
      {EmptyTextureData{}, "None variant was passed as texture data, but engine does not support it.",
       "EmptyTextureData"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports every wrong text.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug_string(), c.debug);
  }
  // Renumbering the kinds would leave both texts intact, so only this check would notice.
  EXPECT_EQ(FrameworkError(FailedToConstructFBO{}).ordinal(), 10u);
}

}  // namespace
}  // namespace tesmo
