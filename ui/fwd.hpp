// Forward declarations of the toolkit's public types, for headers that only name them.
#pragma once

namespace tesmo::ui {

struct Brush;
struct GradientStop;
struct Thickness;
struct Vertex;
struct Command;
class DrawingContext;
struct FontGlyph;
struct FontPage;
struct FontAtlas;
struct FontImportOptions;
class Font;
class FontLoader;
class FormattedText;
struct Widget;
class Control;
class UiNode;
struct UiMessage;
class UserInterface;
class UiContainer;
class WidgetConstructorContainer;
class Style;
class StyleLoader;
class UiSceneLoader;
class Canvas;
class Border;
class Text;

}  // namespace tesmo::ui
