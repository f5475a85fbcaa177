// What reflection and the debug text show of shaders and the records inside them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/reflect/math_reflect.hpp"
#include "graphics/gpu_program_meta.hpp"
#include "material/shader/shader_meta.hpp"
#include "resource/resource_reflect.hpp"
#include "material/shader/tests/text_fixtures.hpp"

namespace tesmo {
namespace {

// Holds its own copies of the texts, so the rows stay usable after the callback that lists the
// fields has returned.
struct FieldRow {
  std::string name;
  std::string display;
  std::string description;
};
using Rows = std::vector<FieldRow>;

// Collects the fields that a value's table lists, in listing order, and checks on the way what
// holds for all records tested here. It returns a value, so it has to use EXPECT: the ASSERT
// macros of GoogleTest need a function that returns void.
Rows rows_of(ReflectCRef value) {
  Rows rows;
  value.info->fields(value.ptr, [&](std::span<const FieldEntry> entries) {
    for (const FieldEntry& e : entries) {
      const FieldDescriptor& d = *e.descriptor;
      rows.push_back({std::string(d.name), std::string(d.display_name), std::string(d.description)});
      // No field of these records carries limits or flags.
      EXPECT_FALSE(d.min_value || d.max_value || d.step || d.precision) << d.name;
      EXPECT_FALSE(d.read_only || d.fixed_size_collection) << d.name;
      EXPECT_TRUE(d.reserved_text.empty()) << d.name;
    }
  });
  // Both listings hand the same entries in the same order.
  size_t mutable_count = 0;
  // The const is cast away just to reach the mutable listing; the callback reads names and changes
  // nothing.
  const_cast<TypeInfo*>(value.info)->fields_mut(const_cast<void*>(value.ptr), [&](std::span<const FieldEntryMut> entries) {
    mutable_count = entries.size();
    // The loop stops at the shorter of the two lists, so a difference in length can't read out of
    // bounds. It is reported by the count check after the call.
    for (size_t i = 0; i < entries.size() && i < rows.size(); ++i) EXPECT_EQ(entries[i].descriptor->name, rows[i].name);
  });
  EXPECT_EQ(mutable_count, rows.size());
  return rows;
}

// Compares name, display name and description row by row. The ASSERT on the size leaves this
// helper but not the calling test, which goes on with its next check.
void expect_rows(ReflectCRef value, const Rows& expected) {
  Rows rows = rows_of(value);
  ASSERT_EQ(rows.size(), expected.size()) << value.info->type_name();
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, expected[i].name) << value.info->type_name();
    EXPECT_EQ(rows[i].display, expected[i].display) << rows[i].name;
    EXPECT_EQ(rows[i].description, expected[i].description) << rows[i].name;
  }
}

// Tells whether a value has a field of this name, asking through both the const and the mutable
// lookup. An unknown name shows up as an empty optional in the callback. The two lookups must
// agree, so each use of this helper tests both of them.
bool answers(ReflectCRef value, std::string_view name) {
  bool found = false;
  value.info->field(value.ptr, name, [&](std::optional<ReflectCRef> f) { found = f.has_value(); });
  bool found_mut = false;
  value.info->field_mut(const_cast<void*>(value.ptr), name,
                        [&](std::optional<ReflectRef> f) { found_mut = f.has_value(); });
  EXPECT_EQ(found, found_mut) << name;
  return found;
}

TEST(ShaderReflection, TypePathsPackagesAndDocs) {
  struct Case {
    const TypeInfo& info;
    std::string_view path;
    std::string_view package;
    std::string_view doc;
  };
  // The texts are compared exactly, including the space at the start of each doc and the blank
  // lines within it. Types of the graphics module must report that module's package even though
  // they are reached from here through a shader.
  const Case cases[] = {
      {reflect_info<Shader>(), "tesmo_material::shader::Shader", "tesmo-material",
       " Internal state of the shader.\n\n # Notes\n\n Usually you don't need to access internals of the "
       "shader, but there sometimes could be a need to read shader definition, to get supported passes and "
       "properties."},
      {reflect_info<ShaderDefinition>(), "tesmo_material::shader::ShaderDefinition", "tesmo-material",
       " A definition of the shader."},
      {reflect_info<RenderPassDefinition>(), "tesmo_material::shader::RenderPassDefinition", "tesmo-material",
       " A render pass definition. See [`ShaderResource`] docs for more info about render passes."},
      {reflect_info<ShaderSourceCode>(), "tesmo_material::shader::ShaderSourceCode", "tesmo-material",
       " A simple wrapper over string to hold shader source code."},
      {reflect_info<ShaderResourceDefinition>(), "tesmo_graphics::gpu_program::ShaderResourceDefinition",
       "tesmo-graphics", " Shader resource definition."},
      {reflect_info<ShaderResourceKind>(), "tesmo_graphics::gpu_program::ShaderResourceKind", "tesmo-graphics",
       " Shader property with default value."},
      {reflect_info<ShaderProperty>(), "tesmo_graphics::gpu_program::ShaderProperty", "tesmo-graphics",
       " A uniform value that is supplied to a shader by a material."},
      {reflect_info<SamplerKind>(), "tesmo_graphics::gpu_program::SamplerKind", "tesmo-graphics",
       " A sampler represents how the data of a texture is accessed, and different kinds of samplers are "
       "intended for different kinds of textures."},
      {reflect_info<SamplerFallback>(), "tesmo_graphics::gpu_program::SamplerFallback", "tesmo-graphics",
       gpu_program_docs::SAMPLER_FALLBACK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.info.type_name(), c.path);
    EXPECT_EQ(c.info.assembly_name(), c.package) << c.path;
    EXPECT_EQ(c.info.doc(), c.doc) << c.path;
    EXPECT_TRUE(c.info.derived_types().empty()) << c.path;
  }
  const std::string_view property_kind_doc = reflect_info<ShaderPropertyKind>().doc();
  // A search with rfind limited to position 0 succeeds just when the text starts with the given
  // words. This long doc is pinned by its beginning and two words further on, not in full.
  EXPECT_EQ(property_kind_doc.rfind(" A data type and default value for a uniform within a shader.", 0), 0u);
  EXPECT_NE(property_kind_doc.find("`MaterialProperty`"), std::string_view::npos);
  EXPECT_NE(property_kind_doc.find("tesmo-material"), std::string_view::npos);
}

TEST(ShaderReflection, FieldTables) {
  Shader shader(test::example_definition());
  // The shader also has a cache_index member, but its table lists the definition alone. A new
  // entry in that table would make the row count differ and fail here.
  expect_rows(reflect_ref(shader),
              {{"definition", "Definition", " Shader definition contains description of properties and render passes."}});
  expect_rows(reflect_ref(shader.definition),
              {{"name", "Name", " A name of the shader."},
               {"passes", "Passes", " A set of render passes."},
               {"resources", "Resources", " A set of resource definitions."},
               {"disabled_passes", "Disabled Passes",
                " A list of names of disabled render passes. It is used to strictly indicate that certain passes "
                "are intentionally disabled in the rendering process."}});
  expect_rows(reflect_ref(shader.definition.passes[0]),
              {{"name", "Name", " A name of render pass."},
               {"draw_parameters", "Draw Parameters", " A set of parameters that will be used in a render pass."},
               {"vertex_shader", "Vertex Shader", " A source code of vertex shader."},
               {"fragment_shader", "Fragment Shader", " A source code of fragment shader."}});
  // The wrapper's text is reflected under the name "0", although the C++ member is called code.
  // Lookups and set_field calls have to use "0".
  expect_rows(reflect_ref(shader.definition.passes[0].vertex_shader), {{"0", "0", ""}});

  const ShaderResourceDefinition& texture = shader.definition.resources[0];
  Rows resource_rows = rows_of(reflect_ref(texture));
  ASSERT_EQ(resource_rows.size(), 3u);
  EXPECT_EQ(resource_rows[0].name, "name");
  EXPECT_EQ(resource_rows[1].display, "Kind");
  EXPECT_EQ(resource_rows[2].display, "Binding");
  EXPECT_EQ(resource_rows[2].description.rfind(" Each of a program's active uniform blocks", 0), 0u);

  // The field values are the records' own members.
  reflect_info<Shader>().field(&shader, "definition", [&](std::optional<ReflectCRef> f) {
    ASSERT_TRUE(f);
    // The address is compared, not the content: the lookup must hand out the member itself and no
    // copy, or callers would look at a value detached from the shader.
    EXPECT_EQ(f->cast<ShaderDefinition>(), &shader.definition);
  });
}

// Pairs names that must be found with near misses that must not: display names, other letter case,
// a trailing space, an empty name, C++ member names and members left out of the tables.
TEST(ShaderReflection, LookupIsExactAndSkipsTheUnreflectedFields) {
  Shader shader(test::example_definition());
  RenderPassDefinition& pass = shader.definition.passes[0];
  struct Case {
    ReflectCRef value;
    std::vector<std::string_view> answer;
    std::vector<std::string_view> silent;
  };
  // The length 7 is given by hand so that the zero byte after the six letters of "passes" belongs
  // to the name. A lookup that compared C strings would stop at that byte and wrongly find the
  // field. The last two rows also rely on the example definition having a texture as its first
  // resource and a property group as its second.
  const Case cases[] = {
      {reflect_ref(shader), {"definition"}, {"cache_index", "Definition", "definition ", ""}},
      {reflect_ref(shader.definition),
       {"name", "passes", "resources", "disabled_passes"},
       {"Name", "disabledPasses", std::string_view("passes\0", 7)}},
      {reflect_ref(pass),
       {"name", "draw_parameters", "vertex_shader", "fragment_shader"},
       {"vertex_shader_line", "fragment_shader_line", "VertexShader"}},
      {reflect_ref(pass.vertex_shader), {"0"}, {"code", "1"}},
      {reflect_ref(shader.definition.resources[0]), {"name", "kind", "binding"}, {"Binding"}},
      {reflect_ref(shader.definition.resources[0].kind), {"Texture@kind", "Texture@fallback"}, {"PropertyGroup@0", "kind"}},
      {reflect_ref(shader.definition.resources[1].kind), {"PropertyGroup@0"}, {"Texture@kind", "Texture@fallback"}},
  };
  for (const Case& c : cases) {
    for (std::string_view name : c.answer) EXPECT_TRUE(answers(c.value, name)) << c.value.info->type_name() << " " << name;
    for (std::string_view name : c.silent) EXPECT_FALSE(answers(c.value, name)) << c.value.info->type_name() << " " << name;
  }
}

// Field names of a variant carry the alternative in front, as in "Texture@kind". The table has to
// look at the value's current alternative on each call, because assigning another one to the same
// object changes which names are found.
TEST(ShaderReflection, ResourceKindAnswersOnlyItsCurrentVariant) {
  ShaderResourceKind kind = shader_resource::PropertyGroup{};
  EXPECT_TRUE(answers(reflect_ref(kind), "PropertyGroup@0"));
  EXPECT_FALSE(answers(reflect_ref(kind), "Texture@kind"));
  expect_rows(reflect_ref(kind), {{"PropertyGroup@0", "0", ""}});

  // The same object now holds a texture, so the name that was found above must be refused and the
  // two texture names take its place. Both settings are given explicitly so that the value read
  // back at the end can be told apart from another kind.
  kind = shader_resource::Texture{SamplerKind::SamplerCube, SamplerFallback::Normal};
  EXPECT_FALSE(answers(reflect_ref(kind), "PropertyGroup@0"));
  Rows rows = rows_of(reflect_ref(kind));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "Texture@kind");
  EXPECT_EQ(rows[0].display, "Kind");
  EXPECT_EQ(rows[0].description, " Kind of the texture.");
  EXPECT_EQ(rows[1].name, "Texture@fallback");
  EXPECT_EQ(rows[1].display, "Fallback");
  EXPECT_EQ(rows[1].description.rfind(" Fallback value.\n\n Sometimes you don't want", 0), 0u);
  reflect_info<ShaderResourceKind>().field(&kind, "Texture@kind", [&](std::optional<ReflectCRef> f) {
    ASSERT_TRUE(f);
    ASSERT_NE(f->cast<SamplerKind>(), nullptr);
    EXPECT_EQ(*f->cast<SamplerKind>(), SamplerKind::SamplerCube);
  });
}

TEST(ShaderReflection, PropertyKindFieldsPerVariant) {
  struct Case {
    ShaderPropertyKind kind;
    std::vector<std::string> names;
  };
  // Covers the three shapes of property: a single value, an array with its value and its maximum
  // length, and a color with four separate channels. The checks after the loop pick cases[2] and
  // cases[4] by position, so new rows belong at the end.
  const Case cases[] = {
      {shader_property::Bool{true}, {"Bool@value"}},
      {shader_property::Float{1.0f}, {"Float@value"}},
      {shader_property::FloatArray{{1.0f}, 4}, {"FloatArray@value", "FloatArray@max_len"}},
      {shader_property::Matrix4Array{{}, 2}, {"Matrix4Array@value", "Matrix4Array@max_len"}},
      {shader_property::Color{1, 2, 3, 4}, {"Color@r", "Color@g", "Color@b", "Color@a"}},
  };
  for (const Case& c : cases) {
    Rows rows = rows_of(reflect_ref(c.kind));
    std::vector<std::string> names;
    for (const FieldRow& r : rows) names.push_back(r.name);
    EXPECT_EQ(names, c.names);
    for (const std::string& n : c.names) EXPECT_TRUE(answers(reflect_ref(c.kind), n)) << n;
    // The bare member name without the alternative in front must not be found, even when the
    // current alternative has such a member.
    EXPECT_FALSE(answers(reflect_ref(c.kind), "value"));
  }
  Rows array_rows = rows_of(reflect_ref(cases[2].kind));
  EXPECT_EQ(array_rows[0].display, "Value");
  EXPECT_EQ(array_rows[0].description, " Default value");
  EXPECT_EQ(array_rows[1].display, "Max Len");
  EXPECT_EQ(array_rows[1].description, " `max_len` defines the maximum number of elements in the shader.");
  Rows color_rows = rows_of(reflect_ref(cases[4].kind));
  EXPECT_EQ(color_rows[0].display, "R");
  EXPECT_EQ(color_rows[3].description, " Default Alpha.");
}

// Goes through the three results of set_field: a value of the wrong type, a name that isn't
// reflected, and a successful replacement. A value that can't be stored is handed back inside the
// error, so the caller doesn't lose it.
TEST(ShaderReflection, SetFieldTakesTheRightTypeOnly) {
  Shader shader(test::example_definition());
  // A full copy, taken before the first attempt, so that later comparisons can show that refused
  // calls left the definition as it was and that the successful one returned the old content.
  const ShaderDefinition before = shader.definition;

  // A value of another type comes back with the field's type path; nothing changes.
  bool called = false;
  // The checks on the result run inside the callback. The flag called proves that it ran; without
  // it, a call that skipped the callback would pass unnoticed.
  reflect_info<Shader>().set_field(&shader, "definition", ReflectBox::make<std::string>("x"), [&](SetFieldResult r) {
    called = true;
    ASSERT_TRUE(r.is_err());
    auto* mismatch = std::get_if<FieldTypeMismatch>(&r.error());
    ASSERT_NE(mismatch, nullptr);
    EXPECT_EQ(mismatch->type_name, "tesmo_material::shader::ShaderDefinition");
    EXPECT_EQ(*mismatch->value.get().cast<std::string>(), "x");
  });
  EXPECT_TRUE(called);
  EXPECT_EQ(shader.definition, before);

  // Unreflected and unknown names: no such field, name copied, value handed back.
  RenderPassDefinition& pass = shader.definition.passes[0];
  // The first two names are real members that the table leaves out, and the third differs from a
  // listed field by its capital letter. All three have to end in the same error, FieldNotFound,
  // and not in a type mismatch.
  for (std::string_view name : {"vertex_shader_line", "fragment_shader_line", "Name"}) {
    reflect_info<RenderPassDefinition>().set_field(&pass, name, ReflectBox::make<int64_t>(9), [&](SetFieldResult r) {
      ASSERT_TRUE(r.is_err());
      auto* missing = std::get_if<FieldNotFound>(&r.error());
      ASSERT_NE(missing, nullptr) << name;
      // The error must hold the name that was asked for, and the boxed 9 must come back unchanged
      // next to it.
      EXPECT_EQ(missing->name, name);
      EXPECT_EQ(*missing->value.get().cast<int64_t>(), 9);
    });
  }
  EXPECT_EQ(shader.definition, before);

  // The right type replaces the field and gives the old value back.
  ShaderDefinition replacement;
  replacement.name = "Replacement";
  reflect_info<Shader>().set_field(&shader, "definition", ReflectBox::make(replacement), [&](SetFieldResult r) {
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(*r.value().get().cast<ShaderDefinition>(), before);
  });
  EXPECT_EQ(shader.definition.name, "Replacement");
  ShaderSourceCode source{"void main() {}"};
  // The boxed value is the inner std::string, not a ShaderSourceCode, since field "0" has the type
  // of the wrapped text. The old text comes back as the result.
  reflect_info<ShaderSourceCode>().set_field(&source, "0", ReflectBox::make(std::string("void f();")),
                                             [&](SetFieldResult r) {
                                               ASSERT_TRUE(r.is_ok());
                                               EXPECT_EQ(*r.value().get().cast<std::string>(), "void main() {}");
                                             });
  EXPECT_EQ(source.code, "void f();");
}

// Covers operations on a whole value, where set and clone_boxed work on the complete object.
// Unlike set_field, set returns its result directly, with the refused box as the error or the old
// value on success.
TEST(ShaderReflection, WholeValueSetAndCopies) {
  Shader shader(test::example_definition());
  shader.cache_index->store(5);

  // Replacing the whole value with a foreign one hands it back untouched.
  auto refused = reflect_info<Shader>().set(&shader, ReflectBox::make(ShaderDefinition{}));
  ASSERT_TRUE(refused.is_err());
  EXPECT_NE(refused.error().get().cast<ShaderDefinition>(), nullptr);
  EXPECT_EQ(shader.definition.name, "ExampleShader");

  // A copy deep-copies the definition and shares the cache index.
  std::optional<ReflectBox> copy = reflect_info<Shader>().clone_boxed(&shader);
  ASSERT_TRUE(copy);
  const Shader* copied = copy->get().cast<Shader>();
  ASSERT_NE(copied, nullptr);
  // Equal handles mean that both shaders refer to one index, so a value stored through one is seen
  // through the other. The definitions, in contrast, must be equal in content at different
  // addresses.
  EXPECT_EQ(copied->cache_index, shader.cache_index);
  EXPECT_NE(&copied->definition, &shader.definition);
  EXPECT_EQ(copied->definition, shader.definition);

  // A pass copy keeps the unreflected line numbers.
  RenderPassDefinition pass = shader.definition.passes[0];
  pass.vertex_shader_line = 3;
  pass.fragment_shader_line = 8;
  std::optional<ReflectBox> pass_copy = reflect_info<RenderPassDefinition>().clone_boxed(&pass);
  ASSERT_TRUE(pass_copy);
  EXPECT_EQ(*pass_copy->get().cast<RenderPassDefinition>(), pass);

  // Whole-value set of the same type gives the old value back.
  Shader other;
  other.definition.name = "Other";
  // A copy of other goes into the box, so other itself isn't used up. What comes back is the
  // complete former shader, still under its old name.
  auto swapped = reflect_info<Shader>().set(&shader, ReflectBox::make(other));
  ASSERT_TRUE(swapped.is_ok());
  EXPECT_EQ(swapped.value().get().cast<Shader>()->definition.name, "ExampleShader");
  EXPECT_EQ(shader.definition.name, "Other");

  // No views: the lists inside offer their own.
  bool viewed = false;
  // A type without a list view passes a null pointer to the callback, so callers have to test the
  // pointer before they use it.
  reflect_info<Shader>().as_list(&shader, [&](const ListAccess* a) { viewed = a != nullptr; });
  EXPECT_FALSE(viewed);
  reflect_info<ShaderDefinition>().as_list(&shader.definition, [&](const ListAccess* a) { viewed = a != nullptr; });
  EXPECT_FALSE(viewed);
  // The shader was replaced by one without passes, so a length of 0 is expected. The flag is false
  // from the call before, so it can turn true only if this call delivers a list view.
  reflect_info<std::vector<RenderPassDefinition>>().as_list(&shader.definition.passes,
                                                           [&](const ListAccess* a) { viewed = a && a->len() == 0; });
  EXPECT_TRUE(viewed);
}

TEST(ShaderDebugText, CompactAndAlternateForms) {
  ShaderDefinition d;
  d.name = "S";
  RenderPassDefinition pass;
  pass.name = "Forward";
  pass.vertex_shader.code = "v\n";
  pass.vertex_shader_line = 4;
  pass.fragment_shader.code = "f";
  pass.fragment_shader_line = 9;
  d.passes.push_back(pass);
  d.disabled_passes = {"GBuffer"};
  Shader shader(d);

  const std::string pass_text = debug_text_of(pass);
  // The pass text is checked at its start and its end. The draw parameters in between are left
  // open, so a change in how they print doesn't break this test.
  EXPECT_EQ(pass_text.rfind("RenderPassDefinition { name: \"Forward\", draw_parameters: DrawParameters { ", 0), 0u)
      << pass_text;
  // The debug text shows both line numbers, although the reflection table of a pass leaves them
  // out. The line break in the code must appear escaped, as a backslash and an n.
  EXPECT_NE(pass_text.find(" }, vertex_shader: ShaderSourceCode(\"v\\n\"), vertex_shader_line: 4, "
                           "fragment_shader: ShaderSourceCode(\"f\"), fragment_shader_line: 9 }"),
            std::string::npos)
      << pass_text;

  const std::string shader_text = shader.debug_text();
  // No index has been stored yet, so the largest unsigned 64-bit value is printed. The expected
  // text is built around pass_text, which keeps the draw parameters out of this check as well.
  EXPECT_EQ(shader_text, "Shader { definition: ShaderDefinition { name: \"S\", passes: [" + pass_text +
                             "], resources: [], disabled_passes: [\"GBuffer\"] }, cache_index: AtomicIndex { "
                             "index: 18446744073709551615 } }");
  shader.cache_index->store(3);
  Shader empty;
  // The assignment shares the index, so the 3 stored through the first shader appears in the text
  // of the empty one.
  empty.cache_index = shader.cache_index;
  // The argument true selects the alternate form: one field per line, four spaces for each level
  // and a comma after the last field. Empty lists stay on one line as [].
  EXPECT_EQ(debug_text_of(empty, true),
            "Shader {\n"
            "    definition: ShaderDefinition {\n"
            "        name: \"\",\n"
            "        passes: [],\n"
            "        resources: [],\n"
            "        disabled_passes: [],\n"
            "    },\n"
            "    cache_index: AtomicIndex {\n"
            "        index: 3,\n"
            "    },\n"
            "}");

  // Through the reflection table as well.
  std::string via_table = render_debug([&](DebugFormatter& f) { reflect_info<Shader>().format_debug(&empty, f); });
  // Rendering through the table uses the compact form here, so it is compared with debug_text_of
  // without the second argument.
  EXPECT_EQ(via_table, debug_text_of(empty));
}

// Tests the handle and its payload separately. The handle belongs to the resource module and
// reports that package, while the shader's path appears inside its type name.
TEST(ShaderReflection, ResourceHandleAndPayload) {
  ShaderResource resource(UntypedResource::new_embedded(std::make_unique<Shader>(test::example_definition())));
  const TypeInfo& info = reflect_info<ShaderResource>();
  EXPECT_EQ(info.type_name(), "tesmo_resource::Resource<tesmo_material::shader::Shader>");
  EXPECT_EQ(info.assembly_name(), "tesmo-resource");
  Rows rows = rows_of(reflect_ref(resource));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "untyped");
  EXPECT_EQ(rows[0].display, "Untyped");
  EXPECT_EQ(debug_text_of(resource).rfind("Resource<tesmo_material::shader::Shader>(", 0), 0u);

  // A reflected copy is another holder of the same resource: a change made through the copy
  // shows through the original.
  std::optional<ReflectBox> copy = info.clone_boxed(&resource);
  ASSERT_TRUE(copy);
  ShaderResource& copied = *copy->get().cast<ShaderResource>();
  EXPECT_EQ(copied, resource);
  // Two holders are expected: the original handle and the boxed copy. A larger count would mean
  // that some step above kept a handle of its own.
  EXPECT_EQ(resource.untyped().use_count(), 2);
  // This puts the shared resource into its error state, so nothing after it may rely on the
  // handle. The payload check below therefore starts with a new shader.
  copied.untyped().commit_error("data/x.shader", LoadError::message("gone"));
  EXPECT_FALSE(resource.is_ok());

  // The payload answers through its own table.
  Shader shader;
  // The cast to the base class makes the call the way code does that knows just a ResourceData. It
  // must still lead to the Shader table and to the address of the shader itself.
  std::optional<ReflectRef> payload = static_cast<ResourceData&>(shader).as_reflect();
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->info, &reflect_info<Shader>());
  EXPECT_EQ(payload->ptr, &shader);
}

}  // namespace
}  // namespace tesmo
