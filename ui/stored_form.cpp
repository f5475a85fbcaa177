// The stored form of styles and interfaces (the visitor format), their loaders, and the
// built-in styles. The descriptions of the toolkit's stored records live here alone.
#include <functional>
#include <unordered_set>

#include "core/color_meta.hpp"
#include "core/dyntype_constructors.hpp"
#include "core/visitor/visit.hpp"
#include "core/visitor/visitor.hpp"
#include "resource/path.hpp"
#include "ui/border.hpp"
#include "ui/constructors.hpp"
#include "ui/style.hpp"
#include "ui/text_widget.hpp"
#include "ui/ui_loader.hpp"
#include "ui/user_interface.hpp"

namespace tesmo::ui {
// A brush is stored as its variant alone.
VisitResult visit(Brush& brush, std::string_view name, Visitor& visitor);
}  // namespace tesmo::ui

// Describes the toolkit's records to the visitor and moves whole widget trees and styles through
// it. One visit function serves both directions: it fills the object when reading and emits it
// when writing. Loading runs from file bytes to a visitor, whose blackboard gets the resource
// manager and, for interfaces, the constructor containers before the visit starts; the result is
// then boxed as resource data. An interface is checked as a tree before it replaces the live one,
// while a style is just its property list. The quoted type, field and variant names belong to the
// stored form, so renaming one affects existing files.
TESMO_DESCRIBE(tesmo::ui::GradientStop, "tesmo_ui::brush::GradientPoint", "tesmo-ui", "", TESMO_FIELD(stop),
               TESMO_FIELD(color))
TESMO_DESCRIBE(tesmo::ui::LinearGradient, "tesmo_ui::brush::LinearGradient", "tesmo-ui", "", TESMO_FIELD(from),
               TESMO_FIELD(to), TESMO_FIELD(stops))
TESMO_DESCRIBE(tesmo::ui::RadialGradient, "tesmo_ui::brush::RadialGradient", "tesmo-ui", "", TESMO_FIELD(center),
               TESMO_FIELD(stops))
TESMO_DESCRIBE_VARIANT(tesmo::ui::BrushKind, "tesmo_ui::brush::Brush", "tesmo-ui", "", "Solid", "LinearGradient",
                       "RadialGradient")
TESMO_DESCRIBE(tesmo::ui::Thickness, "tesmo_ui::Thickness", "tesmo-ui", "", TESMO_FIELD(left), TESMO_FIELD(top),
               TESMO_FIELD(right), TESMO_FIELD(bottom))
TESMO_DESCRIBE_ENUM(tesmo::ui::HorizontalAlignment, "tesmo_ui::HorizontalAlignment", "tesmo-ui",
                    {tesmo::ui::HorizontalAlignment::Stretch, "Stretch"},
                    {tesmo::ui::HorizontalAlignment::Left, "Left"},
                    {tesmo::ui::HorizontalAlignment::Center, "Center"},
                    {tesmo::ui::HorizontalAlignment::Right, "Right"})
TESMO_DESCRIBE_ENUM(tesmo::ui::VerticalAlignment, "tesmo_ui::VerticalAlignment", "tesmo-ui",
                    {tesmo::ui::VerticalAlignment::Stretch, "Stretch"}, {tesmo::ui::VerticalAlignment::Top, "Top"},
                    {tesmo::ui::VerticalAlignment::Center, "Center"},
                    {tesmo::ui::VerticalAlignment::Bottom, "Bottom"})
TESMO_DESCRIBE_VARIANT(tesmo::ui::StyleValue, "tesmo_ui::style::StyleProperty", "tesmo-ui", "", "Number", "Bool",
                       "Color", "Brush", "Thickness", "Vector2")
TESMO_DESCRIBE(tesmo::ui::StyleProperty, "tesmo_ui::style::StylePropertyContainer", "tesmo-ui", "",
               TESMO_FIELD(name), TESMO_FIELD(value))
// A damaged or older file keeps the defaults of what it lacks.
TESMO_DESCRIBE(tesmo::ui::Widget, "tesmo_ui::widget::Widget", "tesmo-ui", "", TESMO_FIELD(name, .optional = true),
               TESMO_FIELD(desired_position, .optional = true), TESMO_FIELD(width, .optional = true),
               TESMO_FIELD(height, .optional = true), TESMO_FIELD(min_size, .optional = true),
               TESMO_FIELD(max_size, .optional = true), TESMO_FIELD(margin, .optional = true),
               TESMO_FIELD(horizontal_alignment, .optional = true),
               TESMO_FIELD(vertical_alignment, .optional = true), TESMO_FIELD(foreground, .optional = true),
               TESMO_FIELD(background, .optional = true), TESMO_FIELD(visibility, .optional = true),
               TESMO_FIELD(hit_test_visibility, .optional = true), TESMO_FIELD(clip_to_bounds, .optional = true),
               TESMO_FIELD(opacity, .optional = true), TESMO_FIELD(material, .optional = true),
               TESMO_FIELD(parent), TESMO_FIELD(children))

// The stored records' visits are built here, where their descriptions live.
TESMO_DESCRIBED_VISIT(tesmo::ui::GradientStop)
TESMO_DESCRIBED_VISIT(tesmo::ui::LinearGradient)
TESMO_DESCRIBED_VISIT(tesmo::ui::RadialGradient)
TESMO_DESCRIBED_VISIT(tesmo::ui::BrushKind)
TESMO_DESCRIBED_VISIT(tesmo::ui::Thickness)
TESMO_DESCRIBED_VISIT(tesmo::ui::StyleValue)
TESMO_DESCRIBED_VISIT(tesmo::ui::StyleProperty)
TESMO_DESCRIBED_VISIT(tesmo::ui::Widget)

namespace tesmo::ui {

// The caller's name goes straight on to the variant, so "ShadowBrush" in a Text labels the
// BrushKind itself with no level between them.
VisitResult visit(Brush& brush, std::string_view name, Visitor& visitor) { return tesmo::visit(brush.kind, name, visitor); }

// ---- nodes ---------------------------------------------------------------------------------

VisitResult UiNode::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  // The type id goes first because reading cannot choose a constructor without it. When reading,
  // the value set here is only a placeholder that the visit overwrites.
  Uuid type_uuid = control_ ? control_->type_uuid() : Uuid::nil();
  TESMO_TRY_VOID(tesmo::visit(type_uuid, "TypeUuid", visitor));
  if (visitor.is_reading()) {
    // Whoever reads widgets has to put the container on the blackboard beforehand, as
    // load_user_interface_from_bytes does.
    auto constructors = visitor.blackboard_get<WidgetConstructorContainer>();
    if (!constructors) return Err{VisitError::user("Widget constructors must be available to read widgets!")};
    // A type with no constructor and a constructor that yields an empty node are both refused,
    // because the visits below dereference control_.
    std::optional<UiNode> made = constructors->try_create(type_uuid);
    if (!made || !made->is_some()) return Err{VisitError::user("Unknown widget type " + type_uuid.to_string())};
    // Only the control is taken from the made node. Its widget starts with the constructor's
    // values, which is what optional fields absent from the data keep.
    control_ = std::move(made->control_);
  } else if (!control_) {
    return Err{VisitError::user("An empty widget node cannot be written")};
  }
  // The part common to all widgets comes first, then the fields of the concrete kind through the
  // virtual call. Both directions share this order.
  TESMO_TRY_VOID(tesmo::visit(control_->widget, "Widget", visitor));
  return control_->visit_kind(visitor);
}

// Runs after the common widget part in UiNode::visit. Neither field is marked optional, and an
// error in the first ends the visit before the second.
VisitResult Border::visit_kind(Visitor& visitor) {
  TESMO_TRY_VOID(tesmo::visit(stroke_thickness, "StrokeThickness", visitor));
  return tesmo::visit(corner_radius, "CornerRadius", visitor);
}

// FormattedText is reached through getters and setters, so its values travel through locals: taken
// from the getters, visited, and put back only when reading. The three shadow values are plain
// members and are visited in place.
VisitResult Text::visit_kind(Visitor& visitor) {
  std::string text = formatted_text.text();
  FontResource font = formatted_text.font();
  float size = formatted_text.font_size();
  HorizontalAlignment horizontal = formatted_text.horizontal_alignment();
  VerticalAlignment vertical = formatted_text.vertical_alignment();
  TESMO_TRY_VOID(tesmo::visit(text, "Text", visitor));
  TESMO_TRY_VOID(font.visit("Font", visitor));
  TESMO_TRY_VOID(tesmo::visit(size, "FontSize", visitor));
  TESMO_TRY_VOID(tesmo::visit(horizontal, "HorizontalAlignment", visitor));
  TESMO_TRY_VOID(tesmo::visit(vertical, "VerticalAlignment", visitor));
  TESMO_TRY_VOID(tesmo::visit(shadow, "Shadow", visitor));
  TESMO_TRY_VOID(ui::visit(shadow_brush, "ShadowBrush", visitor));
  TESMO_TRY_VOID(tesmo::visit(shadow_offset, "ShadowOffset", visitor));
  // The setters wait until every visit has succeeded, so an error halfway leaves formatted_text as
  // it was, though shadow fields visited before the error may have changed. Writing changes
  // nothing and needs no setters.
  if (visitor.is_reading()) {
    formatted_text.set_text(text);
    formatted_text.set_font(std::move(font));
    formatted_text.set_font_size(size);
    formatted_text.set_horizontal_alignment(horizontal);
    formatted_text.set_vertical_alignment(vertical);
  }
  return {};
}

// ---- interfaces ----------------------------------------------------------------------------

namespace {

// Gives each failure of check_tree the same prefix, as in "Broken widget tree: no root".
VisitError tree_error(const std::string& text) { return VisitError::user("Broken widget tree: " + text); }

// Every link must be mirrored, every node reachable from the root exactly once.
VisitResult check_tree(const Pool<UiNode>& nodes, WidgetHandle root) {
  // Must precede the borrow on the next line, which needs a handle the pool accepts.
  if (!nodes.is_valid(root)) return Err{tree_error("no root")};
  // This also catches loops back to the top: as the root names no parent, a node that lists the
  // root as its child fails the parent comparison below.
  if (nodes.borrow(root).widget().parent.is_some()) return Err{tree_error("the root has a parent")};
  // The root is entered in both at the start, so seen ends up counting every reached node, the
  // root included, as the final comparison needs.
  std::unordered_set<WidgetHandle> seen{root};
  std::vector<WidgetHandle> stack{root};
  while (!stack.empty()) {
    // Copied rather than referenced, because pop_back ends the life of the element.
    const WidgetHandle at = stack.back();
    stack.pop_back();
    for (WidgetHandle child : nodes.borrow(at).widget().children) {
      // Handles come from the file, so each one is checked before it is borrowed.
      if (!nodes.is_valid(child)) return Err{tree_error("a child that does not exist")};
      // Compares the downward link with the upward one: if A lists B, B's parent must be A.
      if (nodes.borrow(child).widget().parent != at) return Err{tree_error("a child that names another parent")};
      // Catches a repeated entry under the same parent. If A lists B twice, both entries pass the
      // parent check, but the second insert reports that B is already there. It also means a node
      // is pushed at most once, so the walk ends.
      if (!seen.insert(child).second) return Err{tree_error("a node listed twice")};
      stack.push_back(child);
    }
  }
  // The walk cannot see a detached node or a separate ring of nodes, but the count can: with five
  // nodes alive and four reached, one lies outside the tree.
  if (seen.size() != nodes.alive_count()) return Err{tree_error("nodes outside the tree")};
  return {};
}

}  // namespace

// Writing visits the live members. Reading fills local copies and replaces the members only after
// check_tree accepts them, so a failed read leaves the interface as it was. Nodes and Root keep
// the same names and order in both branches.
VisitResult UserInterface::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  if (!visitor.is_reading()) {
    TESMO_TRY_VOID(tesmo::visit(nodes_, "Nodes", visitor));
    return tesmo::visit(root_, "Root", visitor);
  }
  Pool<UiNode> nodes;
  WidgetHandle root;
  TESMO_TRY_VOID(tesmo::visit(nodes, "Nodes", visitor));
  TESMO_TRY_VOID(tesmo::visit(root, "Root", visitor));
  TESMO_TRY_VOID(check_tree(nodes, root));
  nodes_ = std::move(nodes);
  root_ = root;
  // The queue and the picked, focused and captured handles refer to the nodes just replaced. Kept,
  // they could name a missing or different widget in the new pool.
  queue_.clear();
  picked_ = keyboard_focus_ = captured_ = WidgetHandle::none();
  drawing_context_.clear();
  // The drawing context was just emptied and the new nodes have not been laid out here, so layout,
  // visuals and redraw are all marked as due.
  layout_dirty_ = visual_dirty_ = need_redraw_ = true;
  return {};
}

// The region name "UserInterface" has to match the one load_user_interface_from_bytes asks for. A
// visit error returns before the file is written, and both kinds of error reach the caller as
// text.
Result<void, std::string> UserInterface::save(std::string_view path) {
  Visitor visitor;
  if (auto r = visit("UserInterface", visitor); r.is_err()) return Err{r.error().to_string()};
  if (auto r = save_text_to_file(visitor, std::filesystem::path(path)); r.is_err()) return Err{r.error().to_string()};
  return {};
}

// Counts only live nodes. std::to_string prints six decimals, so a width of 360 shows as
// 360.000000.
std::string UserInterface::debug_text() const {
  return "UserInterface { nodes: " + std::to_string(nodes_.alive_count()) + ", screen_size: (" +
         std::to_string(screen_size_.x) + ", " + std::to_string(screen_size_.y) + ") }";
}

// Fills the blackboard before visiting, since UiNode::visit looks up the widget constructors there
// for each node. Any error returns instead of a partly read interface.
Result<UserInterface, VisitError> load_user_interface_from_bytes(
    std::span<const uint8_t> bytes, const ResourceManager& manager,
    std::shared_ptr<WidgetConstructorContainer> constructors,
    std::shared_ptr<DynTypeConstructorContainer> dyn_type_constructors) {
  auto visitor = TESMO_TRY(load_from_bytes(bytes));
  // The blackboard takes shared pointers while the manager arrives by reference, so it gets a copy
  // of its own.
  visitor.blackboard_insert(std::make_shared<ResourceManager>(manager));
  visitor.blackboard_insert(std::move(constructors));
  visitor.blackboard_insert(std::move(dyn_type_constructors));
  UserInterface ui;
  TESMO_TRY_VOID(ui.visit("UserInterface", visitor));
  return ui;
}

// Compares without a dot and without regard to case, so "UI" matches as well.
bool UiSceneLoader::is_native_extension(std::string_view extension) const {
  return eq_ignore_case_utf8(extension, "ui");
}

namespace {

// Gives load_error_from one error type for the three ways load_visited can fail: the file, the
// missing manager and the payload itself.
struct VisitLoadFailure {
  VisitError error;
  std::string to_string() const { return "Failed to visit data source. Reason: " + error.debug_text(); }
  std::string debug_text() const { return "Visit(" + error.debug_text() + ")"; }
};

using ReadVisited = std::function<Result<std::unique_ptr<ResourceData>, VisitError>(std::span<const uint8_t>,
                                                                                  const ResourceManager&)>;

// Reads the file and hands its bytes and the manager to `read`, which makes the payload. The
// reader is held as a std::function, a type the coroutine's frame can name.
LoaderFuture load_visited(std::string path, std::shared_ptr<ResourceIo> io,
                          std::weak_ptr<Mutex<ResourceManagerState>> manager_state, ReadVisited read) {
  // The parameters are taken by value so that the coroutine's frame owns them across the await;
  // references to the caller's objects could be gone when it resumes.
  auto read_file = io->load_file(path);
  auto bytes = co_await read_file;
  // A file error is turned into a VisitError first, so it is reported in the same form as a parse
  // error.
  if (bytes.is_err()) co_return Err{load_error_from(VisitLoadFailure{VisitError::file_load_error(std::move(bytes).error())})};
  // Locked only once the file has arrived, so a waiting load does not keep the manager's state
  // alive. If the manager is gone by then, lock gives null and the load ends with an error.
  std::shared_ptr<Mutex<ResourceManagerState>> state = manager_state.lock();
  if (!state)
    co_return Err{load_error_from(
        VisitLoadFailure{VisitError::user("Resource manager must be available when deserializing resources!")})};
  // The temporary manager owns the locked state until this statement ends, which covers the whole
  // call. The reader must not keep the reference or the span beyond it.
  Result<std::unique_ptr<ResourceData>, VisitError> data = read(*bytes, ResourceManager(std::move(state)));
  if (data.is_err()) co_return Err{load_error_from(VisitLoadFailure{std::move(data).error()})};
  co_return std::move(data).value();
}

}  // namespace

// The lambda captures copies of the two containers instead of the loader itself, so the read that
// follows the await does not depend on the loader still existing.
LoaderFuture UiSceneLoader::load(std::string path, std::shared_ptr<ResourceIo> io) {
  return load_visited(std::move(path), std::move(io), manager_,
                      [constructors = constructors_, dyn_types = dyn_type_constructors_](
                          std::span<const uint8_t> bytes,
                          const ResourceManager& manager) -> Result<std::unique_ptr<ResourceData>, VisitError> {
                        UserInterface ui = TESMO_TRY(load_user_interface_from_bytes(bytes, manager, constructors, dyn_types));
                        return std::unique_ptr<ResourceData>(std::make_unique<UserInterface>(std::move(ui)));
                      });
}

// ---- styles ----------------------------------------------------------------------------------

Style& Style::set(std::string_view name, StyleValue value) {
  // Replaces in place, so a property keeps its position in the list. The list is public and can
  // also come from a file; should a name occur twice, set and find both take the first.
  for (StyleProperty& p : properties)
    if (p.name.text() == name) {
      p.value = std::move(value);
      return *this;
    }
  // Made in the list and then filled: g++ takes the fields of a moved temporary's other
  // alternatives for unset, and clang before 16 makes no aggregate from parentheses.
  StyleProperty& added = properties.emplace_back();
  // The reference from emplace_back holds because nothing else grows the list before both fields
  // are filled.
  added.name = ImmutableString(name);
  added.value = std::move(value);
  return *this;
}

// The pointer leads into the property list, so adding a property with set can invalidate it.
// Style::get copies the value out instead. Null means no such name.
const StyleValue* Style::find(std::string_view name) const {
  for (const StyleProperty& p : properties)
    if (p.name.text() == name) return &p.value;
  return nullptr;
}

// Sets every key in style_key. The type of each value matters: get<T> returns nothing when another
// alternative is stored, so the font size and the radius are given as floats.
Style Style::dark() {
  Style style;
  style.set(style_key::BRUSH_TEXT, Brush(Color(220, 220, 220, 255)))
      .set(style_key::BRUSH_BACKGROUND, Brush(Color(48, 48, 48, 255)))
      .set(style_key::BRUSH_BORDER, Brush(Color(96, 96, 96, 255)))
      .set(style_key::TEXT_FONT_SIZE, 14.0f)
      .set(style_key::BORDER_STROKE_THICKNESS, Thickness::uniform(1.0f))
      .set(style_key::BORDER_CORNER_RADIUS, 0.0f);
  return style;
}

// Starts from dark and overwrites its three brushes. The font size of 14, the stroke of 1 and the
// radius of 0 are inherited, so changing them in dark changes both styles.
Style Style::light() {
  Style style = dark();
  style.set(style_key::BRUSH_TEXT, Brush(Color(24, 24, 24, 255)))
      .set(style_key::BRUSH_BACKGROUND, Brush(Color(236, 236, 236, 255)))
      .set(style_key::BRUSH_BORDER, Brush(Color(168, 168, 168, 255)));
  return style;
}

std::string Style::debug_text() const { return "Style { properties: " + std::to_string(properties.size()) + " }"; }

// Reads straight into the live list, without the staging of UserInterface::visit.
// load_style_from_bytes therefore reads into a fresh Style and drops it on failure.
VisitResult Style::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return tesmo::visit(properties, "Properties", visitor);
}

// Uses the region name "Style", which load_style_from_bytes must ask for as well.
Result<void, std::string> Style::save(std::string_view path) {
  Visitor visitor;
  if (auto r = visit("Style", visitor); r.is_err()) return Err{r.error().to_string()};
  if (auto r = save_text_to_file(visitor, std::filesystem::path(path)); r.is_err()) return Err{r.error().to_string()};
  return {};
}

// Styles hold no widgets, so the manager is the only thing placed on the blackboard.
Result<Style, VisitError> load_style_from_bytes(std::span<const uint8_t> bytes, const ResourceManager& manager) {
  auto visitor = TESMO_TRY(load_from_bytes(bytes));
  visitor.blackboard_insert(std::make_shared<ResourceManager>(manager));
  Style style;
  TESMO_TRY_VOID(style.visit("Style", visitor));
  return style;
}

bool StyleLoader::is_native_extension(std::string_view extension) const {
  return eq_ignore_case_utf8(extension, "style");
}

// Shares the file and manager handling with interfaces. The lambda captures nothing, as a style
// needs only the bytes and the manager.
LoaderFuture StyleLoader::load(std::string path, std::shared_ptr<ResourceIo> io) {
  return load_visited(std::move(path), std::move(io), manager_,
                      [](std::span<const uint8_t> bytes,
                         const ResourceManager& manager) -> Result<std::unique_ptr<ResourceData>, VisitError> {
                        Style style = TESMO_TRY(load_style_from_bytes(bytes, manager));
                        return std::unique_ptr<ResourceData>(std::make_unique<Style>(std::move(style)));
                      });
}

namespace {
// Takes the parse result without checking it, so the uuid must be well formed; the callers below
// pass literals. The resource is made already Ok with its style inside, so no file is read.
BuiltInResource make_style(std::string id, std::string_view uuid, Style style) {
  return BuiltInResource{std::move(id), std::nullopt,
                         UntypedResource::new_ok(Uuid::parse(uuid).value(), ResourceKind::External,
                                                 std::make_unique<Style>(std::move(style)))};
}
}  // namespace

// The function-local static is built on the first call, safely even across threads, and later
// calls return the same object.
const BuiltInResource& default_style_built_in() {
  static const BuiltInResource style = make_style("Default Style", "1e0716e8-e728-491c-a65b-ca11b15048be", Style::dark());
  return style;
}

const BuiltInResource& light_style_built_in() {
  static const BuiltInResource style = make_style("Light Style", "05141b18-2a27-4fe3-ae6e-7af11c2e7471", Style::light());
  return style;
}

// The copy has its own property list, so calling set on the clone leaves this style unchanged.
std::unique_ptr<ResourceData> Style::try_clone_box() const { return std::make_unique<Style>(*this); }

}  // namespace tesmo::ui
