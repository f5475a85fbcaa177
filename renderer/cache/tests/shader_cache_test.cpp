/*
 * Checks how a shader definition becomes a set of programs, one for each pass name, and how the
 * cache keeps, ages, drops and refuses such sets. The rest concerns program variants made by
 * rewriting a stage's text: a test or search taken out, or switches, texture samples and instance
 * data replaced. The rewriting functions are tested alone on small texts, and several of them
 * answer nullopt where a rewrite could change the picture. Fixture tests then load the built-in
 * shaders and look at which variants their passes got, and at those made on first request and kept
 * with the pass.
 */
#include "renderer/cache/shader_cache.hpp"

#include <gmock/gmock.h>

#include <fmt/format.h>

#include "material/builtin/builtin_shaders.hpp"
#include "renderer/testing/fake_server.hpp"

namespace tesmo {
namespace {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

class ShaderCacheTest : public test::FakeServerTest {
 protected:
  // Gives null for a shader that is not loaded or did not build, so tests check the pointer before
  // using it.
  const ProgramSet* get(const ShaderResource& shader) { return cache.get(server(), shader); }
  // Lists the names in the order of the container, which is why the caller compares them without
  // regard to order.
  static std::vector<std::string> pass_names(const ProgramSet& set) {
    std::vector<std::string> out;
    for (const auto& [name, pass] : set.passes) out.push_back(name.text());
    return out;
  }

  ShaderCache cache;
};

TEST_F(ShaderCacheTest, EveryPassBecomesAProgramNamedAfterDefinitionAndPass) {
  ShaderResource shader = test::shader_from_text(test::definition_text(
      "A", {"GBuffer", "Forward", "DirectionalShadow"},
      R"((name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
         (name: "tesmo_instanceData", kind: PropertyGroup([]), binding: 0),
         (name: "properties", kind: PropertyGroup([(name: "x", kind: Float(value: 1.0))]), binding: 1))"));
  const ProgramSet* set = get(shader);
  ASSERT_NE(set, nullptr);
  EXPECT_THAT(pass_names(*set), UnorderedElementsAre("GBuffer", "Forward", "DirectionalShadow"));
  // A program is named after the definition and the pass, joined by an underscore: "A" and
  // "GBuffer" give A_GBuffer.
  for (const char* program : {"A_GBuffer", "A_Forward", "A_DirectionalShadow"})
    EXPECT_EQ(log.count(fmt::format("Shader {} linked successfully!", program)), 1u) << program;
  ASSERT_EQ(set->resources.size(), 3u);
  ASSERT_EQ(set->resource_info.size(), 3u);
  EXPECT_EQ(set->resource_info[1].engine, EngineResource::InstanceData);
  // The definition declares this group with no properties at all, yet five names come back: for an
  // engine block the declared list is not what counts.
  EXPECT_EQ(set->resource_info[1].property_names.size(), 5u);  // the renderer's fixed list
  EXPECT_EQ(set->resource_info[2].engine, EngineResource::None);
  // The names come with their hashes, the key by which values are matched to properties at a draw.
  EXPECT_EQ(set->resource_info[2].property_names[0].hash(), ImmutableString("x").hash());
  EXPECT_NE(set->find_pass(ImmutableString("Forward")), nullptr);
  EXPECT_EQ(set->find_pass(ImmutableString("SpotShadow")), nullptr);

  fake.clear_calls();
  // The same pointer comes back and the server is not called, so a repeated lookup costs no GL
  // work.
  EXPECT_EQ(get(shader), set);
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(ShaderCacheTest, ALaterPassOfTheSameNameReplacesTheEarlier) {
  ShaderResource shader = test::shader_from_text(test::definition_text("Twice", {"Forward", "Forward"}));
  const ProgramSet* set = get(shader);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->passes.size(), 1u);
  // Both passes are built, and the first program is deleted when the second takes its name: two
  // creations, one deletion, one pass left.
  EXPECT_EQ(calls("glCreateProgram"), 2u);
  EXPECT_EQ(calls("glDeleteProgram"), 1u);
}

TEST_F(ShaderCacheTest, AFailingShaderIsLoggedOnceAndStaysFailedUntilRemoved) {
  ShaderResource shader = test::shader_from_text(test::definition_text("Broken", {"GBuffer", "Forward"}));
  fake.compile_ok = false;
  fake.compile_log = "0:3(1): error: syntax error";
  // The first get fails and the failure is kept; the other four return null without another
  // attempt, as the single log line and single compile below show.
  for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(get(shader), nullptr);
  EXPECT_EQ(log.count("[ERROR]: Custom error: Failed to create Broken_GBuffer shader' GPU program. Reason: "
                      "Compilation of \"Broken_GBuffer_VertexShader\" shader has failed: "),
            1u);
  // One compile in all: the vertex stage of the first pass fails, and neither its fragment stage
  // nor the pass Forward is tried.
  EXPECT_EQ(calls("glCompileShader"), 1u);

  fake.compile_ok = true;
  cache.remove(shader);  // what a reload does
  const ProgramSet* set = get(shader);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->passes.size(), 2u);
}

TEST_F(ShaderCacheTest, ReloadAndAgeingCompileAgain) {
  ShaderResource shader = test::shader_from_text(test::definition_text("S", {"Forward"}));
  // A copy of the program pointer, not just its address: while it is held, a new program cannot be
  // given the same address and pass for the old one.
  const auto first = get(shader)->passes.begin()->second.program;
  cache.remove(shader);
  // Removal also resets the index stored in the shader's own data, so the next get finds no entry
  // and builds anew.
  EXPECT_EQ(shader.data_ref()->cache_index->load(), CACHE_INDEX_UNASSIGNED);
  const auto second = get(shader)->passes.begin()->second.program;
  EXPECT_NE(first, second);

  // A get restarts the entry's time. The two steps of 59 add up to 118, yet the program survives,
  // since a get stands between them.
  cache.update(59.0f);
  get(shader);
  cache.update(59.0f);
  EXPECT_EQ(get(shader)->passes.begin()->second.program, second);
  // The get just above has restarted the time, so this single step of 60 is what ends the entry;
  // 59 was not enough.
  cache.update(60.0f);
  EXPECT_EQ(shader.data_ref()->cache_index->load(), CACHE_INDEX_UNASSIGNED);
  EXPECT_NE(get(shader)->passes.begin()->second.program, second);
}

TEST_F(ShaderCacheTest, ShadersNotLoadedGiveNothingSilently) {
  // The resource has neither data nor an error yet. Unlike a shader that fails to build, it leaves
  // no line in the log, and removing it does nothing.
  ShaderResource pending(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External));
  EXPECT_EQ(get(pending), nullptr);
  cache.remove(pending);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(ShaderCacheTest, FromSourceGivesTheReadersMessageForABadText) {
  // The text breaks off inside the list of passes, so reading fails before the server is asked for
  // anything.
  auto set = ProgramSet::from_source(server(), "(name: \"X\", passes: [");
  ASSERT_TRUE(set.is_err());
  EXPECT_THAT(set.error().message(), HasSubstr("Custom error: A parsing error has occurred "));
  EXPECT_TRUE(fake.calls().empty());
  auto good = ProgramSet::from_source(server(), test::definition_text("Good", {"Primary"}));
  ASSERT_TRUE(good.is_ok());
  EXPECT_EQ(good->passes.size(), 1u);
}

TEST_F(ShaderCacheTest, ShadersBeyondTheBindingCapacitiesAreRefused) {
  std::string many;
  // Names t0 to t32 make 33 textures, one more than a draw can bind.
  for (int i = 0; i < 33; ++i)
    many += fmt::format("(name: \"t{}\", kind: Texture(kind: Sampler2D, fallback: White), binding: {}),", i, i);
  struct Case {
    std::string resources;
    std::string message;
  };
  // The second limit is passed by one element: a 4x4 float matrix takes 64 bytes, so 257 take
  // 16448, while 256 would fill the 16384 exactly.
  const Case cases[] = {
      {many, "Custom error: Shader Big declares 33 resources, more than the 32 a draw can bind!"},
      {R"((name: "properties", kind: PropertyGroup([(name: "m", kind: Matrix4Array(value: [], max_len: 257))]), binding: 0))",
       "Custom error: Property group properties of shader Big takes 16448 bytes, more than the 16384 a uniform "
       "block can hold!"},
  };
  for (const Case& c : cases) {
    ShaderResource shader = test::shader_from_text(test::definition_text("Big", {"Forward"}, c.resources));
    // Called directly rather than through the cache, whose get would give a null pointer in place
    // of the error with its message.
    auto set = ShaderCache::create_program_set(server(), shader.data_ref().get());
    ASSERT_TRUE(set.is_err());
    EXPECT_EQ(set.error().message(), c.message);
  }
  // Both shaders were refused before a program was created, so there is nothing to clean up.
  EXPECT_EQ(calls("glCreateProgram"), 0u);
  // The largest the renderer's own blocks take still fits.
  ShaderResource bones = test::shader_from_text(test::definition_text(
      "Bones", {"Forward"}, R"((name: "tesmo_boneMatrices", kind: PropertyGroup([]), binding: 0))"));
  EXPECT_TRUE(ShaderCache::create_program_set(server(), bones.data_ref().get()).is_ok());
}

// Only the one statement goes, and only where nothing else in the stage could still depend on the
// texture or drop a fragment.
TEST(AlphaTestRemoval, TakesOutTheOneTestAndRefusesWhatItCannotTellApart) {
  // The variable shares its name with gtest's macro. A function-like macro expands only before an
  // opening parenthesis, so std::string(TEST) means the variable, while TEST( would not.
  constexpr std::string_view TEST = "if (texture(diffuseTexture, texCoord).a < 0.2)\n    {\n        discard;\n    }";
  struct Case {
    std::string fragment;
    std::optional<std::string> expected;
  };
  // Removal takes the statement alone: the indentation before it and the line break after it stay,
  // which is why the first expected text has a line of four blanks.
  const std::string body = "in vec2 texCoord;\nvoid main()\n{\n    " + std::string(TEST) + "\n}\n";
  const Case cases[] = {
      {body, "in vec2 texCoord;\nvoid main()\n{\n    \n}\n"},
      {"void main(){if(texture(diffuseTexture,texCoord).a<0.2){discard;}depth=length(p);}",
       "void main(){depth=length(p);}"},
      // Another discard, another read of the texture, the test twice, a different cut-off.
      {"void main(){" + std::string(TEST) + "if (x) discard;}", std::nullopt},
      {"void main(){" + std::string(TEST) + "c = texture(diffuseTexture, uv);}", std::nullopt},
      {"void main(){" + std::string(TEST) + std::string(TEST) + "}", std::nullopt},
      {"void main(){if (texture(diffuseTexture, texCoord).a < 0.5) { discard; }}", std::nullopt},
      // The test inside a condition of its own, or commented out, or under the preprocessor.
      {"void main(){if (y) " + std::string(TEST) + "}", std::nullopt},
      {"void main(){// " + std::string(TEST) + "\n}", std::nullopt},
      {"void main(){\n#ifdef A\n" + std::string(TEST) + "\n#endif\n}", std::nullopt},
      // A longer name holding the texture's is another texture.
      {"void main(){" + std::string(TEST) + "c = texture(diffuseTextureB, uv);}",
       "void main(){c = texture(diffuseTextureB, uv);}"},
      {"void main(){if (texture(diffuseTextureB, texCoord).a < 0.2) { discard; }}", std::nullopt},
  };
  // The texture's name is a parameter, and nullopt stands for a refusal, which is distinct from a
  // text returned unchanged.
  for (const Case& c : cases) EXPECT_EQ(without_alpha_test(c.fragment, "diffuseTexture"), c.expected) << c.fragment;
}

TEST_F(ShaderCacheTest, BuiltInShadowAndGBufferPassesGetAProgramWithoutTheirAlphaTest) {
  struct Case {
    // `shadows` and `gbuffer` tell whether the passes of that sort are expected to have a program
    // without the alpha test.
    const BuiltInResource* builtin;
    bool shadows, gbuffer;
  };
  const Case shaders[] = {
      {&builtin_standard_shader(), true, true},
      {&builtin_standard_two_sides_shader(), true, true},
      {&builtin_gltf_shader(), true, true},
      {&builtin_terrain_shader(), false, false},  // its hole mask discards too
  };
  for (const Case& c : shaders) {
    const ProgramSet* set = get(ShaderResource(c.builtin->resource));
    ASSERT_NE(set, nullptr);
    for (const auto& [name, pass] : set->passes) {
      SCOPED_TRACE(c.builtin->id + " " + name.text());
      const bool shadow = name.view().ends_with("Shadow");
      const bool gbuffer = name.view() == "GBuffer";
      // A pass is judged by its name: those ending in "Shadow" follow `shadows`, the one named
      // "GBuffer" follows `gbuffer`, and any other must have no such program.
      EXPECT_EQ(pass.untested_program != nullptr, (c.shadows && shadow) || (c.gbuffer && gbuffer));
      // Both variants at once where the pass has both.
      EXPECT_EQ(pass.flat_untested_program != nullptr, pass.untested_program && pass.flat_program);
      // The fields checked below describe the test that was removed, so they are looked at only
      // where one was.
      if (!pass.untested_program) continue;
      // The pass stores an index into the set's resources, not a name; it leads to the texture
      // whose alpha was tested.
      EXPECT_EQ(set->resources[pass.alpha_tested_resource].name, "diffuseTexture");
      // The cut-offs are those of the two statements that the removal functions look for: 0.5 on
      // the diffuse product in the G-buffer, 0.2 on the texture's own alpha in the shadow passes.
      EXPECT_EQ(pass.alpha_cutoff, gbuffer ? 0.5f : 0.2f);
      // The G-buffer tests the texture's alpha times that of the diffuse colour, so the texture
      // alone does not decide whether a fragment passes there.
      EXPECT_EQ(pass.alpha_times_diffuse_color, gbuffer);
      EXPECT_NE(pass.untested_program, pass.program);
    }
  }
}

// The G-buffer's test goes only where it stands right after the product it tests, as the one
// discard outside comments.
TEST(DiffuseAlphaTestRemoval, TakesOutTheOneTestOfTheDiffuseProduct) {
  constexpr std::string_view PRODUCT = "outColor = properties.diffuseColor * texture(diffuseTexture, tc);\n";
  constexpr std::string_view TEST = "if (outColor.a < 0.5)\n{\n    discard;\n}\n";
  // The statement after the test sets alpha to 1, so the tested value is not read again further
  // down.
  const std::string plain = std::string(PRODUCT) + std::string(TEST) + "outColor.a = 1.0;";
  struct Case {
    std::string fragment;
    std::optional<std::string> expected;
  };
  // In the first case the product ends with a line break and the one after the test's closing
  // brace stays, which leaves an empty line between the two statements. A directive anywhere in
  // the text is enough for a refusal, even one that does not touch the test.
  const Case cases[] = {
      {plain, std::string(PRODUCT) + "\noutColor.a = 1.0;"},
      {"// a note\n" + plain, "// a note\n" + std::string(PRODUCT) + "\noutColor.a = 1.0;"},
      // Another statement between the product and the test.
      {std::string(PRODUCT) + "outColor.a *= 2.0;\n" + std::string(TEST), std::nullopt},
      // Another product.
      {"outColor = texture(diffuseTexture, tc);\n" + std::string(TEST), std::nullopt},
      {"outColor = properties.diffuseColor * texture(diffuseTexture, tc + o);\n" + std::string(TEST), std::nullopt},
      // A second discard, or the test only in a comment.
      {plain + "\nif (x) { discard; }", std::nullopt},
      {std::string(PRODUCT) + "// " + std::string(PRODUCT) + "/* if (outColor.a < 0.5) { discard; } */", std::nullopt},
      {"#define A\n" + plain, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(without_diffuse_alpha_test(c.fragment), c.expected) << c.fragment;
}

// The search goes only where the statement leaves the coordinates as they were over a flat map.
TEST(ParallaxSearchRemoval, SwitchesOffTheOneSearchThatKeepsItsCoordinates) {
  constexpr std::string_view SEARCH =
      "tc = S_ComputeParallaxTextureCoordinates(heightTexture, eye, tc, properties.parallaxCenter, "
      "properties.parallaxScale);";
  // The search starts from tc and writes tc. With the branch off tc keeps its value, which is what
  // the search would give over a flat height map.
  const std::string in_place = "if (tesmo_graphicsSettings.usePOM)\n{\n    vec3 eye = normalize(e);\n    " +
                               std::string(SEARCH) + "\n}\nc = texture(d, tc);";
  // Here the search starts from `scaled`, and the else branch assigns `scaled` to the same
  // variable, so switching the condition off again gives the coordinates that the search started
  // from.
  const std::string with_else =
      "if (tesmo_graphicsSettings.usePOM) { vec3 toFragment = normalize(p - q); vec3 eye = normalize(m * toFragment); "
      "tc = S_ComputeParallaxTextureCoordinates(heightTexture, eye, scaled, properties.parallaxCenter, "
      "properties.parallaxScale); } else { tc = scaled; }";
  struct Case {
    std::string fragment;
    std::optional<std::string> expected;
  };
  // Builds the expected text: the first read of the setting, 29 characters long, becomes "false"
  // and the branch itself stays in place. The text must hold the setting, or replace throws for a
  // position past the end.
  auto off = [](std::string text) {
    text.replace(text.find("tesmo_graphicsSettings.usePOM"), 29, "false");
    return text;
  };
  // In the refused case with uv, the search starts from tc but writes another variable and has no
  // else: with the branch off, uv would keep an older value instead of taking that of tc.
  const Case cases[] = {
      {in_place, off(in_place)},
      {with_else, off(with_else)},
      // The else gives other coordinates, or the search starts from others than it writes.
      {"if (tesmo_graphicsSettings.usePOM) { " + std::string(SEARCH) + " } else { tc = other; }", std::nullopt},
      {"if (tesmo_graphicsSettings.usePOM) { uv = S_ComputeParallaxTextureCoordinates(heightTexture, eye, tc, "
       "properties.parallaxCenter, properties.parallaxScale); }",
       std::nullopt},
      // Something else done under the setting, the setting read again, another height map.
      {"if (tesmo_graphicsSettings.usePOM) { " + std::string(SEARCH) + " k = 2.0; }", std::nullopt},
      {in_place + "if (tesmo_graphicsSettings.usePOM) k = 2.0;", std::nullopt},
      {"if (tesmo_graphicsSettings.usePOM) { tc = S_ComputeParallaxTextureCoordinates(bumpTexture, eye, tc, "
       "properties.parallaxCenter, properties.parallaxScale); }",
       std::nullopt},
      {"c = texture(d, tc);", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(without_parallax_search(c.fragment), c.expected) << c.fragment;
}

TEST_F(ShaderCacheTest, BuiltInGBufferPassesGetAProgramWithoutTheParallaxSearch) {
  // The terrain shader belongs here although it has no program without an alpha test: the two
  // removals are decided separately.
  for (const BuiltInResource* builtin : {&builtin_standard_shader(), &builtin_standard_two_sides_shader(),
                                         &builtin_gltf_shader(), &builtin_terrain_shader()}) {
    const ProgramSet* set = get(ShaderResource(builtin->resource));
    ASSERT_NE(set, nullptr);
    for (const auto& [name, pass] : set->passes) {
      SCOPED_TRACE(builtin->id + " " + name.text());
      EXPECT_EQ(pass.flat_program != nullptr, name.view() == "GBuffer");
      // The height resource and the default centre go with the flat program, so they are not
      // checked for passes without one.
      if (!pass.flat_program) continue;
      // As with the alpha test, this is an index into the set's resources.
      EXPECT_EQ(set->resources[pass.height_resource].name, "heightTexture");
      EXPECT_EQ(pass.default_parallax_center, 0.0f);
    }
  }
}

}  // namespace
}  // namespace tesmo

namespace tesmo {
namespace {

TEST(PassSwitches, WriteEveryWholeReadOfTheSwitchesAsTheirValues) {
  // The place in this array is also the bit in the values: a is bit 0, b is bit 1. The third field
  // is the text as the shader writes it, and that is what gets replaced.
  const PassSwitch switches[] = {{0, ImmutableString("a"), "properties.a", false},
                                 {0, ImmutableString("b"), "properties.b", false}};
  struct Case {
    std::string_view text;
    std::uint32_t values;
    std::string_view expected;
  };
  // 0b01 sets a alone, so both of its reads become true. 0b10 sets b alone, so f(properties.a,
  // properties.b) becomes f(false, true).
  const Case cases[] = {
      {"if (properties.a) x = 1; y = properties.a ? 2 : 3;", 0b01, "if (true) x = 1; y = true ? 2 : 3;"},
      {"f(properties.a, properties.b);", 0b10, "f(false, true);"},
      {"properties.a", 0b11, "true"},
      // Longer names, other groups' members and members of members stay reads.
      {"properties.ab + properties.a_ + xproperties.a + s.properties.a;", 0b11,
       "properties.ab + properties.a_ + xproperties.a + s.properties.a;"},
      {"properties.c", 0b11, "properties.c"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_switch_values(c.text, switches, c.values), c.expected) << c.text;
}

class PassSwitchTest : public test::FakeServerTest {
 protected:
  // Builds a definition with one pass around the given fragment stage. The doubled braces are
  // fmt's way of writing single ones in the pattern; the arguments are inserted as they are, so
  // their braces are not doubled.
  static std::string text(std::string_view fragment, std::string_view properties, std::string_view more = "") {
    return fmt::format(R"((name: "S", passes: [(name: "Primary", vertex_shader: "void main() {{ gl_Position = vec4(0.0); }}",
        fragment_shader: "{}")], resources: [(name: "properties", kind: PropertyGroup([{}]), binding: 0), {}]))",
                       fragment, properties, more);
  }
};

TEST_F(PassSwitchTest, BoolPropertiesReadWholeAreSwitchesUpToTheLimit) {
  // Of the declared properties, x is no Bool, and "unread" appears in the stage merely as the
  // start of the longer unreadX. That leaves b, d, e and f as candidates.
  auto set = ProgramSet::from_source(
      server(), text("out vec4 c; void main() { c = vec4(properties.b ? properties.x : 0.0); if (properties.d) "
                     "discard; if (properties.e || properties.f) discard; c.r += float(properties.unreadX); "
                     "if (tesmo_widgetData.isFont) discard; }",
                     R"((name: "x", kind: Float()), (name: "unread", kind: Bool()), (name: "b", kind: Bool(value: true)),
                        (name: "d", kind: Bool()), (name: "e", kind: Bool()), (name: "f", kind: Bool()))",
                     // The renderer writes its own blocks: the draw's values do not say what they hold.
                     R"((name: "tesmo_widgetData", kind: PropertyGroup([(name: "isFont", kind: Bool())]), binding: 1))"));
  ASSERT_TRUE(set.is_ok()) << set.error().message();
  const RenderPassData& pass = set->passes.begin()->second;
  // The loop below reads switches up to the limit, so a shorter list has to end the test here.
  ASSERT_EQ(pass.switches.size(), MAX_PASS_SWITCHES);
  const char* names[] = {"b", "d", "e"};  // "f" is one too many
  for (std::size_t i = 0; i < MAX_PASS_SWITCHES; ++i) {
    EXPECT_EQ(pass.switches[i].name.view(), names[i]);
    EXPECT_EQ(pass.switches[i].reference, std::string("properties.") + names[i]);
    // Only b, the first, is declared with the value true; d and e give no value and default to
    // false.
    EXPECT_EQ(pass.switches[i].default_value, i == 0);
  }
  EXPECT_NE(pass.variants, nullptr);

  // The counterpart: a Bool is declared but the stage does not read it, so the pass has no
  // switches and, with nothing else to vary, no place for variants.
  auto plain = ProgramSet::from_source(server(), text("out vec4 c; void main() { c = vec4(properties.x); }",
                                                      R"((name: "x", kind: Float()), (name: "b", kind: Bool()))"));
  ASSERT_TRUE(plain.is_ok());
  EXPECT_TRUE(plain->passes.begin()->second.switches.empty());
  EXPECT_EQ(plain->passes.begin()->second.variants, nullptr);
}

TEST_F(PassSwitchTest, AProgramThatDoesNotBuildLeavesThePassItsOwnOnceWarned) {
  auto set = ProgramSet::from_source(server(), text("out vec4 c; void main() { c = vec4(float(properties.on)); }",
                                                    R"((name: "on", kind: Bool()))"));
  ASSERT_TRUE(set.is_ok());
  const RenderPassData& pass = set->passes.begin()->second;
  // Set after the set was made, so the pass's own program has linked and can stand in for the
  // variant that does not.
  fake.link_ok = false;
  // The value 1 sets bit 0, that is `on`, hence the name S_Primary_on1 in the warning. All three
  // calls return the pass's own program, but the warning comes once.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(&switched_program(pass, 1, set->resources), pass.program.get());
  EXPECT_EQ(log.count("Failed to create S_Primary_on1 shader' GPU program; the pass draws with S_Primary."), 1u);
  fake.link_ok = true;
  // The other value is a variant of its own: the failure of the first does not keep it from being
  // built.
  EXPECT_NE(&switched_program(pass, 0, set->resources), pass.program.get());
}

}  // namespace
}  // namespace tesmo

namespace tesmo {
namespace {

TEST(ConstantSamples, WriteEachCallOfTheTexturesAsItsTexel) {
  // Each sample pairs a texture's name with the four components that any read of it is to give.
  const ConstantSample samples[] = {{"normalTexture", {0.5f, 0.25f, 1.0f, 1.0f}}, {"aoTexture", {1.0f, 1.0f, 1.0f, 1.0f}}};
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  // Whole numbers are written without a fraction, which a vec4 constructor in GLSL accepts. In the
  // second case the coordinates contain calls, so the end of the sample has to be found by
  // matching parentheses. A call that changes uv stays because replacing it would drop the change.
  const Case cases[] = {
      {"n = texture(normalTexture, tc).xyz * 2.0;", "n = vec4(0.5, 0.25, 1, 1).xyz * 2.0;"},
      {"a = texture(aoTexture, f(tc, vec2(1.0))).r + texture(normalTexture, uv * s).g;",
       "a = vec4(1, 1, 1, 1).r + vec4(0.5, 0.25, 1, 1).g;"},
      // Other textures, longer names and members stay samples, and so does a call whose
      // arguments assign.
      {"c = texture(diffuseTexture, tc) + texture(aoTextureB, tc) + s.texture(aoTexture, tc);",
       "c = texture(diffuseTexture, tc) + texture(aoTextureB, tc) + s.texture(aoTexture, tc);"},
      {"c = texture(aoTexture, uv += d) + texture(aoTexture, uv++);",
       "c = texture(aoTexture, uv += d) + texture(aoTexture, uv++);"},
      {"c = texture(aoTexture, uv", "c = texture(aoTexture, uv"},  // no closing parenthesis
  };
  for (const Case& c : cases) EXPECT_EQ(with_constant_samples(c.text, samples), c.expected) << c.text;
}

TEST(InstanceDeformationRemoval, WritesEveryWholeReadOfTheSwitchesAsARigidInstanceHoldsThem) {
  struct Case {
    std::string_view vertex;
    std::string_view expected;
  };
  // For a rigid instance the animation switch reads as false and the blend shape count as 0. In
  // the second case the weights' length stays, as it is neither of the two, and min(0, ...) still
  // gives 0.
  const Case cases[] = {
      {"if (tesmo_instanceData.useSkeletalAnimation) { p = s; }", "if (false) { p = s; }"},
      {"int n = min(tesmo_instanceData.blendShapesCount, 4 * tesmo_instanceData.blendShapesWeights.length());",
       "int n = min(0, 4 * tesmo_instanceData.blendShapesWeights.length());"},
      {"b = tesmo_instanceData.useSkeletalAnimation || tesmo_instanceData.blendShapesCount > 0;", "b = false || 0 > 0;"},
      // Longer names and members of other values stay reads.
      {"tesmo_instanceData.useSkeletalAnimations + x.tesmo_instanceData.blendShapesCount + "
       "my_tesmo_instanceData.blendShapesCount",
       "tesmo_instanceData.useSkeletalAnimations + x.tesmo_instanceData.blendShapesCount + "
       "my_tesmo_instanceData.blendShapesCount"},
      {"gl_Position = tesmo_instanceData.worldViewProjection * p;", "gl_Position = tesmo_instanceData.worldViewProjection * p;"},
  };
  // Returns a plain text and does not refuse: where neither switch is read, as in the last case,
  // the text comes back as it was.
  for (const Case& c : cases) EXPECT_EQ(without_instance_deformation(c.vertex), c.expected) << c.vertex;
}

TEST_F(ShaderCacheTest, BuiltInPassesThatSkinOrBlendKnowTheyReadTheInstanceDeformation) {
  for (const BuiltInResource* builtin : {&builtin_standard_shader(), &builtin_gltf_shader()}) {
    const ProgramSet* set = get(ShaderResource(builtin->resource));
    ASSERT_NE(set, nullptr);
    for (const char* name : {"GBuffer", "DirectionalShadow", "SpotShadow", "PointShadow"}) {
      SCOPED_TRACE(builtin->id + " " + name);
      const RenderPassData* pass = set->find_pass(ImmutableString(name));
      ASSERT_NE(pass, nullptr);
      // Set for passes whose stages read the animation or blend shape switches; it goes together
      // with a place for variants.
      EXPECT_TRUE(pass->reads_instance_deformation);
      EXPECT_NE(pass->variants, nullptr);
      // With the full base program and no constant samples, the deformation switches are all that
      // can differ here, so a program other than the pass's own shows that they were replaced.
      const GpuProgram& rigid = rigid_program(*pass, BaseProgram::Full, SampleConstants{}, *pass->program, set->resources);
      EXPECT_NE(&rigid, pass->program.get());
      // Made once.
      EXPECT_EQ(&rigid_program(*pass, BaseProgram::Full, SampleConstants{}, *pass->program, set->resources), &rigid);
    }
  }
}

TEST(InstancedMatrices, ReadEachInstancesMatricesByItsIndexOnlyWhereTheBlockIsReadByKnownMembers) {
  struct Case {
    std::string_view vertex;
    std::optional<std::string_view> expected;  // none: refused
  };
  // The array holds two matrices for each instance: the world matrix at 2 * gl_InstanceID and the
  // world-view-projection at the next index. Instance 3 thus reads elements 6 and 7.
  const Case cases[] = {
      {"gl_Position = tesmo_instanceData.worldViewProjection * p; n = mat3(tesmo_instanceData.worldMatrix) * n;",
       "gl_Position = tesmo_instances.matrices[2 * gl_InstanceID + 1] * p; "
       "n = mat3(tesmo_instances.matrices[2 * gl_InstanceID]) * n;"},
      // The deformation members read the same in every rigid instance's block; members of other
      // values stay as they are.
      {"n = min(0, 4 * tesmo_instanceData.blendShapesWeights.length()); b = tesmo_instanceData.useSkeletalAnimation; "
       "p = tesmo_instanceData.worldMatrix[3] + s.tesmo_instanceData.worldMatrix[3];",
       "n = min(0, 4 * tesmo_instanceData.blendShapesWeights.length()); b = tesmo_instanceData.useSkeletalAnimation; "
       "p = tesmo_instances.matrices[2 * gl_InstanceID][3] + s.tesmo_instanceData.worldMatrix[3];"},
      // The block read whole, through blanks or a comment, or by a member it does not have.
      {"TtesmoInstanceData d = tesmo_instanceData; gl_Position = tesmo_instanceData.worldViewProjection * p;", std::nullopt},
      {"gl_Position = tesmo_instanceData .worldViewProjection * p;", std::nullopt},
      {"gl_Position = tesmo_instanceData/**/.worldViewProjection * p;", std::nullopt},
      {"gl_Position = tesmo_instanceData.worldViewProjectionInverse * tesmo_instanceData.worldMatrix * p;", std::nullopt},
      // The instance index or the matrices' block already in use, or no matrix read.
      {"gl_Position = tesmo_instanceData.worldViewProjection * p; v = float(gl_InstanceID);", std::nullopt},
      {"gl_Position = tesmo_instanceData.worldViewProjection * tesmo_instances.x;", std::nullopt},
      {"w = tesmo_instanceData.blendShapesWeights[0].x;", std::nullopt},
  };
  // The expected text is a view and the result a string, so the present case is converted for the
  // comparison and the refused one is compared with nullopt.
  for (const Case& c : cases) {
    const std::optional<std::string> instanced = with_instanced_matrices(c.vertex);
    if (c.expected) {
      EXPECT_EQ(instanced, std::string(*c.expected)) << c.vertex;
    } else {
      EXPECT_EQ(instanced, std::nullopt) << c.vertex;
    }
  }
}

TEST_F(ShaderCacheTest, BuiltInMeshPassesDrawInstancedThroughOneProgramEach) {
  for (const BuiltInResource* builtin : {&builtin_standard_shader(), &builtin_gltf_shader()}) {
    const ProgramSet* set = get(ShaderResource(builtin->resource));
    ASSERT_NE(set, nullptr);
    for (const char* name : {"GBuffer", "Forward", "DirectionalShadow", "SpotShadow", "PointShadow"}) {
      SCOPED_TRACE(builtin->id + " " + name);
      const RenderPassData* pass = set->find_pass(ImmutableString(name));
      ASSERT_NE(pass, nullptr);
      // Asks whether the pass can draw instanced at all; the program itself is made when first
      // requested below.
      EXPECT_TRUE(draws_instanced(*pass));
      // The matrices' block takes a binding point no block of the set has.
      for (const ShaderResourceDefinition& resource : set->resources)
        if (!resource.is_texture()) {
          // Textures are left out because their units are numbered apart from the binding points
          // of uniform blocks, so an equal number is no clash there.
          EXPECT_NE(resource.binding, pass->instances_binding) << resource.name;
        }
      // Returns a pointer, unlike rigid_program, because a pass may have no instanced form; the
      // last part of the test expects null.
      const GpuProgram* instanced = instanced_program(*pass, BaseProgram::Full, SampleConstants{}, set->resources);
      ASSERT_NE(instanced, nullptr);
      // The instanced program is a variant apart from the rigid one, although both are made from
      // the same base.
      EXPECT_NE(instanced, &rigid_program(*pass, BaseProgram::Full, SampleConstants{}, *pass->program, set->resources));
      EXPECT_EQ(instanced_program(*pass, BaseProgram::Full, SampleConstants{}, set->resources), instanced);
      // The program's name begins with the definition's name, which is read from the shader's data
      // rather than repeated here.
      const std::string shader_name = ShaderResource(builtin->resource).data_ref()->definition.name;
      EXPECT_EQ(log.count(fmt::format("Shader {}_{}_Instanced linked successfully!", shader_name, name)), 1u);
    }
  }
  // A fragment stage that reads the instance block would see one instance for all.
  ShaderResource shader = test::shader_from_text(R"((name: "F", passes: [(name: "Forward",
      vertex_shader: "void main() { gl_Position = tesmo_instanceData.worldViewProjection * vec4(0.0); }",
      fragment_shader: "out vec4 c; void main() { c = tesmo_instanceData.worldMatrix[0]; }")],
      resources: [(name: "tesmo_instanceData", kind: PropertyGroup([]), binding: 0)]))");
  const ProgramSet* set = get(shader);
  ASSERT_NE(set, nullptr);
  const RenderPassData& pass = set->passes.begin()->second;
  // The vertex stage alone could be rewritten, but the fragment stage keeps its read of the world
  // matrix, so the pass is refused as a whole and no program is offered.
  EXPECT_FALSE(draws_instanced(pass));
  EXPECT_EQ(instanced_program(pass, BaseProgram::Full, SampleConstants{}, set->resources), nullptr);
}

TEST_F(ShaderCacheTest, PassesKnowTheFallbacksTheirFragmentStageSamples) {
  const ProgramSet* set = get(ShaderResource(builtin_gltf_shader().resource));
  ASSERT_NE(set, nullptr);
  const RenderPassData* gbuffer = set->find_pass(ImmutableString("GBuffer"));
  ASSERT_NE(gbuffer, nullptr);
  std::vector<std::string> names;
  // Each entry holds an index into the set's resources and a copy of the fallback declared there;
  // the two must agree.
  for (const SampledFallback& sampled : gbuffer->sampled_fallbacks) {
    names.push_back(set->resources[sampled.resource].name);
    EXPECT_EQ(std::get<shader_resource::Texture>(set->resources[sampled.resource].kind).fallback, sampled.fallback);
  }
  // heightTexture is not among them, although the pass has it for the parallax search.
  EXPECT_THAT(names, UnorderedElementsAre("diffuseTexture", "normalTexture", "metallicRoughnessTexture", "aoTexture",
                                          "emissionTexture", "lightmapTexture"));
  EXPECT_NE(gbuffer->variants, nullptr);
  // The fallbacks' texels as a sample of their dummies reads them.
  EXPECT_EQ(fallback_texel(SamplerFallback::White), (std::array<float, 4>{1, 1, 1, 1}));
  // Black still has an alpha of 1, so a test of alpha passes where this fallback is sampled.
  EXPECT_EQ(fallback_texel(SamplerFallback::Black), (std::array<float, 4>{0, 0, 0, 1}));
  // An 8-bit channel cannot hold one half: 128 / 255 is about 0.502. Written as 0.5, the constant
  // would differ slightly from a sample of the dummy texture.
  EXPECT_EQ(fallback_texel(SamplerFallback::Normal), (std::array<float, 4>{128.0f / 255, 128.0f / 255, 1, 1}));
}

}  // namespace
}  // namespace tesmo
