// Model import options: the accepted text forms, the written form, reading beside a model and
// saving through a temporary file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/reflect/reflect.hpp"
#include "core/reflect/std_paths.hpp"
#include "import/model/options.hpp"
#include "resource/testing/fakes.hpp"

namespace tesmo {
namespace {

using K = MaterialSearchOptions::Kind;

// Follows the import options through their whole path: parsed from text, written as text, read
// from a file beside the model, saved to disk and reached by reflection. In the text the type name
// and a comma at the end are optional, comments are skipped, and an unknown field is passed over.
// A repeated field, an unknown variant, a missing or wrong folder value, or text after the closing
// bracket makes the whole text malformed. Reading falls back to no options in that case and logs
// why.
TEST(ModelImportOptions, AcceptedForms) {
  struct Case {
    std::string_view text;
    std::optional<MaterialSearchOptions> expected;  // none: malformed
  } cases[] = {
      {"ModelImportOptions(material_search_options: MaterialsDirectory(\"data/textures\"))",
       MaterialSearchOptions::materials_directory("data/textures")},
      {"(material_search_options: UsePathDirectly,)", MaterialSearchOptions{K::UsePathDirectly}},
      {"( // a comment\n  material_search_options: WorkingDirectory , )  // after", MaterialSearchOptions{K::WorkingDirectory}},
      {"()", MaterialSearchOptions{K::RecursiveUp}},
      {"(other: [1, 2], material_search_options: UsePathDirectly)", MaterialSearchOptions{K::UsePathDirectly}},
      {"(material_search_options: RecursiveUp, material_search_options: RecursiveUp)", std::nullopt},
      {"(material_search_options: Sideways)", std::nullopt},
      {"(material_search_options: MaterialsDirectory)", std::nullopt},
      {"(material_search_options: MaterialsDirectory(5))", std::nullopt},
      {"TextureImportOptions()", std::nullopt},
      {"() ()", std::nullopt},
      {"(", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = parse_model_import_options(c.text);
    // A case without an expected value has to fail, and it must skip the checks below, which use
    // the parsed value.
    if (!c.expected) {
      EXPECT_TRUE(parsed.is_err()) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed.is_ok()) << c.text << ": " << parsed.error().to_string();
    EXPECT_EQ(parsed->material_search_options, *c.expected) << c.text;
  }
}

TEST(ModelImportOptions, WrittenFormAndDebugText) {
  // Lines end in a carriage return and a line feed on every platform, so the text is compared with
  // both.
  EXPECT_EQ(model_import_options_text({}).value(), "(\r\n    material_search_options: RecursiveUp,\r\n)");
  // The folder is C:\tex "a". Its backslash and quotes need escapes in the text, and the parse
  // below has to undo them to give back the same folder.
  ModelImportOptions windows{MaterialSearchOptions::materials_directory("C:\\tex \"a\"")};
  const std::string text = model_import_options_text(windows).value();
  EXPECT_EQ(text, "(\r\n    material_search_options: MaterialsDirectory(\"C:\\\\tex \\\"a\\\"\"),\r\n)");
  EXPECT_EQ(parse_model_import_options(text)->material_search_options, windows.material_search_options);
  EXPECT_EQ(ModelImportOptions{}.debug_text(), "ModelImportOptions { material_search_options: RecursiveUp }");
  // The debug form escapes the folder in the same way as the written form.
  EXPECT_EQ(windows.material_search_options.debug_text(), "MaterialsDirectory(\"C:\\\\tex \\\"a\\\"\")");
  EXPECT_EQ(MaterialSearchOptions{K::WorkingDirectory}.debug_text(), "WorkingDirectory");
}

// The options file's name is the model's full name with ".options" added, so models/car.fbx reads
// models/car.fbx.options, and a model without an extension works alike.
TEST(ModelImportOptions, ReadBesideTheModel) {
  auto io = std::make_shared<test::MemoryIo>();
  io->put("models/car.fbx.options", "(material_search_options: MaterialsDirectory(\"data/textures\"))");
  io->put("models/model.options", "(material_search_options: UsePathDirectly)");
  io->put("models/bad.glb.options", "(material_search_options: Nowhere)");
  io->put("models/locked.glb.options", "()");
  // The file exists but reading it fails, which must be told apart from a file that is missing.
  io->read_failures.insert("models/locked.glb.options");
  test::LogCapture log;
  EXPECT_EQ(block_on(try_read_import_options("models/car.fbx", io))->material_search_options,
            MaterialSearchOptions::materials_directory("data/textures"));
  EXPECT_EQ(block_on(try_read_import_options("models/model", io))->material_search_options.kind, K::UsePathDirectly);
  EXPECT_FALSE(block_on(try_read_import_options("models/none.glb", io)).has_value());
  // A missing options file is the normal case and is not logged. The check has to stand before the
  // malformed and the locked file, which do log.
  EXPECT_TRUE(log.lines().empty());
  // A file that cannot be parsed counts as no options at all, with a warning that names the file.
  EXPECT_FALSE(block_on(try_read_import_options("models/bad.glb", io)).has_value());
  EXPECT_EQ(log.count("[WARNING]: Malformed options file \"models/bad.glb.options\", fallback to defaults! Reason: "), 1u);
  EXPECT_FALSE(block_on(try_read_import_options("models/locked.glb", io)).has_value());
  EXPECT_EQ(log.count("[WARNING]: Unable to load options file \"models/locked.glb.options\", fallback to defaults! "
                      "Reason: Io error: Permission denied (os error 13)"),
            1u);
  auto boxed = block_on(load_model_import_settings("models/car.fbx", io));
  ASSERT_TRUE(boxed);
  // The cast is unchecked and relies on the loader boxing its options as a
  // ModelImportOptionsRecord.
  EXPECT_EQ(static_cast<ModelImportOptionsRecord&>(*boxed).options.material_search_options.kind, K::MaterialsDirectory);
  EXPECT_EQ(block_on(load_model_import_settings("models/none.glb", io)), nullptr);
}

// The relative names land in the scratch folder, which starts out empty, so the files in it can be
// counted at the end.
TEST(ModelImportOptions, SavedThroughATemporaryFile) {
  test::ScratchFolder scratch;
  test::LogCapture log;
  ASSERT_TRUE(save_model_import_options({}, "car.glb.options"));
  std::ifstream in("car.glb.options", std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(written, "(\r\n    material_search_options: RecursiveUp,\r\n)");
  // A folder in the way: the save fails, the old file stays whole, and nothing is left behind.
  std::filesystem::create_directory("taken.options");
  // The text cannot replace a folder, so the save fails at its last step, after which the
  // temporary file has to be gone again.
  EXPECT_FALSE(save_model_import_options({}, "taken.options"));
  EXPECT_EQ(log.count("[ERROR]: Operation failed! Reason: "), 1u);
  // Fails because the folder is missing; it is not created on the way.
  EXPECT_FALSE(save_model_import_options({}, "no/such/folder/x.options"));
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(".")) files += e.is_regular_file();
  // The one file is car.glb.options. The folder taken.options is not a regular file, so a higher
  // count would mean that a failed save left its temporary file.
  EXPECT_EQ(files, 1u);
}

// The search option is an enumeration: only MaterialsDirectory has a field, its folder, while it is
// the chosen variant.
TEST(ModelImportOptions, Reflection) {
  ModelImportOptions options;
  options.material_search_options = MaterialSearchOptions::materials_directory("data/textures");
  const TypeInfo& info = reflect_info<ModelImportOptions>();
  info.field(&options, "material_search_options", [&](std::optional<ReflectCRef> search) {
    ASSERT_TRUE(search);
    EXPECT_EQ(search->type_name(), "tesmo_impl::resource::model::MaterialSearchOptions");
    EXPECT_EQ(debug_text(*search), "MaterialsDirectory(\"data/textures\")");
  });
  // Refers into options, so changes made through it also show in the debug text of the whole
  // record at the end.
  MaterialSearchOptions& search = options.material_search_options;
  const TypeInfo& search_info = reflect_info<MaterialSearchOptions>();
  // Setting a field swaps the values: the callback receives the old folder, "data/textures", and
  // the options hold "maps" afterwards.
  search_info.set_field(&search, "MaterialsDirectory@0", ReflectBox::make(std::filesystem::path("maps")),
                        [](SetFieldResult previous) {
                          ASSERT_TRUE(previous.is_ok());
                          EXPECT_EQ(*previous.value().get().cast<std::filesystem::path>(), "data/textures");
                        });
  EXPECT_EQ(search.directory, "maps");
  // A string is not a path, and the value is refused instead of being converted.
  search_info.set_field(&search, "MaterialsDirectory@0", ReflectBox::make(std::string("text")),
                        [](SetFieldResult refused) { EXPECT_TRUE(refused.is_err()); });
  // With another variant chosen the folder is no longer a field: the list is empty and a lookup by
  // its name finds nothing.
  search = MaterialSearchOptions{K::RecursiveUp};
  search_info.fields(&search, [](std::span<const FieldEntry> fields) { EXPECT_TRUE(fields.empty()); });
  search_info.field(&search, "MaterialsDirectory@0", [](std::optional<ReflectCRef> f) { EXPECT_FALSE(f); });
  EXPECT_EQ(debug_text(ReflectCRef{&options, &info}), "ModelImportOptions { material_search_options: RecursiveUp }");
}

}  // namespace
}  // namespace tesmo
