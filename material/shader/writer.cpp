/*
 * Turns a shader definition into text by walking it from the outside in and sending each part to a
 * `notation::Writer`. `write_shader_definition` owns that writer and passes it by reference to one
 * helper per record, enum, list or optional. The writer is the only shared state, so the order of
 * calls is the order of the text. Each `begin_...` needs its matching end call, and a `field` or
 * `element` call must come right before the value it introduces. The finished string, or the
 * error, comes out only when the writer is moved into `finish`.
 */
#include "material/shader/writer.hpp"

#include <glm/gtc/type_ptr.hpp>

#include "core/notation/writer.hpp"
#include "material/shader/definition_meta.hpp"

namespace tesmo {
namespace {

using notation::Writer;

// The enumerator's number is the index into the `EnumMeta` table, so the table has to list its
// entries in value order without gaps. The index is not checked: `value` must be a declared
// enumerator.
template <DescribedEnum E>
std::string_view name_of(E value) {
  return EnumMeta<E>::entries[static_cast<size_t>(value)].name;
}

template <DescribedEnum E>
void write_enum(Writer& w, E value) {
  w.identifier(name_of(value));
}

// One function per value form keeps the property-kind writer a plain visit.
void value_of(Writer& w, float v) { w.f32(v); }
void value_of(Writer& w, int32_t v) { w.integer(v); }
void value_of(Writer& w, uint32_t v) { w.unsigned_integer(v); }
void value_of(Writer& w, bool v) { w.boolean(v); }
// `values` must point to at least `count` floats lying side by side; the vector and matrix
// overloads get that count from the type.
void tuple_of(Writer& w, const float* values, int count) {
  w.begin_tuple();
  for (int i = 0; i < count; ++i) {
    w.element();
    w.f32(values[i]);
  }
  w.end_tuple();
}
template <glm::length_t L>
void value_of(Writer& w, const glm::vec<L, float, glm::defaultp>& v) {
  tuple_of(w, glm::value_ptr(v), L);
}
// Column after column, as the matrix is stored.
template <glm::length_t C, glm::length_t R>
void value_of(Writer& w, const glm::mat<C, R, float, glm::defaultp>& m) {
  // The tuple is flat, with no grouping per column: a 2x2 matrix with the columns (1, 2) and (3,
  // 4) gives the four elements 1, 2, 3, 4.
  tuple_of(w, glm::value_ptr(m), C * R);
}
// The element type picks the inner `value_of` at compile time, so a list of 3-vectors becomes a
// list of three-element tuples. An empty list is still opened and closed.
template <class T>
void value_of(Writer& w, const std::vector<T>& list) {
  w.begin_list();
  for (const T& element : list) {
    w.element();
    value_of(w, element);
  }
  w.end_list();
}

// The variant's index picks the name, so `SHADER_PROPERTY_KIND_NAMES` must keep the order of the
// alternatives in `ShaderPropertyKind`. If only one of the two is reordered, a payload is written
// under another kind's name.
void write_property_kind(Writer& w, const ShaderPropertyKind& kind) {
  w.begin_struct_variant(SHADER_PROPERTY_KIND_NAMES[kind.index()]);
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        // Color is the one kind handled apart, because its payload is four channel members and not
        // a single `value`.
        if constexpr (std::is_same_v<K, shader_property::Color>) {
          w.field("r"), w.unsigned_integer(k.r);
          w.field("g"), w.unsigned_integer(k.g);
          w.field("b"), w.unsigned_integer(k.b);
          w.field("a"), w.unsigned_integer(k.a);
        } else {
          w.field("value");
          value_of(w, k.value);
          // Asked of the type at compile time: an alternative that declares `max_len` gets the
          // extra field, and the others are written with `value` alone.
          if constexpr (requires { k.max_len; }) {
            w.field("max_len");
            w.unsigned_integer(k.max_len);
          }
        }
      },
      kind);
  w.end_record();
}

// An optional record is written "Some((" ... "))": the record's own parentheses inside Some's.
template <class T, class F>
void optional_of(Writer& w, const std::optional<T>& value, F&& write_payload) {
  if (!value) {
    w.none();
    return;
  }
  // The callback runs only when there is a value and must write exactly one, since `end_some`
  // closes right after it.
  w.begin_some();
  write_payload(*value);
  w.end_some();
}

// No field is ever left out: an optional without a value is written as none under its own field
// name.
void write_draw_parameters(Writer& w, const DrawParameters& p) {
  w.begin_record("DrawParameters");
  w.field("cull_face");
  // `write_enum` is a template and `optional_of` passes only the payload, so a lambda supplies the
  // writer and fixes the enum type.
  optional_of(w, p.cull_face, [&](CullFace v) { write_enum(w, v); });
  w.field("color_write");
  w.begin_record("ColorMask");
  w.field("red"), w.boolean(p.color_write.red);
  w.field("green"), w.boolean(p.color_write.green);
  w.field("blue"), w.boolean(p.color_write.blue);
  w.field("alpha"), w.boolean(p.color_write.alpha);
  w.end_record();
  w.field("depth_write");
  w.boolean(p.depth_write);
  w.field("stencil_test");
  optional_of(w, p.stencil_test, [&](const StencilFunc& f) {
    w.begin_record("StencilFunc");
    w.field("func"), write_compare_func(w, f.func);
    w.field("ref_value"), w.unsigned_integer(f.ref_value);
    w.field("mask"), w.unsigned_integer(f.mask);
    w.end_record();
  });
  w.field("depth_test");
  optional_of(w, p.depth_test, [&](CompareFunc v) { write_compare_func(w, v); });
  w.field("blend");
  optional_of(w, p.blend, [&](const BlendParameters& b) {
    w.begin_record("BlendParameters");
    w.field("func");
    w.begin_record("BlendFunc");
    w.field("sfactor"), write_enum(w, b.func.sfactor);
    w.field("dfactor"), write_enum(w, b.func.dfactor);
    w.field("alpha_sfactor"), write_enum(w, b.func.alpha_sfactor);
    w.field("alpha_dfactor"), write_enum(w, b.func.alpha_dfactor);
    w.end_record();
    w.field("equation");
    w.begin_record("BlendEquation");
    w.field("rgb"), write_enum(w, b.equation.rgb);
    w.field("alpha"), write_enum(w, b.equation.alpha);
    w.end_record();
    // The end call above closes `BlendEquation`; this one closes the `BlendParameters` record
    // opened at the top of the lambda.
    w.end_record();
  });
  w.field("stencil_op");
  w.begin_record("StencilOp");
  w.field("fail"), write_enum(w, p.stencil_op.fail);
  w.field("zfail"), write_enum(w, p.stencil_op.zfail);
  w.field("zpass"), write_enum(w, p.stencil_op.zpass);
  w.field("write_mask"), w.unsigned_integer(p.stencil_op.write_mask);
  w.end_record();
  w.field("scissor_box");
  optional_of(w, p.scissor_box, [&](const ScissorBox& s) {
    w.begin_record("ScissorBox");
    w.field("x"), w.integer(s.x);
    w.field("y"), w.integer(s.y);
    w.field("width"), w.integer(s.width);
    w.field("height"), w.integer(s.height);
    w.end_record();
  });
  w.end_record();
}

// The two line numbers are written as the definition holds them; they are not worked out for the
// text being produced.
void write_pass(Writer& w, const RenderPassDefinition& pass) {
  w.begin_record("RenderPassDefinition");
  w.field("name");
  w.string(pass.name);
  w.field("draw_parameters");
  write_draw_parameters(w, pass.draw_parameters);
  w.field("vertex_shader");
  w.string(pass.vertex_shader.code);
  w.field("vertex_shader_line");
  w.integer(pass.vertex_shader_line);
  w.field("fragment_shader");
  w.string(pass.fragment_shader.code);
  w.field("fragment_shader_line");
  w.integer(pass.fragment_shader_line);
  w.end_record();
}

// The counterpart of the list form of `value_of` for elements that need their own writing code.
// `element` is called here, so the callback must write one value and not call it again.
template <class T, class F>
void list_of(Writer& w, const std::vector<T>& list, F&& write_element) {
  w.begin_list();
  for (const T& element : list) {
    w.element();
    write_element(element);
  }
  w.end_list();
}

}  // namespace

std::string_view compare_func_name(CompareFunc func) { return name_of(func); }

void write_compare_func(Writer& w, CompareFunc func) { w.identifier(name_of(func)); }

// Anything that is not a texture is taken to be a property group. `std::get` throws on another
// alternative, so a new resource kind needs its own branch before that point.
void write_shader_resource_kind(Writer& w, const ShaderResourceKind& kind) {
  if (const auto* texture = std::get_if<shader_resource::Texture>(&kind)) {
    w.begin_struct_variant("Texture");
    w.field("kind");
    write_enum(w, texture->kind);
    w.field("fallback");
    write_enum(w, texture->fallback);
    w.end_record();
    return;
  }
  // The list itself is the variant's payload, with no field name around it, which is why this form
  // has its own closing call instead of `end_record`.
  w.begin_newtype_variant("PropertyGroup");
  list_of(w, std::get<shader_resource::PropertyGroup>(kind).properties,
          [&](const ShaderProperty& property) {
            w.begin_record("ShaderProperty");
            w.field("name");
            w.string(property.name);
            w.field("kind");
            write_property_kind(w, property.kind);
            w.end_record();
          });
  w.end_newtype_variant();
}

Result<std::string, notation::Error> write_shader_definition(const ShaderDefinition& definition) {
  Writer w;  // the default options are the engine's layout: CR LF, four spaces, no names
  w.begin_record("ShaderDefinition");
  w.field("name");
  w.string(definition.name);
  w.field("passes");
  list_of(w, definition.passes, [&](const RenderPassDefinition& pass) { write_pass(w, pass); });
  w.field("resources");
  list_of(w, definition.resources, [&](const ShaderResourceDefinition& resource) {
    w.begin_record("ShaderResourceDefinition");
    w.field("name");
    w.string(resource.name);
    w.field("kind");
    write_shader_resource_kind(w, resource.kind);
    w.field("binding");
    w.unsigned_integer(resource.binding);
    w.end_record();
  });
  w.field("disabled_passes");
  list_of(w, definition.disabled_passes, [&](const std::string& name) { w.string(name); });
  w.end_record();
  // `finish` uses up the writer. The calls above hand back no status that is looked at, so a
  // failure during writing reaches the caller only through this result.
  return std::move(w).finish();
}

}  // namespace tesmo
