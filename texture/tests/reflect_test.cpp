// The texture types as reflection and the debug text see them.
#include <gtest/gtest.h>

#include "texture/texture_data.hpp"
#include "texture/texture_meta.hpp"
#include "texture/texture_resource.hpp"
#include "resource/resource_reflect.hpp"
#include "core/reflect/path.hpp"
#include "core/reflect/reflect_impl.hpp"

namespace tesmo {
namespace {

using K = TexturePixelKind;
using Kind = TextureKind;

// Owned strings, so that a list stays usable after the callback that lent the entries has
// returned.
struct Field {
  std::string name, display, description, type;
};
// Flattens a value's reflected fields into a list, in the order the type hands them out. The tests
// compare by index, so a reordered field fails them just as a renamed one does.
std::vector<Field> fields_of(ReflectCRef value) {
  std::vector<Field> out;
  // The type lends its entries through a callback, possibly in more than one span, so each call
  // appends rather than assigns. `out` is captured by reference, which needs the callback to be
  // done before this function returns.
  value.info->fields(value.ptr, [&](std::span<const FieldEntry> entries) {
    for (const FieldEntry& e : entries)
      out.push_back({std::string(e.descriptor->name), std::string(e.descriptor->display_name),
                     std::string(e.descriptor->description), std::string(e.type_name())});
  });
  return out;
}

// Looks up one field by its reflected name. The result stays empty when the type reports no such
// field; otherwise it refers into the value, which must therefore outlive it.
std::optional<ReflectCRef> field_of(ReflectCRef value, std::string_view name) {
  std::optional<ReflectCRef> found;
  value.info->field(value.ptr, name, [&](std::optional<ReflectCRef> f) { found = f; });
  return found;
}

// Pins the type path, the assembly, the doc text and the full ordered field list of a default
// texture. Code that finds a field by name depends on these strings, so renaming one here is a
// change of interface and not a cosmetic edit.
TEST(TextureReflection, TextureIdentityAndFields) {
  const Texture texture;
  const TypeInfo& info = reflect_info<Texture>();
  EXPECT_EQ(info.type_name(), "tesmo_texture::Texture");
  EXPECT_EQ(info.assembly_name(), "tesmo-texture");
  // The leading space belongs to the doc text and must be kept.
  EXPECT_EQ(info.doc(), " Actual texture data.");

  const std::vector<Field> fields = fields_of(reflect_ref(texture));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"kind", "Kind"},
      {"bytes", "Bytes"},
      {"pixel_kind", "Pixel Kind"},
      {"minification_filter", "Minification Filter"},
      {"magnification_filter", "Magnification Filter"},
      {"s_wrap_mode", "S Wrap Mode"},
      {"t_wrap_mode", "T Wrap Mode"},
      {"r_wrap_mode", "R Wrap Mode"},
      {"base_level", "Base Level"},
      {"max_level", "Max Level"},
      {"min_lod", "Min Lod"},
      {"max_lod", "Max Lod"},
      {"lod_bias", "Lod Bias"},
      {"mip_count", "Mip Count"},
      {"anisotropy", "Anisotropy"},
      {"modifications_counter", "Modifications Counter"},
      {"sampler_properties_modifications", "Sampler Properties Modifications"},
      {"is_render_target", "Is Render Target"},
  };
  // Has to be an ASSERT: the loop indexes both lists with the same `i`, and a longer reflected
  // list would read past the end of `expected`.
  ASSERT_EQ(fields.size(), expected.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].name, expected[i].first);
    EXPECT_EQ(fields[i].display, expected[i].second);
    // No texture field carries a description, unlike the fields of the texture kind's variants
    // below. The field name is streamed because the index alone would not tell which field failed.
    EXPECT_EQ(fields[i].description, "") << fields[i].name;
  }
  // Positions follow the list above: 9 is max_level, an unsigned 64-bit number, and 10 is min_lod,
  // a float.
  EXPECT_EQ(fields[0].type, "tesmo_texture::TextureKind");
  EXPECT_EQ(fields[1].type, "tesmo_texture::TextureBytes");
  EXPECT_EQ(fields[2].type, "tesmo_texture::TexturePixelKind");
  EXPECT_EQ(fields[9].type, "u64");
  EXPECT_EQ(fields[10].type, "f32");
  // The cache slot is printed but never reflected.
  EXPECT_FALSE(field_of(reflect_ref(texture), "cache_index"));
  // Lookup goes by the exact field name. "Kind" is only the display form of "kind", so it finds
  // nothing.
  EXPECT_FALSE(field_of(reflect_ref(texture), "Kind"));
}

// A variant's fields are named "Variant@field", while the display name leaves the prefix out.
// Which fields exist depends on the value and not on the type alone: a Line has one and a Volume
// three, and they are asked for anew for each value.
TEST(TextureReflection, KindReflectsItsActiveVariantOnly) {
  struct Case {
    Kind kind;
    std::vector<Field> fields;
  } cases[] = {
      {Kind::Line{7}, {{"Line@length", "Length", " Length of the texture.", "u32"}}},
      {Kind::Rectangle{3, 4},
       {{"Rectangle@width", "Width", " Width of the texture.", "u32"},
        {"Rectangle@height", "Height", " Height of the texture.", "u32"}}},
      {Kind::Cube{512}, {{"Cube@size", "Size", " Width and height of the cube face.", "u32"}}},
      {Kind::Volume{1, 2, 3},
       {{"Volume@width", "Width", " Width of the volume.", "u32"},
        {"Volume@height", "Height", " Height of the volume.", "u32"},
        {"Volume@depth", "Depth", " Depth of the volume.", "u32"}}},
  };
  const TypeInfo& info = reflect_info<Kind>();
  EXPECT_EQ(info.type_name(), "tesmo_texture::TextureKind");
  EXPECT_EQ(info.doc(), " Texture kind.");
  EXPECT_EQ(info.assembly_name(), "tesmo-texture");
  for (const Case& c : cases) {
    // Labels failures with the case's first field name, so every case needs at least one expected
    // field; the prefix comparison below relies on this too.
    SCOPED_TRACE(c.fields.front().name);
    const std::vector<Field> fields = fields_of(reflect_ref(c.kind));
    ASSERT_EQ(fields.size(), c.fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i].name, c.fields[i].name);
      EXPECT_EQ(fields[i].display, c.fields[i].display);
      EXPECT_EQ(fields[i].description, c.fields[i].description);
      EXPECT_EQ(fields[i].type, c.fields[i].type);
    }
    // Names of the other variants find nothing.
    for (std::string_view other : {"Line@length", "Rectangle@width", "Cube@size", "Volume@depth"}) {
      // Compares the parts before '@'. For Rectangle{3, 4}, "Rectangle@width" gives Rectangle on
      // both sides and must be found, while "Cube@size" gives Cube against Rectangle and must not.
      // The list names each variant once, so each case expects exactly one hit.
      const bool own = other.substr(0, other.find('@')) == c.fields.front().name.substr(0, c.fields.front().name.find('@'));
      EXPECT_EQ(field_of(reflect_ref(c.kind), other).has_value(), own) << other;
    }
  }

  // Setting a size by name changes that size only; a value of another type comes back.
  Texture texture;
  texture.kind = Kind::Rectangle{3, 4};
  ReflectRef kind{&texture.kind, &info};
  // A successful set hands back the value it replaced: the height was 4, so the box holds 4 while
  // the field becomes 9. The ASSERT inside the lambda returns from the lambda only, and the test
  // goes on after the call.
  info.set_field(kind.ptr, "Rectangle@height", ReflectBox::make<uint32_t>(9), [](SetFieldResult r) {
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(*r->get().cast<uint32_t>(), 4u);
  });
  // Comparing the whole kind also shows that the width is still 3.
  EXPECT_EQ(texture.kind, Kind(Kind::Rectangle{3, 9}));
  // A float is not converted to the field's u32, not even a whole number such as 1.0. The name
  // exists here, so the error is a type mismatch and not a missing field.
  info.set_field(kind.ptr, "Rectangle@width", ReflectBox::make<float>(1.0f), [](SetFieldResult r) {
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(std::holds_alternative<FieldTypeMismatch>(r.error()));
  });
  // Naming a field of another variant does not switch the variant. The value is a Rectangle, so
  // "Cube@size" does not exist for it, although the box has the type that field would take.
  info.set_field(kind.ptr, "Cube@size", ReflectBox::make<uint32_t>(1), [](SetFieldResult r) {
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(std::holds_alternative<FieldNotFound>(r.error()));
  });
  // Neither refused call may leave a partial change: the kind is still what the first set made it.
  EXPECT_EQ(texture.kind, Kind(Kind::Rectangle{3, 9}));
}

// Covers the types that have no named fields: the byte storage, whose single field goes by its
// position, and the enumerations and options, whose default values list no fields at all.
TEST(TextureReflection, BytesAndEnumerations) {
  const TextureBytes bytes{{1, 2, 3}};
  const TypeInfo& info = reflect_info<TextureBytes>();
  EXPECT_EQ(info.type_name(), "tesmo_texture::TextureBytes");
  EXPECT_EQ(info.doc(), " Data storage of a texture.");
  EXPECT_EQ(info.assembly_name(), "tesmo-texture");
  const std::vector<Field> fields = fields_of(reflect_ref(bytes));
  ASSERT_EQ(fields.size(), 1u);
  // An unnamed field is called by its index, so both the name and the display name are "0".
  EXPECT_EQ(fields[0].name, "0");
  EXPECT_EQ(fields[0].display, "0");
  auto vector = field_of(reflect_ref(bytes), "0");
  ASSERT_TRUE(vector);
  // Equal addresses show that the field refers to the texture's own vector and not to a copy, so
  // reflecting a large texture does not duplicate its bytes.
  EXPECT_EQ(vector->cast<std::vector<uint8_t>>(), &bytes.bytes);
  // The vector type is registered by the core module, even though it is reached through a texture
  // type.
  EXPECT_EQ(vector->info->assembly_name(), "tesmo-core");

  struct Case {
    const TypeInfo& info;
    std::string_view path;
    std::string_view doc;
  } enums[] = {
      {reflect_info<TexturePixelKind>(), "tesmo_texture::TexturePixelKind",
       " Texture kind defines pixel format of texture."},
      {reflect_info<TextureMinificationFilter>(), "tesmo_texture::TextureMinificationFilter",
       " The texture minifying function is used whenever the pixel being textured maps to an area greater than one "
       "texture element."},
      {reflect_info<TextureMagnificationFilter>(), "tesmo_texture::TextureMagnificationFilter",
       " The texture magnification function is used when the pixel being textured maps to an area less than or equal "
       "to one texture element."},
      {reflect_info<TextureWrapMode>(), "tesmo_texture::TextureWrapMode",
       " Defines a law of texture coordinate modification."},
      {reflect_info<MipFilter>(), "tesmo_texture::MipFilter", " A filter for mip-map generation."},
      {reflect_info<CompressionOptions>(), "tesmo_texture::CompressionOptions",
       " Texture compression options.\n\n # Notes\n\n Try to avoid using compression for normal maps, normals maps "
       "usually has smooth gradients, but compression algorithms used by Tesmo cannot preserve good quality of such "
       "gradients."},
  };
  for (const Case& c : enums) {
    SCOPED_TRACE(std::string(c.path));
    EXPECT_EQ(c.info.type_name(), c.path);
    EXPECT_EQ(c.info.doc(), c.doc);
    EXPECT_EQ(c.info.assembly_name(), "tesmo-texture");
    // Each of these types must be constructible through reflection alone. The result is an
    // optional, so it is checked before it is opened.
    auto value = c.info.new_default();
    ASSERT_TRUE(value);
    // The reference points into the box, which lives until the end of the iteration.
    EXPECT_TRUE(fields_of(value->get()).empty());
  }
}

// Setting a whole value through its type swaps it when the box holds the same type, and refuses
// any other box without touching the target. In both outcomes a box comes back to the caller: the
// old value on success, the rejected one on failure.
TEST(TextureReflection, WholeValuesAreReplacedOnlyByTextures) {
  Texture texture;
  Texture other;
  other.pixel_kind = K::R16F;
  other.mip_count = 3;
  const TypeInfo& info = reflect_info<Texture>();
  SetResult replaced = info.set(&texture, ReflectBox::make(other));
  ASSERT_TRUE(replaced.is_ok());
  // The returned box holds the texture as it was before the call, with the default pixel kind
  // RGBA8, while the target has taken over R16F.
  EXPECT_EQ(replaced->get().cast<Texture>()->pixel_kind, K::RGBA8);
  EXPECT_EQ(texture.pixel_kind, K::R16F);
  EXPECT_EQ(texture.mip_count, 3u);

  ReflectBox number = ReflectBox::make<uint32_t>(3);
  // Taken before the move, since `number` gives up its contents in the call below. The same
  // address in the error shows that the caller gets its own box back and not a copy of it.
  const void* address = number.ptr();
  SetResult refused = info.set(&texture, std::move(number));
  ASSERT_TRUE(refused.is_err());
  EXPECT_EQ(refused.error().ptr(), address);
  // Still the value of the first, successful set.
  EXPECT_EQ(texture.pixel_kind, K::R16F);

  // A reflected copy shares the renderer's cache slot, as every texture copy does.
  std::optional<ReflectBox> copy = info.clone_boxed(&texture);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->get().cast<Texture>()->cache_index, texture.cache_index);
}

// Treats the handle as a reflected value of its own: its type name is built from the texture's
// path, it has one field, and cloning or walking it leads to the same underlying resource.
TEST(TextureReflection, TextureResourceHandle) {
  const TextureResource target = texture_resource::new_cube_render_target(8);
  const TypeInfo& info = reflect_info<TextureResource>();
  EXPECT_EQ(info.type_name(), "tesmo_resource::Resource<tesmo_texture::Texture>");
  const std::vector<Field> fields = fields_of(reflect_ref(target));
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].name, "untyped");
  // Searching backwards from position 0 can only match at the start, so this is a test for a
  // prefix. The rest of the text is left open, and the nil id is the one a render target is
  // created with.
  EXPECT_EQ(debug_text(reflect_ref(target)).rfind(
                "Resource<tesmo_texture::Texture>(00000000-0000-0000-0000-000000000000:Embed", 0),
            0u)
      << debug_text(reflect_ref(target));

  // A reflected copy is one more holder of the same resource, never a copy of its texture.
  std::optional<ReflectBox> copy = info.clone_boxed(&target);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy->get().cast<TextureResource>(), target);
  // The two holders are `target` and the boxed copy. The extra handle used for the path below is
  // made only after this count, so moving it up would turn the 2 into a 3.
  EXPECT_EQ(target.untyped().use_count(), 2);

  // Through the handle down to the loaded texture's own fields.
  TextureResource handle = target;
  // Each dot goes one level down: the handle's field, the shared state behind it, its loaded
  // variant with "Ok@data", and then the texture. The "Ok@" step exists only while the resource is
  // loaded, which a render target is from the start.
  reflect_resolve_path_mut(reflect_ref(handle), "untyped.0.state.Ok@data.is_render_target",
                           [&](Result<ReflectRef, PathError> r) {
                             ASSERT_TRUE(r.is_ok()) << debug_text(r.error());
                             EXPECT_TRUE(*r.value().cast<bool>());
                           });
}

// Pins the whole one-line text, so a new texture field or a changed default has to be added here.
// Bytes are printed as a count only, which keeps the text short for large images.
TEST(TextureDebugText, TextureAndItsParts) {
  const Texture texture;
  // The long number at the end is the largest 64-bit value, which a cache slot holds until an
  // index is stored in it.
  EXPECT_EQ(texture.debug_text(),
            "Texture { kind: Rectangle { width: 0, height: 0 }, bytes: TextureBytes([0 bytes]), pixel_kind: RGBA8, "
            "minification_filter: LinearMipMapLinear, magnification_filter: Linear, s_wrap_mode: Repeat, "
            "t_wrap_mode: Repeat, r_wrap_mode: Repeat, base_level: 0, max_level: 1000, min_lod: -1000.0, "
            "max_lod: 1000.0, lod_bias: 0.0, mip_count: 1, anisotropy: 16.0, modifications_counter: 0, "
            "sampler_properties_modifications: 1, is_render_target: false, "
            "cache_index: AtomicIndex { index: 18446744073709551615 } }");
  // Reflection prints the same text, in both forms.
  EXPECT_EQ(debug_text(reflect_ref(texture)), texture.debug_text());
  // The second argument asks for the spread-out form with four spaces for each level. Only its
  // beginning is compared, again as a prefix.
  EXPECT_EQ(debug_text(reflect_ref(texture), true).rfind("Texture {\n    kind: Rectangle {\n        width: 0,\n", 0), 0u)
      << debug_text(reflect_ref(texture), true);

  // The optional is opened directly, so the byte count must fit the kind: 1 * 2 * 3 texels of 3
  // bytes make 18.
  Texture changed = *Texture::from_bytes(Kind::Volume{1, 2, 3}, K::SRGB8, std::vector<uint8_t>(18));
  // The fields set from here on leave their defaults, so a printer that showed a default or mixed
  // up two wrap modes would fail. Those not touched, such as max_level, must still print as
  // before.
  changed.minification_filter = TextureMinificationFilter::NearestMipMapLinear;
  changed.magnification_filter = TextureMagnificationFilter::Nearest;
  changed.s_wrap_mode = TextureWrapMode::ClampToBorder;
  changed.t_wrap_mode = TextureWrapMode::MirroredRepeat;
  changed.r_wrap_mode = TextureWrapMode::MirrorClampToEdge;
  changed.lod_bias = 0.25f;
  changed.is_render_target = true;
  // Written through the slot itself; the text shows 12, the number the slot holds when it is
  // printed.
  changed.cache_index->store(12);
  EXPECT_EQ(changed.debug_text(),
            "Texture { kind: Volume { width: 1, height: 2, depth: 3 }, bytes: TextureBytes([18 bytes]), "
            "pixel_kind: SRGB8, minification_filter: NearestMipMapLinear, magnification_filter: Nearest, "
            "s_wrap_mode: ClampToBorder, t_wrap_mode: MirroredRepeat, r_wrap_mode: MirrorClampToEdge, base_level: 0, "
            "max_level: 1000, min_lod: -1000.0, max_lod: 1000.0, lod_bias: 0.25, mip_count: 1, anisotropy: 16.0, "
            "modifications_counter: 0, sampler_properties_modifications: 1, is_render_target: true, "
            "cache_index: AtomicIndex { index: 12 } }");

  struct KindCase {
    Kind kind;
    std::string_view text;
  } kinds[] = {{Kind::Line{5}, "Line { length: 5 }"},
               {Kind::Rectangle{1, 2}, "Rectangle { width: 1, height: 2 }"},
               {Kind::Cube{512}, "Cube { size: 512 }"},
               {Kind::Volume{4, 5, 6}, "Volume { width: 4, height: 5, depth: 6 }"}};
  // One case for each variant. The kind prints the same way alone as it does inside a texture.
  for (const KindCase& c : kinds) EXPECT_EQ(debug_text(reflect_ref(c.kind)), c.text);
}

// The names stand in the order of the enumeration's tags, so tag 0 must print R8 and tag 2 RGBA8.
// A kind added to the enumeration needs its name at the same position; with a higher count and no
// new name the loop would run past the array.
TEST(TextureDebugText, PixelKindsByTagAndErrors) {
  const char* names[] = {"R8", "RGB8", "RGBA8", "RG8", "R16", "RG16", "BGR8", "BGRA8", "RGB16",
                         "RGBA16", "DXT1RGB", "DXT1RGBA", "DXT3RGBA", "DXT5RGBA", "R8RGTC", "RG8RGTC",
                         "RGB32F", "RGBA32F", "Luminance8", "LuminanceAlpha8", "Luminance16",
                         "LuminanceAlpha16", "RGB16F", "R32F", "R16F", "SRGBA8", "SRGB8"};
  for (uint32_t tag = 0; tag < TEXTURE_PIXEL_KIND_COUNT; ++tag) {
    const K kind = static_cast<K>(tag);
    EXPECT_EQ(debug_text(reflect_ref(kind)), names[tag]);
    // A bare name has nothing to spread over lines, so both forms agree.
    EXPECT_EQ(debug_text(reflect_ref(kind), true), names[tag]);
  }

  // Messages are printed as quoted strings, with quotes inside them escaped. A file load error
  // wraps a second error, which shows up as a nested pair of brackets.
  struct ErrorCase {
    TextureError error;
    std::string_view text;
  } errors[] = {
      {TextureError::unsupported(), "UnsupportedFormat"},
      {TextureError::io("disk full"), "Io(\"disk full\")"},
      {TextureError::image("bad \"huffman\" code"), "Image(\"bad \\\"huffman\\\" code\")"},
      {TextureError::file_load({FileAccessError::Kind::Io, "not found"}), "FileLoadError(Io(\"not found\"))"},
      {TextureError::file_load({FileAccessError::Kind::Custom, "no such file"}),
       "FileLoadError(Custom(\"no such file\"))"},
  };
  for (const ErrorCase& c : errors) {
    EXPECT_EQ(c.error.debug_text(), c.text);
    DebugOptions alternate;
    alternate.alternate = true;
    const std::string text = render_debug([&](DebugFormatter& f) { debug_form(f, c.error); }, alternate);
    // The spread-out form may break lines after the bracket, so only the name in front of it is
    // compared. UnsupportedFormat has no bracket: find then gives npos and substr keeps the whole
    // text.
    EXPECT_EQ(text.substr(0, text.find('(')), c.text.substr(0, c.text.find('(')));
  }
  // The message for people differs from the debug form: it is a sentence, with the inner error's
  // kind and message unquoted at its end.
  EXPECT_EQ(TextureError::file_load({FileAccessError::Kind::Io, "not found"}).text(),
            "A file load error has occurred Io error: not found");
}

}  // namespace
}  // namespace tesmo
