// Styles: named values (brushes, sizes, thicknesses) that builders take for what they are not
// told, so one interface can look light or dark without touching its widgets. Stored in the
// visitor format (".style", either form).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/color.hpp"
#include "core/math/types.hpp"
#include "core/sstorage.hpp"
#include "core/visitor/error.hpp"
#include "resource/data.hpp"
#include "resource/loader.hpp"
#include "resource/manager.hpp"
#include "resource/resource.hpp"
#include "ui/brush.hpp"

namespace tesmo::ui {

// The alternative's position is its stored id: never reorder.
using StyleValue = std::variant<float, bool, Color, Brush, Thickness, Vector2>;

struct StyleProperty {
  ImmutableString name;
  StyleValue value;
};

// The names the toolkit's own builders read.
namespace style_key {
inline constexpr std::string_view BRUSH_TEXT = "Brush.Text";
inline constexpr std::string_view BRUSH_BACKGROUND = "Brush.Background";
inline constexpr std::string_view BRUSH_BORDER = "Brush.Border";
inline constexpr std::string_view TEXT_FONT_SIZE = "Text.FontSize";
inline constexpr std::string_view BORDER_STROKE_THICKNESS = "Border.StrokeThickness";
inline constexpr std::string_view BORDER_CORNER_RADIUS = "Border.CornerRadius";
}  // namespace style_key

class Style final : public ResourceData {
 public:
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x38a63b49d7654c01ull, 0x8fb5202cc43d607eull);
  static constexpr std::string_view TYPE_NAME = "tesmo_ui::style::Style";

  std::vector<StyleProperty> properties;

  // Replaces a property of the same name, else appends.
  Style& set(std::string_view name, StyleValue value);
  const StyleValue* find(std::string_view name) const;
  template <class T>
  std::optional<T> get(std::string_view name) const {
    const StyleValue* value = find(name);
    if (!value) return std::nullopt;
    if (const T* typed = std::get_if<T>(value)) return *typed;
    return std::nullopt;
  }

  // The content of the two built-in styles.
  static Style dark();
  static Style light();

  std::string debug_text() const override;
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  Uuid type_uuid() const override { return TYPE_UUID; }
  // The visitor's text form, written through a temporary file.
  Result<void, std::string> save(std::string_view path) override;
  bool can_be_saved() const override { return true; }
  std::unique_ptr<ResourceData> try_clone_box() const override;
};

using StyleResource = Resource<Style>;

// A style from the bytes of a style file, either visitor form.
Result<Style, VisitError> load_style_from_bytes(std::span<const uint8_t> bytes, const ResourceManager& manager);

class StyleLoader final : public ResourceLoader {
 public:
  // Holds the manager weakly: the manager owns its loaders.
  explicit StyleLoader(const ResourceManager& manager) : manager_(manager.shared_state()) {}

  std::vector<std::string_view> extensions() const override { return {"style"}; }
  bool is_native_extension(std::string_view extension) const override;
  Uuid data_type_uuid() const override { return Style::TYPE_UUID; }
  LoaderFuture load(std::string path, std::shared_ptr<ResourceIo> io) override;

 private:
  std::weak_ptr<Mutex<ResourceManagerState>> manager_;
};

// "Default Style" and "Light Style": External, Ok, fixed uuids, made once on first use.
const BuiltInResource& default_style_built_in();
const BuiltInResource& light_style_built_in();

}  // namespace tesmo::ui
