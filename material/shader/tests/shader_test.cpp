/*
 * Drives a shader from text to memory and back along each route the tests know: direct parsing,
 * the loader, the resource manager, saving to disk and the visitor tree. The shared example text
 * and definition are the common input; one helper damages the text with two invalid bytes and
 * another adds a second pass with distinctive values. Loader tests put files into an in-memory
 * store and wait for the result, while saving goes to real files. Visitor tests write a tree, turn
 * it into bytes and load those again, because a visitor that has been written to is not the one
 * that is read. The cache index runs through many of the tests as state that copies share and
 * stored data leaves out.
 */
#include "material/shader/shader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/task/task.hpp"
#include "core/visitor/visit.hpp"
#include "core/visitor/visitor.hpp"
#include "material/shader/reader.hpp"
#include "material/shader/tests/text_fixtures.hpp"
#include "material/shader/writer.hpp"
#include "resource/testing/fakes.hpp"

namespace tesmo {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The example text with one byte that is not UTF-8 inside a comment and one inside the name.
std::string damaged_example() {
  // The comment takes over the four spaces already standing before "passes:", and the inserted
  // line end and four new spaces indent "passes:" again. The text therefore grows by exactly one
  // line, which the loader test relies on.
  std::string text(test::EXAMPLE_TEXT);
  text.insert(text.find("passes:"), "// made by \xFF hand\n    ");
  // 13 is the length of "ExampleShader". The byte C3 opens a two-byte UTF-8 sequence, but the S
  // after it cannot continue one, so C3 alone is invalid and the S survives a repair.
  text.replace(text.find("ExampleShader"), 13, "Example\xC3Shader");
  return text;
}

ShaderDefinition two_pass_definition() {
  ShaderDefinition d = test::example_definition();
  RenderPassDefinition shadow;
  shadow.name = "DirectionalShadow";
  shadow.vertex_shader.code = "void main() { gl_Position = vec4(0.0); }";
  shadow.vertex_shader_line = 12;
  shadow.fragment_shader.code = "void main() {}";
  shadow.fragment_shader_line = 40;
  shadow.draw_parameters = test::full_draw_parameters();
  d.passes.push_back(shadow);
  d.disabled_passes = {"GBuffer", "PointShadow"};
  return d;
}

TEST(ShaderError, TextsAndDebugForms) {
  notation::Error parse;
  parse.kind = notation::ErrorKind::ExpectedComma;
  parse.span = {{3, 7}, {3, 7}};
  struct Case {
    ShaderError error;
    std::string text;
    std::string debug;
  };
  // The io error's own debug form already reads Io("..."). The display text embeds that form once,
  // and the shader error's debug form wraps it again, hence the doubled Io(Io(...)).
  const Case cases[] = {
      {ShaderError::file(io_error("No such file or directory (os error 2)")),
       "A file load error has occurred Io(\"No such file or directory (os error 2)\")",
       "Io(Io(\"No such file or directory (os error 2)\"))"},
      {ShaderError::parse(parse), "A parsing error has occurred ExpectedComma at 3:7",
       "ParseError(ExpectedComma at 3:7)"},
      {ShaderError::not_utf8(), "Bytes does not represent Utf8-encoded string.", "NotUtf8Source"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.debug_text(), c.debug);
  }
}

TEST(ShaderFromString, ParsesOrNamesTheFault) {
  auto shader = Shader::from_string(test::EXAMPLE_TEXT);
  ASSERT_TRUE(shader.is_ok()) << shader.error().text();
  EXPECT_EQ(shader->definition.name, "ExampleShader");
  ASSERT_EQ(shader->definition.passes.size(), 1u);
  EXPECT_EQ(shader->definition.resources.size(), 2u);
  EXPECT_EQ(shader->cache_index->load(), SHADER_CACHE_INDEX_UNASSIGNED);

  // Strict about encoding, even where the parser would skip the byte.
  const std::string damaged = damaged_example();
  // Handing over bytes instead of text brings in the encoding check, and its failure is reported
  // as NotUtf8 rather than as a parse error.
  const Bytes damaged_bytes = bytes_of(damaged);
  auto refused = Shader::from_string(std::span<const uint8_t>(damaged_bytes));
  ASSERT_TRUE(refused.is_err());
  EXPECT_EQ(refused.error(), ShaderError::not_utf8());

  // Three ways to fail: no text at all, a record that is opened but not closed, and a name of the
  // wrong type. The stored parse error has to equal the parser's own for the same text, so
  // from_string must pass it on unchanged.
  for (std::string_view text : {""sv, "("sv, "(name: 5)"sv}) {
    auto bad = Shader::from_string(text);
    ASSERT_TRUE(bad.is_err()) << text;
    EXPECT_EQ(bad.error().kind, ShaderError::Kind::ParseError) << text;
    EXPECT_EQ(bad.error().parse_error, parse_shader_definition(text).error()) << text;
  }
}

TEST(ShaderCacheIndex, CopiesShareTheCellNewShadersGetTheirOwn) {
  Shader a = Shader::from_string(test::EXAMPLE_TEXT).value();
  Shader copy = a;
  // There are now three owners of one cell: the original, the plain copy and the boxed clone. The
  // 42 stored through the original has to be read through the other two.
  auto boxed = a.try_clone_box();
  a.cache_index->store(42);
  EXPECT_EQ(copy.cache_index->load(), 42u);
  // The box is typed as the base class. The downcast is valid because the object cloned was a
  // Shader.
  EXPECT_EQ(static_cast<Shader&>(*boxed).cache_index->load(), 42u);
  EXPECT_EQ(copy.definition, a.definition);

  // The definition is copied, not shared.
  copy.definition.name = "Other";
  EXPECT_EQ(a.definition.name, "ExampleShader");

  Shader fresh = Shader::from_string(test::EXAMPLE_TEXT).value();
  // This compares the pointers, not the numbers behind them. Two separate cells can hold the same
  // number, so comparing values would prove nothing.
  EXPECT_NE(fresh.cache_index, a.cache_index);
  EXPECT_EQ(fresh.cache_index->load(), UINT64_MAX);
  EXPECT_EQ(Shader().cache_index->load(), UINT64_MAX);
  // Both temporaries live until the end of the full expression, so the second cell cannot reuse
  // the address of a first one already freed.
  EXPECT_NE(Shader().cache_index, Shader().cache_index);
}

TEST(ShaderDefault, IsAnEmptyPlaceholder) {
  Shader s;
  EXPECT_EQ(s.definition, ShaderDefinition{});
  EXPECT_EQ(s.type_uuid().to_string(), "f1346417-b726-492a-b80f-c02096c6c019");
  EXPECT_TRUE(s.can_be_saved());
  // A default resource handle already holds a default shader, so data_ref() can be used on it
  // without any load.
  EXPECT_EQ(ShaderResource().data_ref()->definition, ShaderDefinition{});
}

class ShaderLoaderTest : public ::testing::Test {
 protected:
  // Runs the loader's task to its end on the calling thread, so tests can treat loading as a plain
  // call. The path is looked up in the in-memory store, where a test must have put it first unless
  // it wants the missing-file error.
  Result<std::unique_ptr<ResourceData>, LoadError> load(const std::string& path) {
    return block_on(loader.load(path, io));
  }
  // A cast to a reference throws std::bad_cast when the data is not a Shader, which fails the
  // test. The reference is valid only as long as the caller keeps the owning pointer.
  static const Shader& shader_of(const std::unique_ptr<ResourceData>& data) {
    return dynamic_cast<const Shader&>(*data);
  }

  std::shared_ptr<test::MemoryIo> io = std::make_shared<test::MemoryIo>();
  ShaderLoader loader;
};

TEST_F(ShaderLoaderTest, LoadsAndRepairsTheEncoding) {
  io->put("data/example.shader", test::EXAMPLE_TEXT);
  auto loaded = load("data/example.shader");
  ASSERT_TRUE(loaded.is_ok()) << loaded.error().display_text();
  const Shader& shader = shader_of(*loaded);
  EXPECT_EQ(shader.definition, parse_shader_definition(test::EXAMPLE_TEXT).value());
  EXPECT_EQ(shader.cache_index->load(), SHADER_CACHE_INDEX_UNASSIGNED);

  // The bytes Shader::from_string refuses load, repaired with U+FFFD.
  io->put("data/damaged.shader", damaged_example());
  auto damaged = load("data/damaged.shader");
  ASSERT_TRUE(damaged.is_ok()) << damaged.error().display_text();
  // EF BF BD is U+FFFD in UTF-8. The single byte C3 turns into one replacement character and the S
  // behind it is kept.
  EXPECT_EQ(shader_of(*damaged).definition.name, "Example\xEF\xBF\xBDShader");
  // The comment line moves the sources one line down and changes nothing else.
  ASSERT_EQ(shader_of(*damaged).definition.passes.size(), 1u);
  const RenderPassDefinition& pass = shader_of(*damaged).definition.passes[0];
  EXPECT_EQ(pass.vertex_shader, shader.definition.passes[0].vertex_shader);
  // The text gives 0 for both line fields, so a shift by one can only come from the parser, which
  // takes the line from where the source stands and not from the stored number.
  EXPECT_EQ(pass.vertex_shader_line, shader.definition.passes[0].vertex_shader_line + 1);
  EXPECT_EQ(pass.fragment_shader_line, shader.definition.passes[0].fragment_shader_line + 1);
  EXPECT_EQ(shader_of(*damaged).definition.resources, shader.definition.resources);
}

TEST_F(ShaderLoaderTest, FailuresCarryTheShaderErrorText) {
  io->put("data/empty.shader", "");
  io->put("data/locked.shader", test::EXAMPLE_TEXT);
  // The file exists in the store, but reading it is made to fail. This separates a refused read
  // from a path that was not put there at all.
  io->read_failures.insert("data/locked.shader");

  auto empty = load("data/empty.shader");
  ASSERT_TRUE(empty.is_err());
  // The expected text is built from the parser's own error, so a change in the parser's wording or
  // position does not break this test. The check of the fixed prefix below still pins the part
  // that belongs to the shader error.
  const std::string expected_parse =
      ShaderError::parse(parse_shader_definition("").error()).text();
  EXPECT_EQ(empty.error().display_text(), expected_parse);
  // rfind with position 0 can match only at the start of the string, so this is a starts-with
  // test.
  EXPECT_EQ(empty.error().display_text().rfind("A parsing error has occurred ", 0), 0u);
  // The load error holds the shader error as an optional value, which is where the Some(...)
  // around it comes from.
  EXPECT_EQ(empty.error().debug_text(),
            "LoadError(Some(ParseError(" + parse_shader_definition("").error().debug_string() + ")))");

  auto missing = load("data/missing.shader");
  ASSERT_TRUE(missing.is_err());
  EXPECT_EQ(missing.error().display_text(),
            "A file load error has occurred Io(\"No such file or directory (os error 2)\")");

  auto locked = load("data/locked.shader");
  ASSERT_TRUE(locked.is_err());
  EXPECT_EQ(locked.error().display_text(),
            "A file load error has occurred Io(\"Permission denied (os error 13)\")");
}

TEST_F(ShaderLoaderTest, ExtensionsAndConversion) {
  // Matching ignores case and takes the extension without its dot.
  for (std::string_view e : {"shader", "SHADER", "Shader", "sHaDeR"}) {
    EXPECT_TRUE(loader.supports_extension(e)) << e;
    EXPECT_FALSE(loader.is_native_extension(e)) << e;
  }
  // The whole extension has to match: one letter more, one letter less and the empty string are
  // all refused.
  for (std::string_view e : {"shaders", "shade", "", "glsl"}) EXPECT_FALSE(loader.supports_extension(e)) << e;
  EXPECT_EQ(loader.extensions(), std::vector<std::string_view>{"shader"});
  EXPECT_EQ(loader.data_type_uuid(), Shader::TYPE_UUID);
  // Shaders have no import options: there is no default set, and looking for settings beside a
  // file gives null instead of an error.
  EXPECT_EQ(loader.default_import_options(), nullptr);
  EXPECT_EQ(block_on(loader.try_load_import_settings("data/a.shader", io)), nullptr);

  // Not a native format: converting copies the bytes, even ones no parser would accept.
  const std::string original = damaged_example() + "\r\n\x01";
  io->put("data/a.SHADER", original);
  // The content holds invalid UTF-8, a CR LF and a control byte, so decoding, repairing or
  // line-end translation on the way would change it and fail the comparison.
  auto converted = block_on(loader.convert("data/a.SHADER", "out/a.SHADER", io));
  ASSERT_TRUE(converted.is_ok());
  EXPECT_EQ(io->get("out/a.SHADER"), original);
}

TEST_F(ShaderLoaderTest, LoadsThroughTheResourceManager) {
  ResourceManager manager(io, std::make_shared<TaskPool>(1));
  // The loader is registered before the first request. The lock is a temporary that ends with this
  // statement, so it is not held while the manager loads.
  set_loader(*lock_with_timeout(*manager.state()->loaders), std::make_unique<ShaderLoader>());
  io->put("data/example.shader", test::EXAMPLE_TEXT);
  io->put("data/broken.shader", "(name: ");
  manager.load_registry();

  auto ok = test::wait(*manager.request_untyped("data/example.shader"));
  ASSERT_TRUE(ok.is_ok()) << ok.error().display_text();
  // The request yields an untyped handle, and wrapping it gives typed access to the shader's
  // definition.
  ShaderResource resource(*ok);
  EXPECT_EQ(resource.data_ref()->definition.name, "ExampleShader");

  auto failed = test::wait(*manager.request_untyped("data/broken.shader"));
  ASSERT_TRUE(failed.is_err());
  // The loader's message has to reach the requester through the manager with its beginning intact.
  EXPECT_EQ(failed.error().display_text().rfind("A parsing error has occurred ", 0), 0u);
}

// ---------------------------------------------------------------------------------------------
// Saving and visiting.

class ShaderSaveTest : public ::testing::Test {
 protected:
  test::ScratchFolder folder;
};

TEST_F(ShaderSaveTest, WritesThePrettyTextThatLoadsBack) {
  Shader shader(two_pass_definition());
  ASSERT_TRUE(shader.save("saved.shader").is_ok());
  // Binary mode matters because the writer ends lines with CR LF. Text mode may translate line
  // ends on some platforms, and the comparison with the writer's output would then fail.
  std::ifstream in("saved.shader", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), write_shader_definition(shader.definition).value());

  auto back = Shader::from_string(text.str());
  ASSERT_TRUE(back.is_ok()) << back.error().text();
  // The parts are compared one by one instead of the whole definition, because reading sets the
  // line fields from the layout of the saved text. The 12 and 40 of the second pass are not
  // expected back.
  EXPECT_EQ(back->definition.name, shader.definition.name);
  EXPECT_EQ(back->definition.resources, shader.definition.resources);
  EXPECT_EQ(back->definition.disabled_passes, shader.definition.disabled_passes);
  ASSERT_EQ(back->definition.passes.size(), 2u);
  EXPECT_EQ(back->definition.passes[1].draw_parameters, test::full_draw_parameters());
  EXPECT_EQ(back->definition.passes[1].fragment_shader, shader.definition.passes[1].fragment_shader);

  // A folder that does not exist is an error, not a stop.
  auto refused = shader.save("no/such/folder/saved.shader");
  EXPECT_TRUE(refused.is_err());
}

// Gives back a visitor ready for reading that holds what the shader wrote. Both forms go through
// the same load_from_bytes, which is not told the form and has to recognise it from the bytes. The
// shader is not const because the same visit method also reads into it.
Visitor written(Shader& shader, bool text_form) {
  Visitor writer;
  EXPECT_TRUE(shader.visit("Shader", writer).is_ok());
  if (text_form) {
    std::string text = save_ascii_to_string(writer);
    return load_from_bytes(bytes_of(text)).value();
  }
  return load_from_bytes(save_binary_to_vec(writer).value()).value();
}

TEST(ShaderVisit, RoundTripsTheDefinitionButNotTheCacheIndex) {
  for (bool text_form : {false, true}) {
    Shader source(two_pass_definition());
    source.cache_index->store(7);
    Visitor reader = written(source, text_form);

    // The target starts with one pass and two resources of its own, so equality afterwards shows
    // that reading replaces the lists instead of adding to them.
    Shader target = Shader::from_string(test::EXAMPLE_TEXT).value();
    target.cache_index->store(99);
    ASSERT_TRUE(target.visit("Shader", reader).is_ok());
    EXPECT_EQ(target.definition, source.definition) << text_form;
    // Three outcomes can be told apart here: 7 would mean the index was stored, UINT64_MAX that
    // reading reset it, and 99 that it was left alone.
    EXPECT_EQ(target.cache_index->load(), 99u);
  }
}

TEST(ShaderVisit, LayoutOfTheStoredTree) {
  Shader shader(two_pass_definition());
  // With no passes left, the list must still be written, as a region with Length 0 and no items.
  shader.definition.passes.clear();
  Visitor writer;
  ASSERT_TRUE(shader.visit("Shader", writer).is_ok());
  const std::string text = save_ascii_to_string(writer);
  EXPECT_EQ(text.find("CacheIndex"), std::string::npos);

  Visitor reader = load_from_bytes(bytes_of(text)).value();
  // The returned value keeps the region entered until it goes out of scope. These two stay for the
  // rest of the test, while the blocks below each leave their list again so that the next one is
  // looked up from Definition.
  auto shader_region = reader.enter_region("Shader").value();
  auto definition = reader.enter_region("Definition").value();
  std::string name;
  ASSERT_TRUE(visit(name, "Name", reader).is_ok());
  EXPECT_EQ(name, "ExampleShader");
  {
    auto passes = reader.enter_region("Passes").value();
    EXPECT_EQ(reader.find_field_of("Length", FieldTag::U32).value()->as_scalar<uint32_t>(), 0u);
    EXPECT_FALSE(reader.has_region("Item0"));
  }
  {
    auto resources = reader.enter_region("Resources").value();
    EXPECT_EQ(reader.find_field_of("Length", FieldTag::U32).value()->as_scalar<uint32_t>(), 2u);
    // Item1 is the second resource, since items count from 0. Each resource is a region of its
    // own, with its kind as a region inside it.
    auto item = reader.enter_region("Item1").value();
    EXPECT_TRUE(reader.find_field_of("Name", FieldTag::String).is_ok());
    EXPECT_TRUE(reader.has_region("Kind"));
    EXPECT_TRUE(reader.find_field("Binding").is_ok());
  }
  {
    auto disabled = reader.enter_region("DisabledPasses").value();
    EXPECT_EQ(reader.find_field_of("Length", FieldTag::U32).value()->as_scalar<uint32_t>(), 2u);
    // Names in this list are plain string fields called Item0, Item1 and so on, unlike the
    // resources, whose items are regions.
    EXPECT_EQ(reader.find_field_of("Item0", FieldTag::String).value()->text(), "GBuffer");
    EXPECT_EQ(reader.find_field_of("Item1", FieldTag::String).value()->text(), "PointShadow");
  }
}

TEST(ShaderVisit, PassRegionLayout) {
  Shader shader(two_pass_definition());
  Visitor writer;
  ASSERT_TRUE(shader.visit("Shader", writer).is_ok());
  Visitor reader = load_from_bytes(save_binary_to_vec(writer).value()).value();
  auto s = reader.enter_region("Shader").value();
  auto d = reader.enter_region("Definition").value();
  auto passes = reader.enter_region("Passes").value();
  auto pass = reader.enter_region("Item1").value();
  // Only the pass's direct fields appear here, in the order they were written. The draw parameters
  // and the shader source are reached as regions, so they are absent from this list.
  const std::vector<VisitorField>& fields = reader.current_node().fields;
  std::vector<std::string> names;
  for (const VisitorField& f : fields) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "VertexShaderLine", "FragmentShaderLine"}));
  EXPECT_EQ(reader.find_field_of("VertexShaderLine", FieldTag::I64).value()->as_scalar<int64_t>(), 12);
  EXPECT_EQ(reader.find_field_of("FragmentShaderLine", FieldTag::I64).value()->as_scalar<int64_t>(), 40);
  EXPECT_TRUE(reader.has_region("DrawParameters"));
  auto fragment = reader.enter_region("FragmentShader").value();
  // The source code sits in a field named "0" inside the shader's region, not in the region of the
  // pass.
  EXPECT_EQ(reader.find_field_of("0", FieldTag::String).value()->text(), "void main() {}");
}

// A damaged definition must fail the shader's visit: success would hand a half-read
// definition on as if it were whole.
TEST(ShaderVisit, ErrorsInsideTheDefinitionArePassedOn) {
  // Builds a stored shader by hand: it opens the two outer regions, lets fill write the content
  // and returns a reader over the result. The inner block closes both regions before the tree is
  // turned into bytes.
  auto stored = [](auto&& fill) {
    Visitor writer;
    {
      auto s = writer.enter_region("Shader").value();
      auto d = writer.enter_region("Definition").value();
      fill(writer);
    }
    return load_from_bytes(save_binary_to_vec(writer).value()).value();
  };
  std::string name = "Damaged";
  uint32_t length = 3;
  std::vector<Visitor> damaged;
  damaged.push_back(stored([&](Visitor& w) { (void)visit(name, "Name", w); }));  // no lists at all
  damaged.push_back(stored([&](Visitor& w) {
    (void)visit(name, "Name", w);
    auto passes = w.enter_region("Passes").value();
    (void)visit(length, "Length", w);  // three passes promised, none stored
  }));
  damaged.push_back(stored([&](Visitor& w) {
    // Visiting a number under "Name" stores a field with the right name but a number's tag, where
    // reading expects a string.
    uint32_t not_text = 5;
    (void)visit(not_text, "Name", w);  // a name of the wrong kind
  }));
  for (Visitor& reader : damaged) {
    Shader shader;
    EXPECT_TRUE(shader.visit("Shader", reader).is_err());
  }

  // No region of the shader's own: an error as well.
  Visitor empty = load_from_bytes(save_binary_to_vec(Visitor()).value()).value();
  Shader shader;
  EXPECT_TRUE(shader.visit("Shader", empty).is_err());
}

// An embedded shader, as a default material holds one, travels inside the file; the stored
// definition comes back, and a damaged one fails the handle instead of passing as valid.
TEST(ShaderVisit, EmbeddedShaderResourceInsideAFile) {
  auto io = std::make_shared<test::MemoryIo>();
  auto manager = std::make_shared<ResourceManager>(io, std::make_shared<TaskPool>(1));
  add_constructor<Shader>(*manager->state()->constructors);

  ShaderResource embedded(UntypedResource::new_embedded(std::make_unique<Shader>(two_pass_definition())));
  Visitor writer;
  ASSERT_TRUE(embedded.visit("Shader", writer).is_ok());
  std::string text = save_ascii_to_string(writer);

  Visitor reader = load_from_bytes(bytes_of(text)).value();
  // Only the reading side is given the manager, whose constructor list was given Shader above; the
  // write before it worked without one.
  reader.blackboard_insert(manager);
  ShaderResource back;
  ASSERT_TRUE(back.visit("Shader", reader).is_ok());
  EXPECT_EQ(back.data_ref()->definition, two_pass_definition());

  // The second pass's fragment source renamed away: the file no longer holds it.
  const std::string key = "FragmentShader";
  // Each pass has this key, and it also begins "FragmentShaderLine". Searching from the end is
  // what picks the second pass's source.
  const size_t at = text.rfind(key);
  ASSERT_NE(at, std::string::npos);
  // The replacement has the same 14 characters as the key, so nothing else in the text moves and
  // the name is the sole difference.
  text.replace(at, key.size(), "FragmentShadeX");
  Visitor damaged = load_from_bytes(bytes_of(text)).value();
  damaged.blackboard_insert(manager);
  ShaderResource lost;
  EXPECT_TRUE(lost.visit("Shader", damaged).is_err());
}

}  // namespace
}  // namespace tesmo
