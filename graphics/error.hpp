// FrameworkError: the one error type of the graphics layer.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace tesmo {

namespace framework_error {
struct ShaderCompilationFailed {
  std::string shader_name;
  std::string error_message;
};
struct ShaderLinkingFailed {
  std::string shader_name;
  std::string error_message;
};
struct FaultyShaderSource {};
struct UnableToFindShaderUniform {
  std::string name;
};
struct UnableToFindShaderUniformBlock {
  std::string name;
};
struct InvalidTextureData {
  std::uint64_t expected_data_size = 0;
  std::uint64_t actual_data_size = 0;
};
struct EmptyTextureData {};
struct InvalidElementRange {
  std::uint64_t start = 0, end = 0, total = 0;
};
struct InvalidAttributeDescriptor {};
struct InvalidFrameBuffer {};
struct FailedToConstructFBO {};
struct Custom {
  std::string message;
};
struct GraphicsServerUnavailable {};
}  // namespace framework_error

class FrameworkError {
 public:
  // The order is the variant's ordinal.
  using Variant = std::variant<
      framework_error::ShaderCompilationFailed, framework_error::ShaderLinkingFailed,
      framework_error::FaultyShaderSource, framework_error::UnableToFindShaderUniform,
      framework_error::UnableToFindShaderUniformBlock, framework_error::InvalidTextureData,
      framework_error::EmptyTextureData, framework_error::InvalidElementRange,
      framework_error::InvalidAttributeDescriptor, framework_error::InvalidFrameBuffer,
      framework_error::FailedToConstructFBO, framework_error::Custom,
      framework_error::GraphicsServerUnavailable>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  FrameworkError(T&& value) : value_(std::forward<T>(value)) {}

  static FrameworkError custom(std::string message);
  // Another error converted by its debug form; the display then reads "Custom error: <form>".
  static FrameworkError from_debug_form(std::string debug_form);

  const Variant& value() const { return value_; }
  std::size_t ordinal() const { return value_.index(); }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value_); }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&value_); }

  // The display message.
  std::string message() const;
  // The standard debug form: `Name { field: value, .. }`, `Name("text")` or `Name`.
  std::string debug_string() const;

 private:
  Variant value_;
};

}  // namespace tesmo
