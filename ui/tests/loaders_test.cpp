// Fonts, styles and interfaces as resources: their loaders, their stored forms, and damaged
// files, which give errors.
#include <gtest/gtest.h>

#include "core/dyntype_constructors.hpp"
#include "core/visitor/visitor.hpp"
#include "resource/testing/fakes.hpp"
#include "ui/border.hpp"
#include "ui/builtin_fonts.hpp"
#include "ui/canvas.hpp"
#include "ui/font_loader.hpp"
#include "ui/text_widget.hpp"
#include "ui/ui_loader.hpp"

namespace tesmo::ui {
namespace {

// Gives each test a resource manager that reads from files held in memory, with the loaders for
// fonts, interfaces and styles registered. Tests put bytes into io and request them by path, or
// call read to go straight to the interface loader's function.
class LoadersTest : public ::testing::Test {
 protected:
  LoadersTest() : io(std::make_shared<test::MemoryIo>()), manager(io, std::make_shared<TaskPool>(2)) {
    {
      // The inner block releases the lock on the loaders before load_registry runs, and the
      // loaders are all in place by then.
      auto loaders = lock_with_timeout(*manager.state()->loaders);
      set_loader(*loaders, std::make_unique<FontLoader>(FontImportOptions{}, manager));
      set_loader(*loaders, std::make_unique<UiSceneLoader>(manager, constructors, dyn_types));
      set_loader(*loaders, std::make_unique<StyleLoader>(manager));
    }
    manager.load_registry();
  }

  // Builds a root with a panel and a label below it, three nodes in all. The values are set apart
  // from the defaults, such as font size 30 instead of 14, so that a field lost in saving shows
  // up. The text holds a character outside ASCII, and the label's height stays automatic on
  // purpose.
  UserInterface sample() {
    UserInterface ui(Vector2(300.0f, 200.0f));
    WidgetHandle panel = BorderBuilder(WidgetBuilder().with_name("panel").with_desired_position({12, 10}).with_width(100))
                             .with_corner_radius(4)
                             .build(ui);
    WidgetHandle label = TextBuilder(WidgetBuilder().with_name("label").with_foreground(Brush(Color(1, 2, 3, 4))))
                             .with_text("BEST · 812")
                             .with_font_size(30)
                             .with_horizontal_text_alignment(HorizontalAlignment::Right)
                             .with_shadow(true)
                             .with_shadow_offset({3, 3})
                             .build(ui);
    ui.link_nodes(label, panel);
    return ui;
  }

  // Uses EXPECT because ASSERT returns without a value and cannot be used in a function that
  // returns one. A failed visit is thus reported, but the function still goes on to save.
  std::vector<uint8_t> binary_of(UserInterface& ui) {
    Visitor visitor;
    EXPECT_TRUE(ui.visit("UserInterface", visitor).is_ok());
    return save_binary_to_vec(visitor).value();
  }

  Result<UserInterface, VisitError> read(std::span<const uint8_t> bytes) {
    return load_user_interface_from_bytes(bytes, manager, constructors, dyn_types);
  }

  // Members are initialised in the order they are declared: io must come before the manager that
  // is built from it, and the two containers below are ready when the constructor's body hands
  // them to the interface loader.
  std::shared_ptr<test::MemoryIo> io;
  ResourceManager manager;
  std::shared_ptr<WidgetConstructorContainer> constructors = WidgetConstructorContainer::with_built_ins();
  std::shared_ptr<DynTypeConstructorContainer> dyn_types = std::make_shared<DynTypeConstructorContainer>();
};

TEST_F(LoadersTest, LoadersAnswerTheirExtensionsAndDataTypes) {
  UiSceneLoader ui_loader(manager, constructors, dyn_types);
  EXPECT_EQ(ui_loader.extensions(), std::vector<std::string_view>{"ui"});
  EXPECT_EQ(ui_loader.data_type_uuid().to_string(), "0d065c93-ef9c-4dd2-9fe7-e2b33c1a21b6");
  // Extensions are compared without regard to case.
  EXPECT_TRUE(ui_loader.is_native_extension("UI"));
  StyleLoader style_loader(manager);
  EXPECT_EQ(style_loader.extensions(), std::vector<std::string_view>{"style"});
  EXPECT_EQ(style_loader.data_type_uuid().to_string(), "38a63b49-d765-4c01-8fb5-202cc43d607e");
  FontLoader font_loader(FontImportOptions{}, manager);
  EXPECT_EQ(font_loader.extensions(), (std::vector<std::string_view>{"ttf", "otf"}));
  EXPECT_EQ(font_loader.data_type_uuid().to_string(), "692fec79-103a-483c-bb0b-9fc3a349cb48");
  // A font file is foreign data that is imported with options, unlike interfaces, which the engine
  // stores in its own form.
  EXPECT_FALSE(font_loader.is_native_extension("ttf"));
  auto defaults = font_loader.default_import_options();
  // This default is also what a font falls back to when its options file is unusable, as the
  // manager test below relies on.
  EXPECT_EQ(dynamic_cast<FontImportOptionsRecord&>(*defaults).options.page_size, 1024u);
  // Every data type reports its loader's uuid.
  EXPECT_EQ(UserInterface().type_uuid(), ui_loader.data_type_uuid());
  EXPECT_EQ(Style().type_uuid(), style_loader.data_type_uuid());
  EXPECT_EQ(Font().type_uuid(), font_loader.data_type_uuid());
}

// The same read function gets both forms without being told which, so the loader must recognise
// the form from the bytes themselves.
TEST_F(LoadersTest, AnInterfaceRoundTripsThroughBothForms) {
  UserInterface source = sample();
  Visitor visitor;
  ASSERT_TRUE(source.visit("UserInterface", visitor).is_ok());
  const std::string text = save_ascii_to_string(visitor);
  for (const std::vector<uint8_t>& bytes : {binary_of(source), std::vector<uint8_t>(text.begin(), text.end())}) {
    auto loaded = read(bytes);
    ASSERT_TRUE(loaded.is_ok()) << loaded.error().to_string();
    ASSERT_EQ(loaded->nodes().alive_count(), 3u);
    // Screen positions and draw commands are results of layout and drawing, so they can be checked
    // only after an update.
    loaded->update({300.0f, 200.0f}, 0.0f);
    WidgetHandle panel = loaded->node(loaded->root()).widget().children.at(0);
    const Border& border = *loaded->try_get_of_type<Border>(panel);
    EXPECT_EQ(border.widget.name, "panel");
    EXPECT_EQ(border.corner_radius, 4.0f);
    EXPECT_EQ(border.widget.screen_position, Vector2(12, 10));
    const Text& label = *loaded->try_get_of_type<Text>(border.widget.children.at(0));
    EXPECT_EQ(label.text(), "BEST · 812");
    EXPECT_EQ(label.formatted_text.font_size(), 30.0f);
    EXPECT_EQ(label.formatted_text.horizontal_alignment(), HorizontalAlignment::Right);
    EXPECT_EQ(*label.widget.foreground.solid_color(), Color(1, 2, 3, 4));
    EXPECT_TRUE(label.shadow);
    // An automatic height is stored as NaN, and both forms must bring it back. NaN is not equal to
    // itself, so only isnan can test for it.
    EXPECT_TRUE(std::isnan(label.widget.height));
    EXPECT_FALSE(loaded->drawing_context().command_buffer().empty());
  }
}

// Each case damages a healthy sample in memory, saves it and reads it back. Saving does not check
// the tree, so the broken links reach the file and the loader has to refuse them.
TEST_F(LoadersTest, BrokenTreesAndUnknownKindsAreRefused) {
  struct Case {
    const char* name;
    void (*damage)(UserInterface&, WidgetHandle panel, WidgetHandle label);
    const char* message;
  };
  const Case cases[] = {
      {"child names another parent", [](UserInterface& ui, WidgetHandle, WidgetHandle label) {
         // The panel still lists the label as its child, but the label now names the root as its
         // parent.
         ui.node_mut(label).widget().parent = ui.root();
       }, "a child that names another parent"},
      {"listed twice", [](UserInterface& ui, WidgetHandle panel, WidgetHandle label) {
         // The label still names the panel, so its second entry, under the root, does not match.
         ui.node_mut(ui.root()).widget().children.push_back(label);
         (void)panel;
       }, "a child that names another parent"},
      {"cycle", [](UserInterface& ui, WidgetHandle panel, WidgetHandle label) {
         // The panel's parent is the root, not the label. Demanding that child and parent name
         // each other thus refuses this cycle without a separate search for cycles.
         ui.node_mut(label).widget().children.push_back(panel);
       }, "a child that names another parent"},
      {"outside the tree", [](UserInterface& ui, WidgetHandle panel, WidgetHandle) {
         auto& children = ui.node_mut(ui.root()).widget().children;
         children.erase(std::find(children.begin(), children.end(), panel));
         // With the panel gone from the root's list and its own parent cleared, no link
         // contradicts another. The panel and its label are simply unreachable, which takes a
         // check of its own.
         ui.node_mut(panel).widget().parent = WidgetHandle::none();
       }, "nodes outside the tree"},
      {"missing child", [](UserInterface& ui, WidgetHandle panel, WidgetHandle) {
         // The sample has only three nodes, so nothing lives at this handle.
         ui.node_mut(panel).widget().children.push_back(WidgetHandle(77, 1));
       }, "a child that does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserInterface ui = sample();
    WidgetHandle panel = ui.node(ui.root()).widget().children.at(0);
    c.damage(ui, panel, ui.node(panel).widget().children.at(0));
    auto loaded = read(binary_of(ui));
    ASSERT_TRUE(loaded.is_err());
    EXPECT_NE(loaded.error().to_string().find(c.message), std::string::npos) << loaded.error().to_string();
  }
  UserInterface ui = sample();
  // Knows the canvas and the border but not the text, so reading gets stuck at the label, and the
  // error must name the uuid of the missing kind.
  auto without_text = std::make_shared<WidgetConstructorContainer>();
  without_text->add<Canvas>();
  without_text->add<Border>();
  auto unknown = load_user_interface_from_bytes(binary_of(ui), manager, without_text, dyn_types);
  ASSERT_TRUE(unknown.is_err());
  EXPECT_NE(unknown.error().to_string().find("Unknown widget type " + Text::TYPE_UUID.to_string()), std::string::npos);
}

// Stops one byte short of the whole file, which other tests cover. There is no expectation on the
// result: a prefix may fail or load, but whatever loads must survive an update.
TEST_F(LoadersTest, EveryPrefixOfAnInterfaceFileIsAnErrorOrAnInterface) {
  UserInterface ui = sample();
  const std::vector<uint8_t> file = binary_of(ui);
  for (size_t n = 0; n < file.size(); ++n) {
    auto loaded = read(std::vector<uint8_t>(file.begin(), file.begin() + n));
    if (loaded.is_ok()) loaded->update({300.0f, 200.0f}, 0.0f);
  }
}

TEST_F(LoadersTest, ResourcesLoadThroughTheManager) {
  test::ScratchFolder folder;
  UserInterface ui = sample();
  const std::vector<uint8_t> ui_bytes = binary_of(ui);
  io->files["data/hud.ui"] = ui_bytes;
  Visitor style_visitor;
  Style style = Style::light();
  ASSERT_TRUE(style.visit("Style", style_visitor).is_ok());
  io->put("data/light.style", save_ascii_to_string(style_visitor));
  std::span<const uint8_t> font = builtin_font_file("DejaVuSans-Bold.ttf");
  io->files["data/bold.ttf"] = Bytes(font.begin(), font.end());
  // Import options lie next to the font under its full name plus ".options". A page size of 256
  // differs from the default 1024, so the check below proves that the file was read.
  io->put("data/bold.ttf.options", "(page_size: 256)");
  io->files["data/other.otf"] = Bytes(font.begin(), font.end());
  // Far above the largest page size a font accepts, so these options cannot be used. The font
  // itself is intact and must still load.
  io->put("data/other.otf.options", "(page_size: 100000)");
  io->put("data/broken.ttf", "not a font at all");

  auto hud = manager.request<UserInterface>("data/hud.ui").value();
  // Loading goes on in the background, so the data may be looked at only after the wait has
  // reported success.
  auto hud_loaded = test::wait(hud.untyped());
  ASSERT_TRUE(hud_loaded.is_ok()) << hud_loaded.error().display_text();
  EXPECT_EQ(hud.data_ref()->nodes().alive_count(), 3u);
  auto light = manager.request<Style>("data/light.style").value();
  ASSERT_TRUE(test::wait(light.untyped()).is_ok());
  EXPECT_EQ(light.data_ref()->get<Brush>(style_key::BRUSH_TEXT), Style::light().get<Brush>(style_key::BRUSH_TEXT));
  auto bold = manager.request<Font>("data/bold.ttf").value();
  ASSERT_TRUE(test::wait(bold.untyped()).is_ok());
  EXPECT_EQ(bold.data_ref()->page_size(), 256u);
  // Must exist before the request, since the warning about the options is logged while the font
  // loads.
  test::LogCapture log;
  auto other = manager.request<Font>("data/other.otf").value();
  ASSERT_TRUE(test::wait(other.untyped()).is_ok());
  EXPECT_EQ(other.data_ref()->page_size(), 1024u);  // an unusable options file falls back
  EXPECT_TRUE(log.has("Malformed options file"));
  auto broken = manager.request<Font>("data/broken.ttf").value();
  // The request itself succeeds even for a broken file; the failure shows up only in the result of
  // the wait.
  auto failed = test::wait(broken.untyped());
  ASSERT_TRUE(failed.is_err());
  EXPECT_NE(failed.error().display_text().find("not a readable font"), std::string::npos) << failed.error().display_text();
}

TEST_F(LoadersTest, StylesAndInterfacesSaveTheTextForm) {
  test::ScratchFolder folder;
  Style style = Style::dark();
  ASSERT_TRUE(style.save("a.style").is_ok());
  UserInterface ui = sample();
  ASSERT_TRUE(ui.save("a.ui").is_ok());
  for (const char* path : {"a.style", "a.ui"}) {
    std::FILE* file = std::fopen(path, "rb");
    ASSERT_NE(file, nullptr);
    char magic[4] = {};
    EXPECT_EQ(std::fread(magic, 1, 4, file), 4u);
    std::fclose(file);
    // The four bytes read have no terminating zero, so the length is given explicitly. This mark
    // at the start of the file identifies the text form.
    EXPECT_EQ(std::string(magic, 4), "TTAX");
  }
  // Saving a font reports success although fonts cannot be saved, so code that needs to know must
  // ask can_be_saved and not rely on the result of save.
  EXPECT_TRUE(Font().save("ignored.ttf").is_ok());
  EXPECT_FALSE(Font().can_be_saved());
}

// The style is consulted once, while a widget is being built. The first text is built before the
// light style is set and keeps its dark brush afterwards. A value given to the builder wins over
// the style, as the red brush and size 9 show, while the text that was told nothing gets size 14.
TEST(Styles, BuildersTakeWhatTheyAreNotToldFromTheStyle) {
  UserInterface ui(Vector2(100.0f, 100.0f));
  WidgetHandle dark = TextBuilder(WidgetBuilder()).build(ui);
  ui.set_style(StyleResource(light_style_built_in().resource));
  WidgetHandle light = TextBuilder(WidgetBuilder()).build(ui);
  WidgetHandle told = TextBuilder(WidgetBuilder().with_foreground(Brush(Color::RED))).with_font_size(9).build(ui);
  EXPECT_EQ(ui.try_get_of_type<Text>(dark)->widget.foreground, *Style::dark().get<Brush>(style_key::BRUSH_TEXT));
  EXPECT_EQ(ui.try_get_of_type<Text>(light)->widget.foreground, *Style::light().get<Brush>(style_key::BRUSH_TEXT));
  EXPECT_EQ(ui.try_get_of_type<Text>(told)->widget.foreground, Brush(Color::RED));
  EXPECT_EQ(ui.try_get_of_type<Text>(told)->formatted_text.font_size(), 9.0f);
  EXPECT_EQ(ui.try_get_of_type<Text>(light)->formatted_text.font_size(), 14.0f);
  EXPECT_EQ(default_style_built_in().resource.resource_uuid().to_string(), "1e0716e8-e728-491c-a65b-ca11b15048be");
  EXPECT_EQ(light_style_built_in().id, "Light Style");
}

}  // namespace
}  // namespace tesmo::ui
