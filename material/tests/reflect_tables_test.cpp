// What reflection reports for the material types and the values they hold: identities, listed
// fields with their metadata, lookup and assignment by name, the map and optional views, copies,
// and the debug forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/reflect/math_reflect.hpp"
#include "core/reflect/path.hpp"
#include "material/material_meta.hpp"
#include "resource/resource_reflect.hpp"
#include "texture/texture_meta.hpp"

namespace tesmo {
namespace {

using Names = std::vector<std::string>;

// "name=Display" for every listed field of the value.
Names listed(ReflectCRef value) {
  // The entries are only handed to the callback, so names and display names are copied into
  // strings that can outlive the call. The order of the span is kept, which lets the tests check
  // declaration order as well as content.
  Names out;
  value.info->fields(value.ptr, [&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& e : fields)
      out.push_back(std::string(e.descriptor->name) + "=" + std::string(e.descriptor->display_name));
  });
  return out;
}

// The lookup answers through a callback, with an empty optional when nothing carries the name.
// Only that yes or no leaves the lambda, so no reference to the field is kept after the call.
bool finds_field(ReflectCRef value, std::string_view name) {
  bool found = false;
  value.info->field(value.ptr, name, [&](std::optional<ReflectCRef> f) { found = f.has_value(); });
  return found;
}

// Takes the box by value and moves it on, so the caller gives up ownership. It comes back through
// the result: the old value on success, or the offered value inside the error.
SetFieldResult set_field(ReflectRef value, std::string_view name, ReflectBox box) {
  std::optional<SetFieldResult> out;
  value.info->set_field(value.ptr, name, std::move(box), [&](SetFieldResult r) {
    EXPECT_FALSE(out.has_value()) << "the callback runs once";
    out.emplace(std::move(r));
  });
  // The optional must be filled by now, so this helper relies on set_field calling back before it
  // returns rather than later.
  return std::move(*out);
}

// The address a path reaches from root, or its error.
Result<void*, PathError> resolve(ReflectRef root, std::string_view path) {
  // The result can only be built once the callback runs, hence the optional around it. A success
  // is reduced to the raw address, so tests can compare it with the address of the real member.
  std::optional<Result<void*, PathError>> out;
  reflect_resolve_path_mut(root, path, [&](Result<ReflectRef, PathError> r) {
    if (r.is_ok()) {
      out.emplace(r.value().ptr);
    } else {
      out.emplace(Err{r.error()});
    }
  });
  return std::move(*out);
}

// Names go in through emplace, which leaves an existing key alone: if a name is listed twice, its
// first value stays.
MaterialPropertyGroup group_of(std::initializer_list<std::pair<const char*, MaterialProperty>> values) {
  MaterialPropertyGroup group;
  for (const auto& [name, value] : values) group.properties.emplace(ImmutableString(name), value);
  return group;
}

TEST(MaterialReflection, IdentityOfTheMaterialTypes) {
  struct Case {
    const TypeInfo& info;
    const char* path;
    std::string_view doc;
  };
  const Case cases[] = {
      {reflect_info<Material>(), "tesmo_material::Material", material_docs::MATERIAL},
      {reflect_info<MaterialResourceBinding>(), "tesmo_material::MaterialResourceBinding",
       " A value of a resource binding that will be used for rendering.\n\n # Limitations\n\n There "
       "is a limited set of possible types that can be passed to a shader, most of them are just "
       "simple data types."},
      {reflect_info<MaterialTextureBinding>(), "tesmo_material::MaterialTextureBinding",
       " A texture binding."},
      {reflect_info<MaterialPropertyGroup>(), "tesmo_material::MaterialPropertyGroup",
       " Property group stores a bunch of named values of a fixed set of types, that will be used "
       "for rendering with some shader."},
      {reflect_info<MaterialProperty>(), "tesmo_material::MaterialProperty",
       " A set of possible material property types."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.info.type_name(), c.path);
    EXPECT_EQ(c.info.assembly_name(), "tesmo-material") << c.path;
    EXPECT_EQ(c.info.doc(), c.doc) << c.path;
    EXPECT_TRUE(c.info.derived_types().empty()) << c.path;
  }
  const std::string_view doc = reflect_info<Material>().doc();
  // The table above compares this text with the same constant it comes from, which would pass for
  // any wording. The length, the opening sentence and the headings pin the content itself, so an
  // edit that changes the length needs a new number here.
  EXPECT_EQ(doc.size(), 3884u);
  EXPECT_TRUE(doc.starts_with(" Material defines a set of resource bindings for a shader."));
  for (const char* heading : {"\n\n # Performance\n\n", "\n\n # Examples\n\n",
                              "\n\n ## Standard material\n\n", "\n\n ## Custom material\n\n"})
    EXPECT_NE(doc.find(heading), std::string_view::npos) << heading;
  // Paragraphs: every line is empty or starts with one blank.
  for (size_t at = 0; at < doc.size();) {
    // A last line without a line break makes find return npos, and the minimum turns that into the
    // end of the text.
    size_t end = std::min(doc.find('\n', at), doc.size());
    EXPECT_TRUE(end == at || doc[at] == ' ') << doc.substr(at, end - at);
    // Steps over the line break. After the last line this gives size + 1, which ends the loop.
    at = end + 1;
  }
}

TEST(MaterialReflection, RecordsListTheirFieldsInDeclarationOrder) {
  Material material;
  MaterialTextureBinding texture;
  MaterialPropertyGroup group;
  // One binding of each kind, because a variant lists the field of whichever alternative it holds
  // at the moment.
  MaterialResourceBinding texture_kind = texture_binding(std::nullopt);
  MaterialResourceBinding group_kind = property_group_binding({});
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // inside the braces; the lists with a single name below do without them.
  EXPECT_EQ(listed(reflect_ref(material)), (Names{"shader=Shader", "resource_bindings=Resource Bindings"}));
  EXPECT_EQ(listed(reflect_ref(texture)), Names{"value=Value"});
  EXPECT_EQ(listed(reflect_ref(group)), Names{"properties=Properties"});
  EXPECT_EQ(listed(reflect_ref(texture_kind)), Names{"Texture@0=0"});
  EXPECT_EQ(listed(reflect_ref(group_kind)), Names{"PropertyGroup@0=0"});

  // The type each field is reflected as, and the descriptors: no limits, no flags, only the
  // texture binding's value described.
  struct Case {
    // Refers to the locals declared above and owns nothing, so those objects have to stay alive
    // and in place while the table is used.
    ReflectCRef owner;
    const char* type;
    std::string_view description;
  };
  const Case cases[] = {
      {reflect_ref(material), "tesmo_resource::Resource<tesmo_material::shader::Shader>", ""},
      {reflect_ref(texture), "std::optional<tesmo_resource::Resource<tesmo_texture::Texture>>",
       " Actual value of the texture binding. Could be [`None`], in this case fallback value of "
       "the shader will be used."},
      {reflect_ref(group),
       "std::unordered_map<tesmo_core::sstorage::ImmutableString, tesmo_material::MaterialProperty>",
       ""},
      {reflect_ref(texture_kind), "tesmo_material::MaterialTextureBinding", ""},
      {reflect_ref(group_kind), "tesmo_material::MaterialPropertyGroup", ""},
  };
  for (const Case& c : cases) {
    c.owner.info->fields(c.owner.ptr, [&](std::span<const FieldEntry> fields) {
      // A fatal assertion inside a lambda leaves only the lambda. That is enough here, since it
      // keeps fields[0] from being read on an empty span, and the loop then goes on with the next
      // owner.
      ASSERT_FALSE(fields.empty());
      EXPECT_EQ(fields[0].type_name(), c.type);
      for (const FieldEntry& e : fields) {
        const FieldDescriptor& d = *e.descriptor;
        SCOPED_TRACE(std::string(c.owner.type_name()) + "." + std::string(d.name));
        EXPECT_FALSE(d.min_value || d.max_value || d.step || d.precision);
        EXPECT_FALSE(d.read_only || d.fixed_size_collection);
        EXPECT_TRUE(d.reserved_text.empty());
      }
      // Only the first field's type and description are compared with the row. The second field of
      // the material gets its own check below.
      EXPECT_EQ(fields[0].descriptor->description, c.description);
    });
  }
  material.resource_bindings.emplace(ImmutableString("x"), texture_kind);
  reflect_ref(material).info->fields(&material, [&](std::span<const FieldEntry> fields) {
    EXPECT_EQ(fields[1].type_name(),
              "std::unordered_map<tesmo_core::sstorage::ImmutableString, "
              "tesmo_material::MaterialResourceBinding>");
    // The entry must point at the member itself. A field list built from copies would report the
    // right type and still fail here.
    EXPECT_EQ(fields[1].value, &material.resource_bindings);
  });
}

// Each variant of a property lists one field, named after the variant at its tag, holding the
// value as the type in the last column.
TEST(MaterialReflection, PropertyVariantsInTagOrder) {
  struct Case {
    MaterialProperty value;
    const char* field;
    const char* type;
  };
  // Row order is part of the test, because the row number is compared with the variant's index:
  // float is 0, bool is 18 and the colour is 19. The initialisers spell out their exact types so
  // that each picks the intended alternative, as int32_t{-3} and uint32_t{3} do.
  const Case cases[] = {
      {1.5f, "Float@0", "f32"},
      {std::vector<float>{1}, "FloatArray@0", "std::vector<f32>"},
      {int32_t{-3}, "Int@0", "i32"},
      {std::vector<int32_t>{}, "IntArray@0", "std::vector<i32>"},
      {uint32_t{3}, "UInt@0", "u32"},
      {std::vector<uint32_t>{}, "UIntArray@0", "std::vector<u32>"},
      {Vector2(1, 2), "Vector2@0", "glm::vec<2, f32>"},
      {std::vector<Vector2>{}, "Vector2Array@0", "std::vector<glm::vec<2, f32>>"},
      {Vector3(), "Vector3@0", "glm::vec<3, f32>"},
      {std::vector<Vector3>{}, "Vector3Array@0", "std::vector<glm::vec<3, f32>>"},
      {Vector4(), "Vector4@0", "glm::vec<4, f32>"},
      {std::vector<Vector4>{}, "Vector4Array@0", "std::vector<glm::vec<4, f32>>"},
      {Matrix2(1.0f), "Matrix2@0", "glm::mat<2, 2, f32>"},
      {std::vector<Matrix2>{}, "Matrix2Array@0", "std::vector<glm::mat<2, 2, f32>>"},
      {Matrix3(1.0f), "Matrix3@0", "glm::mat<3, 3, f32>"},
      {std::vector<Matrix3>{}, "Matrix3Array@0", "std::vector<glm::mat<3, 3, f32>>"},
      {Matrix4(1.0f), "Matrix4@0", "glm::mat<4, 4, f32>"},
      {std::vector<Matrix4>{}, "Matrix4Array@0", "std::vector<glm::mat<4, 4, f32>>"},
      {true, "Bool@0", "bool"},
      {MaterialColor(Color(1, 2, 3, 4)), "Color@0", "tesmo_core::color::Color"},
  };
  // Adding an alternative to the property type without a row here stops the build, so no variant
  // can go unchecked.
  static_assert(std::size(cases) == std::variant_size_v<MaterialProperty>);
  for (size_t tag = 0; tag < std::size(cases); ++tag) {
    const Case& c = cases[tag];
    SCOPED_TRACE(c.field);
    EXPECT_EQ(c.value.index(), tag);
    EXPECT_EQ(listed(reflect_ref(c.value)), Names{std::string(c.field) + "=0"});
    reflect_ref(c.value).info->fields(&c.value, [&](std::span<const FieldEntry> fields) {
      // The type name comes from the held type and not from the contents, which is why most of the
      // array rows can be empty.
      EXPECT_EQ(fields[0].type_name(), c.type);
      EXPECT_TRUE(fields[0].descriptor->description.empty());
    });
    // Only the held variant's name is found.
    EXPECT_TRUE(finds_field(reflect_ref(c.value), c.field));
    // Float@0 doubles as the probe for a variant that is not held: it is found at tag 0 and
    // missing at the other tags, for example at tag 2, where Int@0 is the only field.
    EXPECT_EQ(finds_field(reflect_ref(c.value), "Float@0"), tag == 0);
    // "0" is the display name of the field, and display names are no keys for lookup.
    EXPECT_FALSE(finds_field(reflect_ref(c.value), "0"));
  }
}

TEST(MaterialReflection, LookupAndAssignmentByName) {
  MaterialProperty number = int32_t{7};
  // A successful assignment swaps: 9 goes into the property and the box that comes back holds the
  // former 7.
  SetFieldResult replaced = set_field(reflect_ref(number), "Int@0", ReflectBox::make(int32_t{9}));
  ASSERT_TRUE(replaced.is_ok());
  EXPECT_EQ(*replaced.value().get().cast<int32_t>(), 7);
  EXPECT_EQ(std::get<int32_t>(number), 9);

  SetFieldResult mismatch = set_field(reflect_ref(number), "Int@0", ReflectBox::make(1.0f));
  ASSERT_TRUE(mismatch.is_err());
  // The error names the type the field expects, not the one offered, and carries the rejected box,
  // so the caller can still recover its 1.0. The property keeps its 9.
  const auto& wrong = std::get<FieldTypeMismatch>(mismatch.error());
  EXPECT_EQ(wrong.type_name, "i32");
  EXPECT_EQ(*wrong.value.get().cast<float>(), 1.0f);
  EXPECT_EQ(std::get<int32_t>(number), 9);

  // The value would fit a float property, but the property holds an integer, so the name is what
  // fails. Assigning to a field therefore cannot switch a variant to another alternative.
  SetFieldResult absent = set_field(reflect_ref(number), "Float@0", ReflectBox::make(1.0f));
  ASSERT_TRUE(absent.is_err());
  EXPECT_EQ(std::get<FieldNotFound>(absent.error()).name, "Float@0");
  EXPECT_EQ(*std::get<FieldNotFound>(absent.error()).value.get().cast<float>(), 1.0f);
  EXPECT_EQ(number, MaterialProperty(int32_t{9}));

  MaterialResourceBinding binding = texture_binding(std::nullopt);
  EXPECT_TRUE(finds_field(reflect_ref(binding), "Texture@0"));
  EXPECT_FALSE(finds_field(reflect_ref(binding), "PropertyGroup@0"));
  // Assigning another kind to the same object changes which name is found, since the lookup
  // depends on the current alternative and not only on the static type.
  binding = property_group_binding({});
  EXPECT_TRUE(finds_field(reflect_ref(binding), "PropertyGroup@0"));
  EXPECT_FALSE(finds_field(reflect_ref(binding), "Texture@0"));
  // A texture binding is replaced whole through its variant's field; a group is not taken there.
  SetFieldResult other_kind =
      set_field(reflect_ref(binding), "PropertyGroup@0", ReflectBox::make(MaterialTextureBinding{}));
  // The name does match the held variant here, so the refusal is a type mismatch and not a missing
  // field, and the type it reports is that of the group.
  ASSERT_TRUE(other_kind.is_err());
  EXPECT_EQ(std::get<FieldTypeMismatch>(other_kind.error()).type_name,
            "tesmo_material::MaterialPropertyGroup");

  Material material;
  // Starts as null and is compared after the call, so the test also fails if the callback is never
  // run.
  const void* shader = nullptr;
  reflect_info<Material>().field(&material, "shader", [&](std::optional<ReflectCRef> f) {
    ASSERT_TRUE(f);
    shader = f->ptr;
  });
  EXPECT_EQ(shader, &material.shader);
  // Near misses that must not match: a different case, the display name, a camel case spelling,
  // and "self", which a map answers to but a record does not.
  for (const char* near : {"Shader", "Resource Bindings", "resourceBindings", "self"})
    EXPECT_FALSE(finds_field(reflect_ref(material), near)) << near;

  // A matrix component along its path: row 0 of column 1.
  MaterialProperty matrix = Matrix2(1.0f);
  std::get<Matrix2>(matrix)[1][0] = 5.0f;
  // The path names the held variant first, then goes down into the matrix storage. Its two indices
  // follow glm's order, column before row, so [1][0] is the element set to 5 just above.
  auto reached = resolve(reflect_ref(matrix), "Matrix2@0.data.0[1][0]");
  ASSERT_TRUE(reached.is_ok());
  EXPECT_EQ(reached.value(), &std::get<Matrix2>(matrix)[1][0]);
  // Path segments are matched by exact case, so "Data" does not reach "data".
  EXPECT_TRUE(resolve(reflect_ref(matrix), "Matrix2@0.Data").is_err());
}

TEST(MaterialReflection, WholeValueAssignmentAndCopies) {
  MaterialPropertyGroup group = group_of({{"x", 1.0f}});
  ReflectBox foreign = ReflectBox::make(Material{});
  // The address is taken before the box is moved away. Finding the same address in the error shows
  // that the refused value itself comes back, not a copy of it.
  const void* offered = foreign.ptr();
  SetResult refused = reflect_info<MaterialPropertyGroup>().set(&group, std::move(foreign));
  ASSERT_TRUE(refused.is_err());
  EXPECT_EQ(refused.error().ptr(), offered);
  EXPECT_EQ(group.properties.size(), 1u);

  // With the matching type the contents are exchanged: the group ends up empty, and the returned
  // box holds the old group with its one property.
  SetResult swapped = reflect_info<MaterialPropertyGroup>().set(&group, ReflectBox::make(group_of({})));
  ASSERT_TRUE(swapped.is_ok());
  EXPECT_TRUE(group.properties.empty());
  EXPECT_EQ(swapped.value().get().cast<MaterialPropertyGroup>()->properties.size(), 1u);

  // A copy shares the shader and the texture handles; its bindings are its own.
  Material material;
  TextureResource texture;
  material.bind("diffuseTexture", texture);
  ASSERT_TRUE(material.set_property("x", 1.0f).is_ok());
  std::optional<ReflectBox> copy = reflect_info<Material>().clone_boxed(&material);
  ASSERT_TRUE(copy);
  // The twin lives inside the box held by copy, so this reference is valid only as long as that
  // box is.
  Material& twin = *copy->get().cast<Material>();
  EXPECT_EQ(twin.shader, material.shader);
  EXPECT_EQ(twin.texture_ref("diffuseTexture")->value, texture);
  // Both changes are made to the twin after copying. The original must still have 1.0 under "x"
  // and no binding called "extra", which would fail if the two shared their map or a property
  // group.
  ASSERT_TRUE(twin.set_property("x", 2.0f).is_ok());
  twin.bind("extra", std::nullopt);
  EXPECT_EQ(*material.property_ref("x"), MaterialProperty(1.0f));
  EXPECT_EQ(material.binding_ref("extra"), nullptr);
}

TEST(MaterialReflection, NameKeyedMapsThroughTheirView) {
  MaterialPropertyGroup group = group_of({{"a", 1.0f}, {"b", int32_t{2}}, {"c", true}});
  // The map type is reported under the core assembly and has no doc text, although the values it
  // stores are material types.
  const TypeInfo& info = reflect_info<MaterialPropertyMap>();
  EXPECT_EQ(info.assembly_name(), "tesmo-core");
  EXPECT_TRUE(info.doc().empty());
  // A map lists no fields, so code that walks field lists will not meet its entries; they are
  // reached through the map view. It does answer to the name "self", in that exact case.
  EXPECT_TRUE(listed(reflect_ref(group.properties)).empty());
  EXPECT_TRUE(finds_field(reflect_ref(group.properties), "self"));
  EXPECT_FALSE(finds_field(reflect_ref(group.properties), "Self"));

  info.as_hash_map_mut(&group.properties, [&](HashMapAccess* map) {
    ASSERT_NE(map, nullptr);
    // A plain text key is not an interned one: nothing is stored and nothing is found.
    EXPECT_FALSE(map->insert(ReflectBox::make(std::string("d")), ReflectBox::make(MaterialProperty(1.0f))));
    // The value type has to match exactly too: a bare float is not wrapped into a property on the
    // way in.
    EXPECT_FALSE(map->insert(ReflectBox::make(ImmutableString("d")), ReflectBox::make(1.0f)));
    // An empty return says only that no old value was handed back, so the count is what proves
    // that both inserts were refused.
    EXPECT_EQ(map->len(), 3u);
    std::string plain = "a";
    map->get(reflect_ref(plain), [](std::optional<ReflectCRef> v) { EXPECT_FALSE(v); });
    ImmutableString a("a");
    map->get(reflect_ref(a), [&](std::optional<ReflectCRef> v) {
      ASSERT_TRUE(v);
      // The view gives out the stored value itself, at the same address as a direct lookup in the
      // map.
      EXPECT_EQ(v->ptr, &group.properties.at(a));
    });
    // An existing key gives the old value back and keeps the count.
    std::optional<ReflectBox> previous =
        map->insert(ReflectBox::make(ImmutableString("b")), ReflectBox::make(MaterialProperty(5.0f)));
    ASSERT_TRUE(previous);
    EXPECT_EQ(*previous->get().cast<MaterialProperty>(), MaterialProperty(int32_t{2}));
    EXPECT_EQ(map->len(), 3u);
    // With three entries the valid positions are 0 to 2. Position 3 gives an empty result instead
    // of failing.
    EXPECT_FALSE(map->value_at(3));
    EXPECT_FALSE(map->entry_at(3));
    map->remove(reflect_ref(plain), [](std::optional<ReflectBox> v) { EXPECT_FALSE(v); });
    EXPECT_EQ(map->len(), 3u);
  });

  // A copy walks its entries in the same order as the map it was made from, and is its own.
  Material material;
  // With "properties" added this makes nine entries, enough for a difference in walking order to
  // show. A map with one or two keys could agree by chance.
  for (const char* name : {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7"}) material.bind(name, std::nullopt);
  material.bind("properties", property_group_binding(group));
  std::optional<ReflectBox> copy = reflect_info<MaterialBindingMap>().clone_boxed(&material.resource_bindings);
  auto& twin = *copy->get().cast<MaterialBindingMap>();
  auto keys = [](const MaterialBindingMap& m) {
    std::vector<std::string> out;
    reflect_info<MaterialBindingMap>().as_hash_map(&m, [&](const HashMapAccess* map) {
      // Walks by position up to the current length, so entry_at can be dereferenced without a
      // check.
      for (size_t i = 0; i < map->len(); ++i) out.emplace_back(map->entry_at(i)->first.cast<ImmutableString>()->view());
    });
    return out;
  };
  EXPECT_EQ(keys(twin), keys(material.resource_bindings));
  // The change is made inside a group nested in the copied map. The original not finding "z" shows
  // that the copy goes down into the groups and does not stop at the outer map.
  as_property_group(twin.at(ImmutableString("properties")))->properties.emplace(ImmutableString("z"), 1.0f);
  EXPECT_EQ(material.property_ref("z"), nullptr);
}

TEST(MaterialReflection, OptionalTextureHandle) {
  using Optional = std::optional<TextureResource>;
  Optional empty;
  EXPECT_TRUE(listed(reflect_ref(empty)).empty());
  EXPECT_FALSE(finds_field(reflect_ref(empty), "Some@0"));
  // The offered value has the right type, yet an empty optional has no Some@0 field to receive it.
  // Field assignment can replace a held handle but cannot fill an empty optional.
  SetFieldResult absent = set_field(reflect_ref(empty), "Some@0", ReflectBox::make(TextureResource()));
  ASSERT_TRUE(absent.is_err());
  EXPECT_TRUE(std::holds_alternative<FieldNotFound>(absent.error()));
  EXPECT_EQ(debug_text_of(empty), "None");

  TextureResource texture;
  Optional held = texture;
  EXPECT_EQ(listed(reflect_ref(held)), Names{"Some@0=0"});
  SetFieldResult mismatch = set_field(reflect_ref(held), "Some@0", ReflectBox::make(1.0f));
  ASSERT_TRUE(mismatch.is_err());
  EXPECT_EQ(std::get<FieldTypeMismatch>(mismatch.error()).type_name,
            "tesmo_resource::Resource<tesmo_texture::Texture>");
  // The handle's own text is spliced in from the texture, so the test fixes the wrapping around it
  // and not how a handle prints.
  EXPECT_EQ(debug_text_of(held), "Some(Resource<tesmo_texture::Texture>(" + texture.display_text() + "))");
  // The copy shares the handle.
  std::optional<ReflectBox> copy = reflect_info<Optional>().clone_boxed(&held);
  // The first star reaches the optional inside the box, the second the handle inside the optional.
  EXPECT_EQ(**copy->get().cast<Optional>(), texture);
}

TEST(MaterialReflection, DebugForms) {
  MaterialResourceBinding colour_group = property_group_binding(group_of({{"diffuseColor", MaterialColor()}}));
  struct Case {
    std::string got;
    const char* want;
  };
  // Whole floats keep their ".0", and the largest unsigned value must not print as -1. Vectors and
  // matrices show an extra pair of brackets because their storage is printed as a field of its
  // own. The second argument, where it is true, asks for the indented form: four spaces a level
  // and a comma after each item.
  const Case cases[] = {
      {debug_text_of(MaterialProperty(1.0f)), "Float(1.0)"},
      {debug_text_of(MaterialProperty(std::vector<int32_t>{1, -2})), "IntArray([1, -2])"},
      {debug_text_of(MaterialProperty(std::vector<float>{})), "FloatArray([])"},
      {debug_text_of(MaterialProperty(false)), "Bool(false)"},
      {debug_text_of(MaterialProperty(uint32_t{4294967295u})), "UInt(4294967295)"},
      {debug_text_of(MaterialProperty(Vector2(1, 2))), "Vector2([[1.0, 2.0]])"},
      {debug_text_of(MaterialProperty(Matrix2(1.0f))), "Matrix2([[1.0, 0.0], [0.0, 1.0]])"},
      {debug_text_of(MaterialProperty(std::vector<Vector3>{Vector3(0.5f, 0, -1)})),
       "Vector3Array([[[0.5, 0.0, -1.0]]])"},
      {debug_text_of(MaterialProperty(MaterialColor(Color(255, 0, 0, 255)))),
       "Color(Color { r: 255, g: 0, b: 0, a: 255 })"},
      {debug_text_of(colour_group),
       "PropertyGroup(MaterialPropertyGroup { properties: {\"diffuseColor\": Color(Color { r: 255, g: "
       "255, b: 255, a: 255 })} })"},
      {debug_text_of(property_group_binding({})), "PropertyGroup(MaterialPropertyGroup { properties: {} })"},
      {debug_text_of(texture_binding(std::nullopt)), "Texture(MaterialTextureBinding { value: None })"},
      {debug_text_of(texture_binding(std::nullopt), true),
       "Texture(\n    MaterialTextureBinding {\n        value: None,\n    },\n)"},
      {debug_text_of(MaterialProperty(1.0f), true), "Float(\n    1.0,\n)"},
      {debug_text_of(MaterialTextureBinding{}), "MaterialTextureBinding { value: None }"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);

  Material material;
  // The shader's text is read from the material at hand, as the handle of a default material is
  // not spelled out in this test.
  const std::string shader = "Resource<tesmo_material::shader::Shader>(" + material.shader.display_text() + ")";
  EXPECT_EQ(debug_text_of(material), "Material { shader: " + shader + ", resource_bindings: {} }");
  // The member function, the typed helper and the call through a reflected reference must all give
  // the same text.
  EXPECT_EQ(material.debug_text(), debug_text_of(material));
  EXPECT_EQ(debug_text(reflect_ref(material)), debug_text_of(material));
  material.bind("diffuseTexture", std::nullopt);
  // Each level adds four spaces, so the value inside the binding sits at sixteen. An empty map
  // stays on one line as {}, which is why a binding is added before this form is checked.
  EXPECT_EQ(debug_text_of(material, true),
            "Material {\n    shader: " + shader +
                ",\n    resource_bindings: {\n        \"diffuseTexture\": Texture(\n            "
                "MaterialTextureBinding {\n                value: None,\n            },\n        ),\n    },\n}");
}

}  // namespace
}  // namespace tesmo
