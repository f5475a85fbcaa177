// The stored form of a material and the loader of material files.
#include "material/material_loader.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "core/visitor/visit.hpp"
#include "core/visitor/visitor.hpp"
#include "resource/testing/fakes.hpp"

namespace tesmo {
namespace {

// Every value kind once, with values that tell the elements apart.
MaterialPropertyGroup every_kind() {
  MaterialPropertyGroup g;
  // `insert_or_assign` means a name used twice would silently keep only the later value, so each
  // name in this list has to be unique.
  auto put = [&](const char* name, MaterialProperty value) { g.properties.insert_or_assign(ImmutableString(name), std::move(value)); };
  put("float", 1.5f);
  put("floats", std::vector<float>{1.0f, -2.25f});
  // The explicit types matter here: they choose the variant alternative, and with it the id that
  // is stored in the file.
  put("int", int32_t{-7});
  put("ints", std::vector<int32_t>{3, -4});
  // 4000000000 is above the largest `int32_t`, 2147483647, so a value that passed through a signed
  // field would not compare equal.
  put("uint", uint32_t{4000000000u});
  put("uints", std::vector<uint32_t>{5});
  put("vec2", Vector2(1, 2));
  put("vec2s", std::vector<Vector2>{{3, 4}, {5, 6}});
  put("vec3", Vector3(1, 2, 3));
  put("vec3s", std::vector<Vector3>{{4, 5, 6}});
  put("vec4", Vector4(1, 2, 3, 4));
  put("vec4s", std::vector<Vector4>{{5, 6, 7, 8}});
  put("mat2", Matrix2(1, 2, 3, 4));
  put("mat2s", std::vector<Matrix2>{Matrix2(5, 6, 7, 8)});
  put("mat3", Matrix3(1, 2, 3, 4, 5, 6, 7, 8, 9));
  put("mat3s", std::vector<Matrix3>{Matrix3(2.0f)});
  Matrix4 m4(1.0f);
  // glm indexes the column first, so this sets the first row of the fourth column. The matrix is
  // then no longer symmetric, and reading it back with rows and columns swapped would be noticed.
  m4[3][0] = 9.0f;
  put("mat4", m4);
  put("mat4s", std::vector<Matrix4>{m4, Matrix4(0.5f)});
  put("bool", true);
  put("color", Color(1, 2, 3, 4));
  put("empty", std::vector<float>{});
  return g;
}

// Gives each test a manager that reads from an in-memory file store and has the material loader
// and the needed constructors registered. The helpers write a material to text, read bytes back,
// and compare two materials.
class MaterialFileTest : public ::testing::Test {
 protected:
  MaterialFileTest() : io(std::make_shared<test::MemoryIo>()), manager(io, std::make_shared<TaskPool>(2)) {
    set_loader(*lock_with_timeout(*manager.state()->loaders), std::make_unique<MaterialLoader>(manager));
    auto constructors = manager.state()->constructors;
    add_constructor<Shader>(*constructors);
    add_constructor<Texture>(*constructors);
    add_constructor<Material>(*constructors);
    manager.load_registry();
  }

  // A material using every kind of binding and value, with an embedded shader.
  Material rich_material() {
    ShaderDefinition definition;
    definition.name = "Custom";
    Material m = Material::from_shader(
        ShaderResource(UntypedResource::new_embedded(std::make_unique<Shader>(std::move(definition)))));
    m.bind("properties", property_group_binding(every_kind()));
    m.bind("emptyGroup", property_group_binding({}));
    m.bind("noTexture", std::nullopt);
    // Only a header with a fresh uuid and a default state, so there is no texture data behind it;
    // the comparison after reading goes by the uuid.
    m.bind("external", TextureResource::adopt(UntypedResource::from_header(
                           ResourceHeader{Uuid::new_v4(), ResourceKind::External, ResourceState{}})));
    return m;
  }

  // `visit` serves both directions, which is why the material is taken by non-const reference: a
  // fresh `Visitor` collects the fields, while a loaded one supplies them. The region name must be
  // the same "Material" when the text is read.
  static std::string text_of(Material& m) {
    Visitor visitor;
    EXPECT_TRUE(m.visit("Material", visitor).is_ok());
    return save_ascii_to_string(visitor);
  }

  Result<Material, MaterialError> read(std::string_view bytes) {
    return load_material_from_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, manager);
  }
  // Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failure the
  // caller gets an empty material and the test runs on.
  Material read_ok(std::string_view bytes) {
    auto m = read(bytes);
    EXPECT_TRUE(m.is_ok()) << (m.is_ok() ? "" : m.error().to_string());
    return m.is_ok() ? std::move(m).value() : Material();
  }

  // The sizes are compared first, so finding each name of `a` in `b` also proves that `b` has no
  // further bindings. Shaders and textures are compared by uuid only, not by their data. A failed
  // ASSERT leaves this function but not the calling test.
  static void expect_same(const Material& a, const Material& b) {
    EXPECT_EQ(a.shader.resource_uuid(), b.shader.resource_uuid());
    ASSERT_EQ(a.resource_bindings.size(), b.resource_bindings.size());
    for (const auto& [name, binding] : a.resource_bindings) {
      SCOPED_TRACE(name.text());
      const MaterialResourceBinding* other = b.binding_ref(name);
      ASSERT_NE(other, nullptr);
      // Equal indexes mean both bindings hold the same alternative, so the pointers taken from
      // `other` below are not null.
      ASSERT_EQ(binding.index(), other->index());
      if (const MaterialTextureBinding* t = as_texture(binding)) {
        const MaterialTextureBinding* u = as_texture(*other);
        ASSERT_EQ(t->value.has_value(), u->value.has_value());
        if (t->value) {
          EXPECT_EQ(t->value->resource_uuid(), u->value->resource_uuid());
        }
      } else {
        EXPECT_EQ(as_property_group(binding)->properties, as_property_group(*other)->properties);
      }
    }
  }

  // Must stay declared before `manager`: members are initialized in declaration order, and the
  // manager is constructed from `io`.
  std::shared_ptr<test::MemoryIo> io;
  ResourceManager manager;
};

// The reading side of a written tree, to look at the regions and fields it holds.
Visitor reread(const Visitor& written) {
  // The written tree takes a round trip through the binary form, since lookups are made on a
  // loaded visitor and not on the one that did the writing.
  auto bytes = save_binary_to_vec(written);
  return std::move(load_binary_from_reader(*bytes)).value();
}

TEST_F(MaterialFileTest, WritesTheTreeWithFixedNamesAndKinds) {
  Material m;
  m.bind("noTexture", std::nullopt);
  MaterialPropertyGroup g;
  g.properties.insert_or_assign(ImmutableString("b"), true);
  g.properties.insert_or_assign(ImmutableString("c"), Color(1, 2, 3, 4));
  g.properties.insert_or_assign(ImmutableString("f"), std::vector<float>{});
  m.bind("group", property_group_binding(std::move(g)));
  Visitor written;
  ASSERT_TRUE(m.visit("Material", written).is_ok());
  Visitor v = reread(written);

  auto root = v.enter_region("Material").value();
  ASSERT_TRUE(v.find_field_of("Uuid", FieldTag::Uuid).is_err());  // the uuid belongs to "Shader"
  {
    // The region is left when `shader` goes out of scope. The block thus brings the position back
    // to "Material" before "ResourceBindings" is entered.
    auto shader = v.enter_region("Shader").value();
    EXPECT_TRUE(v.find_field_of("Uuid", FieldTag::Uuid).is_ok());
    EXPECT_TRUE(v.has_region("Embedded"));
  }
  auto bindings = v.enter_region("ResourceBindings").value();
  EXPECT_EQ(v.find_field_of("Count", FieldTag::U32).value()->as_scalar<uint32_t>(), 2u);
  // Items are recognized by their key and not by their position, so the test does not depend on
  // the order in which the map is written.
  for (int i = 0; i < 2; ++i) {
    auto item = v.enter_region("Item" + std::to_string(i)).value();
    std::string key(v.find_field_of("Key", FieldTag::String).value()->text());
    auto value = v.enter_region("Value").value();
    auto content = v.enter_region("0").value();
    if (key == "noTexture") {
      EXPECT_EQ(v.find_field_of("Id", FieldTag::U32).is_err(), true);  // "Id" stands beside "0"
      auto binding = v.enter_region("Value").value();
      // A binding without a texture stores the flag 0 and no "Data" region at all.
      EXPECT_EQ(v.find_field_of("IsSome", FieldTag::U8).value()->as_scalar<uint32_t>(), 0u);
      EXPECT_FALSE(v.has_region("Data"));
      continue;
    }
    ASSERT_EQ(key, "group");
    auto properties = v.enter_region("Properties").value();
    EXPECT_EQ(v.find_field_of("Count", FieldTag::U32).value()->as_scalar<uint32_t>(), 3u);
    for (int p = 0; p < 3; ++p) {
      auto prop = v.enter_region("Item" + std::to_string(p)).value();
      std::string name(v.find_field_of("Key", FieldTag::String).value()->text());
      auto pv = v.enter_region("Value").value();
      uint64_t id = v.find_field_of("Id", FieldTag::U32).value()->as_scalar<uint32_t>();
      if (name == "b") {
        // The id is the position of the value's kind, counted from 0. The order of `every_kind`
        // shows it: "floats" is 1, "bool" is 18 and "color" is 19. Changing these numbers would
        // make stored files unreadable or read as another kind.
        EXPECT_EQ(id, 18u);
        EXPECT_TRUE(v.find_field_of("0", FieldTag::Bool).is_ok());
      } else if (name == "c") {
        EXPECT_EQ(id, 19u);
        // A color is a region of four byte fields, whereas the bool above is a single field named
        // "0".
        auto color = v.enter_region("0").value();
        for (const char* c : {"R", "G", "B", "A"}) EXPECT_TRUE(v.find_field_of(c, FieldTag::U8).is_ok()) << c;
      } else {
        EXPECT_EQ(id, 1u);
        auto list = v.enter_region("0").value();
        EXPECT_EQ(v.find_field_of("Length", FieldTag::U32).value()->as_scalar<uint32_t>(), 0u);
        // "Length" is the only thing stored for an empty list: no data field and no child regions.
        EXPECT_EQ(v.current_node().fields.size(), 1u);
        EXPECT_TRUE(v.current_node().children.empty());
      }
    }
  }
}

TEST_F(MaterialFileTest, TextAndBinaryFormsReadBackTheSameMaterial) {
  Material source = rich_material();
  std::string text = text_of(source);
  // The first four bytes tell the two forms apart: TTAX for text, TBAF for binary.
  ASSERT_EQ(text.compare(0, 4, "TTAX"), 0);
  Material from_text = read_ok(text);
  expect_same(source, from_text);
  // The embedded shader came back with its data.
  EXPECT_EQ(from_text.shader.data_ref()->definition.name, "Custom");

  // Conversion of a saved file gives the binary form, which reads the same.
  io->put("m.material", text);
  // The temporary loader lives until the end of this full statement, so it is still there while
  // `block_on` runs the conversion.
  auto converted = block_on(MaterialLoader(manager).convert("m.material", "n.material", io));
  ASSERT_TRUE(converted.is_ok()) << converted.error().to_string();
  std::string binary = *io->get("n.material");
  ASSERT_EQ(binary.compare(0, 4, "TBAF"), 0);
  expect_same(source, read_ok(binary));

  // An empty material: "Count" 0 and an empty map.
  Material empty;
  std::string empty_text = text_of(empty);
  EXPECT_TRUE(read_ok(empty_text).resource_bindings.empty());
}

// A material read in place (as embedded data of another file is) never writes into the header
// of the shader it had: other materials may share that shader.
TEST_F(MaterialFileTest, ReadingInPlaceLeavesTheOldShaderAlone) {
  ShaderDefinition other;
  other.name = "Other";
  Material stored = Material::from_shader(
      ShaderResource(UntypedResource::new_embedded(std::make_unique<Shader>(std::move(other)))));
  std::string text = text_of(stored);
  std::string broken = text;
  // Renames the first uuid field so that looking it up fails. The new name is equally long, so the
  // rest of the text keeps its place.
  broken.replace(broken.find("Uuid<uuid:"), 4, "Uuix");

  ShaderDefinition mine;
  mine.name = "Mine";
  ShaderResource shared(UntypedResource::new_embedded(std::make_unique<Shader>(std::move(mine))));
  auto read_into = [&](Material& m, const std::string& bytes) {
    Visitor v = std::move(load_from_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})).value();
    // Reading a resource needs the manager, and `visit` finds it on the visitor's blackboard.
    // Without this line the read would fail with a different error from the one tested here.
    v.blackboard_insert(std::make_shared<ResourceManager>(manager));
    return m.visit("Material", v);
  };

  Material failed = Material::from_shader(shared);
  auto error = read_into(failed, broken);
  ASSERT_TRUE(error.is_err());
  EXPECT_EQ(error.error().kind(), VisitErrorKind::FieldDoesNotExist);
  // The failed read left the material with the very handle it had before.
  EXPECT_EQ(failed.shader, shared);

  Material read = Material::from_shader(shared);
  ASSERT_TRUE(read_into(read, text).is_ok());
  // A successful read swaps in another handle instead of filling the old header, so `shared` still
  // names the shader "Mine".
  EXPECT_NE(read.shader, shared);
  EXPECT_EQ(read.shader.data_ref()->definition.name, "Other");
  EXPECT_EQ(shared.data_ref()->definition.name, "Mine");
}

TEST_F(MaterialFileTest, SavesTheTextFormAndLoadsThroughTheManager) {
  test::ScratchFolder folder;
  Material source = rich_material();
  // `save` writes to the disk and not to the fixture's `MemoryIo`, so the result is opened with
  // `fopen`.
  ASSERT_TRUE(source.save("saved.material").is_ok());
  std::FILE* file = std::fopen("saved.material", "rb");
  ASSERT_NE(file, nullptr);
  char magic[4] = {};
  EXPECT_EQ(std::fread(magic, 1, 4, file), 4u);
  std::fclose(file);
  // `magic` has no terminating zero, so exactly four bytes are compared and it is not treated as a
  // string.
  EXPECT_EQ(std::memcmp(magic, "TTAX", 4), 0);

  io->put("data/a.material", text_of(source));
  auto resource = manager.request<Material>("data/a.material");
  ASSERT_TRUE(resource.is_ok());
  auto loaded = test::wait(resource->untyped());
  ASSERT_TRUE(loaded.is_ok()) << loaded.error().display_text();
  // The data may be borrowed only now that the wait has shown the load to be successful.
  expect_same(source, *resource->data_ref());

  // Missing folders are not created; the failure comes back as a result.
  EXPECT_FALSE(source.save("no/such/folder/x.material").is_ok());
}

TEST_F(MaterialFileTest, BadFilesFailWithTheReadersError) {
  // `text_of` takes a non-const reference, which cannot bind to a returned temporary.
  // Dereferencing the `unique_ptr` gives an lvalue that lives until the statement ends.
  std::string valid = text_of(*std::make_unique<Material>(rich_material()));
  // Works on a copy and changes the first match only, so each case differs from the valid text in
  // a single place.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string s = valid;
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
    return s;
  };
  // The rich material also holds a float property, whose id is 0 too. With a single binding and no
  // properties, the first `Id<u32:0>` is the one of the binding.
  Material with_binding;
  with_binding.bind("t", std::nullopt);
  std::string one_binding = text_of(with_binding);
  std::string binding_id = one_binding;
  binding_id.replace(binding_id.find("Id<u32:0>"), 9, "Id<u32:2>");
  // One item is really present, so reading gets through Item0 and the error names Item1.
  std::string binding_count = one_binding;
  binding_count.replace(binding_count.find("Count<u32:1>"), 12, "Count<u32:4000000000>");

  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"three bytes", "TTA", "Failed to visit data source. Reason: NotSupportedFormat"},
      {"other magic", "ABCD" + std::string(96, 'x'), "Failed to visit data source. Reason: NotSupportedFormat"},
      {"binding id", binding_id,
       "Failed to visit data source. Reason: User(\"Unknown ID for type `MaterialResourceBinding`: `2`\")"},
      {"property id", replaced("Id<u32:19>", "Id<u32:20>"),
       "Failed to visit data source. Reason: User(\"Unknown ID for type `MaterialProperty`: `20`\")"},
      // A count far beyond what the file holds fails at the first missing item, without
      // making room for the claimed number first.
      {"count", binding_count,
       "Failed to visit data source. Reason: RegionDoesNotExist(\"__ROOT__ > Material > ResourceBindings > Item1\")"},
      {"kind", replaced("Id<u32:19>", "Id<i32:19>"), "Failed to visit data source. Reason: FieldTypeDoesNotMatch"},
      {"missing shader", replaced("Shader[", "Shades["),
       "Failed to visit data source. Reason: RegionDoesNotExist(\"__ROOT__ > Material > Shader\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = read(c.bytes);
    ASSERT_TRUE(m.is_err());
    // Only the start of the message is compared, so further text may follow. A message that is too
    // short still fails, because `substr` then returns less than expected.
    EXPECT_EQ(m.error().to_string().substr(0, c.message.size()), c.message);
  }
}

TEST_F(MaterialFileTest, FailedLoadsReportTheMaterialError) {
  io->put("data/three.material", "TTA");
  // The file exists but reading it is made to fail, so the error comes from the read and not from
  // a missing path.
  io->read_failures.insert("data/locked.material");
  io->put("data/locked.material", "");
  auto three = manager.request<Material>("data/three.material");
  auto locked = manager.request<Material>("data/locked.material");
  auto r3 = test::wait(three->untyped());
  auto rl = test::wait(locked->untyped());
  ASSERT_TRUE(r3.is_err());
  ASSERT_TRUE(rl.is_err());
  EXPECT_EQ(r3.error().display_text(), "Failed to visit data source. Reason: NotSupportedFormat");
  // The error object kept in the resource state is still the material error, here seen through its
  // debug form.
  EXPECT_EQ(r3.error().object()->debug_text(), "Visit(NotSupportedFormat)");
  // `rfind` with position 0 can match only at the start, so this is a prefix test; the detail of
  // the I/O error after it is left open.
  EXPECT_EQ(rl.error().display_text().rfind("Failed to visit data source. Reason: FileLoadError(Io(", 0), 0u)
      << rl.error().display_text();
}

TEST(MaterialLoaderTest, AnswersForItsOneExtension) {
  ResourceManager manager(std::make_shared<test::MemoryIo>(), std::make_shared<TaskPool>(1));
  MaterialLoader loader(manager);
  EXPECT_EQ(loader.extensions(), std::vector<std::string_view>{"material"});
  EXPECT_EQ(loader.data_type_uuid(), Uuid::parse("0e54fe44-0c58-4108-a681-d6eefc88c234").value());
  struct Case {
    std::string_view extension;
    bool native;
  };
  // Case is ignored but the whole name has to match: "materia" and "materials" rule out a
  // comparison of prefixes in either direction.
  for (const Case& c : {Case{"material", true}, Case{"MATERIAL", true}, Case{"MaTeRiAl", true}, Case{"materials", false},
                        Case{"materia", false}, Case{"", false}, Case{"shader", false}}) {
    EXPECT_EQ(loader.is_native_extension(c.extension), c.native) << c.extension;
    EXPECT_EQ(loader.supports_extension(c.extension), c.native) << c.extension;
  }
  EXPECT_EQ(loader.default_import_options(), nullptr);
}

// The manager owns its loaders; a loader that held the manager would keep both alive for ever.
TEST(MaterialLoaderTest, DoesNotKeepItsManagerAlive) {
  auto io = std::make_shared<test::MemoryIo>();
  Material empty;
  Visitor visitor;
  ASSERT_TRUE(empty.visit("Material", visitor).is_ok());
  io->put("a.material", save_ascii_to_string(visitor));

  // Both are declared outside the block so that they outlive the manager created in it.
  std::unique_ptr<MaterialLoader> loader;
  std::weak_ptr<Mutex<ResourceManagerState>> state;
  {
    ResourceManager manager(io, std::make_shared<TaskPool>(1));
    // One loader goes into the manager and a second stays outside, so a strong reference held by
    // either of them would keep the state alive.
    set_loader(*lock_with_timeout(*manager.state()->loaders), std::make_unique<MaterialLoader>(manager));
    loader = std::make_unique<MaterialLoader>(manager);
    state = manager.shared_state();
  }
  // Has to come after the block: the weak pointer expires only once the last owner of the state is
  // gone.
  EXPECT_TRUE(state.expired());
  // The loader still works as an object and gets its file through `io`. Even a material without
  // bindings has a shader resource to read, and that is where the absent manager is reported.
  auto loaded = block_on(loader->load("a.material", io));
  ASSERT_TRUE(loaded.is_err());
  EXPECT_EQ(loaded.error().display_text(),
            "Failed to visit data source. Reason: User(\"Resource manager must be available when deserializing "
            "resources!\")");
}

}  // namespace
}  // namespace tesmo
