/*
 * Reads shader text into a ShaderDefinition by recursive descent, from the document through passes
 * and resources down to single values. Most levels pair a field table with a callback that
 * receives the field's position in that table, so the table and the callback's slots or cases must
 * change together. Values go into output references, and an error returns at once through the
 * TESMO_TRY macros; the partly filled definition is a local of parse_shader_definition and is
 * dropped with it. Only after a successful read are the renderer's group properties and the source
 * lines filled in.
 */
#include "material/shader/reader.hpp"

#include <array>
#include <optional>
#include <utility>

#include <glm/gtc/type_ptr.hpp>

#include "core/notation/rules.hpp"
#include "material/shader/definition_meta.hpp"
#include "material/shader/renderer_groups.hpp"

namespace tesmo {
namespace {

using notation::ErrorKind;
using notation::FieldSpec;
using notation::Reader;
using notation::ReadResult;

constexpr uint32_t NESTING_LIMIT = 128;

// ---- value readers ----

template <DescribedEnum E>
constexpr auto make_enum_names() {
  // Runs at compile time for ENUM_NAMES, so the throw below never happens at run time: reaching it
  // stops the build. The check covers both order and gaps, since entry i must have the value i.
  constexpr auto& entries = EnumMeta<E>::entries;
  std::array<std::string_view, entries.size()> names{};
  for (size_t i = 0; i < entries.size(); ++i) {
    // The text names variants by position: the table must list them in declaration order.
    if (static_cast<size_t>(entries[i].value) != i) throw "enum names out of declaration order";
    names[i] = entries[i].name;
  }
  return names;
}
template <DescribedEnum E>
constexpr auto ENUM_NAMES = make_enum_names<E>();

// The index of the matched name is cast directly to E, which is sound only because make_enum_names
// has checked that position equals value. With BlendMode, the text Subtract matches position 1 and
// becomes BlendMode::Subtract. On an unknown name the macro returns first and out keeps its value.
template <DescribedEnum E>
ReadResult<void> read_enum(Reader& r, std::string_view choice, E& out) {
  const size_t index = TESMO_TRY(notation::read_variant_name(r, choice, ENUM_NAMES<E>));
  out = static_cast<E>(index);
  return {};
}

ReadResult<void> read_value(Reader& r, std::string& out) {
  out = TESMO_TRY(r.string());
  return {};
}
ReadResult<void> read_value(Reader& r, bool& out) {
  out = TESMO_TRY(r.boolean());
  return {};
}
ReadResult<void> read_value(Reader& r, float& out) {
  out = TESMO_TRY(r.f32());
  return {};
}
// bool is integral too, but overload resolution prefers the non-template bool overload above, so
// flags are read with boolean() and not as numbers.
template <class T>
  requires std::is_integral_v<T>
ReadResult<void> read_value(Reader& r, T& out) {
  out = TESMO_TRY(r.template integer<T>());
  return {};
}

// The span runs from start to the reader's present position, so this must be called right after
// the last number or bracket that belongs to the faulty tuple.
notation::Error length_error(const Reader& r, size_t start, size_t count) {
  notation::Error e = r.error(ErrorKind::ExpectedDifferentLength, start, r.offset());
  e.expected = "a matrix array";
  e.count = count;
  return e;
}

// A vector or matrix: exactly N numbers in parentheses, in storage order. One number too many
// is read before the length is refused, so the error counts it.
template <size_t N>
ReadResult<void> read_float_tuple(Reader& r, float* out) {
  // Blanks are skipped before the offset is taken, so that an error span opens at the tuple itself
  // and not at the space before it.
  TESMO_TRY_VOID(r.skip_ws());
  const size_t start = r.offset();
  const size_t count = TESMO_TRY(notation::read_tuple(r, [&](size_t i) -> ReadResult<void> {
    const float value = TESMO_TRY(r.f32());
    // With N = 3, the text (1, 2, 3, 4) reaches i = 3, reads the 4 and fails with a count of 4.
    // Still longer tuples also report 4, because reading stops here. The test must come before the
    // store below, which would otherwise write past the end of out.
    if (i >= N) return Err{length_error(r, start, N + 1)};
    out[i] = value;
    return {};
  }));
  // Only short tuples get this far: (1, 2) for N = 3 ends normally with a count of 2 and is
  // refused here, although out[0] and out[1] have already been written.
  if (count != N) return Err{length_error(r, start, count)};
  return {};
}
template <glm::length_t L>
ReadResult<void> read_value(Reader& r, glm::vec<L, float, glm::defaultp>& v) {
  return read_float_tuple<L>(r, glm::value_ptr(v));
}
// glm stores matrices column by column, so the first R numbers in the text are the first column. A
// 3 by 3 matrix takes 9 numbers in a single flat tuple, not nested rows.
template <glm::length_t C, glm::length_t R>
ReadResult<void> read_value(Reader& r, glm::mat<C, R, float, glm::defaultp>& m) {
  return read_float_tuple<size_t{C} * R>(r, glm::value_ptr(m));
}

// Replaces the contents of out instead of adding to them. Every element starts from T{}, so fields
// missing from one element take T's defaults and never the values of the element before it. If an
// element fails, those already read stay in out.
template <class T, class F>
ReadResult<void> read_list_into(Reader& r, std::vector<T>& out, F&& read_element) {
  out.clear();
  TESMO_TRY_VOID(notation::read_list(r, [&](size_t) -> ReadResult<void> {
    T element{};
    TESMO_TRY_VOID(read_element(element));
    out.push_back(std::move(element));
    return {};
  }));
  return {};
}
template <class T>
ReadResult<void> read_value(Reader& r, std::vector<T>& out) {
  return read_list_into(r, out, [&](T& element) { return read_value(r, element); });
}

// The payload is read into a local and copied only after the whole option has been read, so a
// failure part way leaves out as it was. An explicit none clears out, even if it held a value
// before.
template <class T, class F>
ReadResult<void> read_optional(Reader& r, std::optional<T>& out, F&& read_payload) {
  T payload{};
  const bool some = TESMO_TRY(notation::read_option(r, [&] { return read_payload(payload); }));
  if (some)
    out = payload;
  else
    out.reset();
  return {};
}

// ---- draw parameters ----

constexpr FieldSpec COLOR_MASK_FIELDS[] = {{"red", true}, {"green", true}, {"blue", true}, {"alpha", true}};
// The three actions come first because read_stencil_op treats positions 0 to 2 as StencilAction
// and position 3 as the mask.
constexpr FieldSpec STENCIL_OP_FIELDS[] = {{"fail", true}, {"zfail", true}, {"zpass", true}, {"write_mask", true}};
constexpr FieldSpec STENCIL_FUNC_FIELDS[] = {{"func", true}, {"ref_value", true}, {"mask", true}};
constexpr FieldSpec BLEND_FUNC_FIELDS[] = {
    {"sfactor", true}, {"dfactor", true}, {"alpha_sfactor", true}, {"alpha_dfactor", true}};
constexpr FieldSpec BLEND_EQUATION_FIELDS[] = {{"rgb", true}, {"alpha", true}};
constexpr FieldSpec BLEND_PARAMETERS_FIELDS[] = {{"func", true}, {"equation", true}};
constexpr FieldSpec SCISSOR_BOX_FIELDS[] = {{"x", true}, {"y", true}, {"width", true}, {"height", true}};
// Positions here are the case numbers in read_draw_parameters. Entries marked true must be present
// in the text; the other five may be left out, and their callback case then does not run.
constexpr FieldSpec DRAW_PARAMETERS_FIELDS[] = {
    {"cull_face"},  {"color_write", true}, {"depth_write", true}, {"stencil_test"},
    {"depth_test"}, {"blend"},             {"stencil_op", true},  {"scissor_box"}};

// The slots follow COLOR_MASK_FIELDS, so blue, at position 2, is stored through slots[2] wherever
// the text places it. The other slot arrays below rely on the same pairing.
ReadResult<void> read_color_mask(Reader& r, ColorMask& m) {
  bool* slots[] = {&m.red, &m.green, &m.blue, &m.alpha};
  return notation::read_record(r, "ColorMask", COLOR_MASK_FIELDS,
                               [&](size_t i) { return read_value(r, *slots[i]); });
}

ReadResult<void> read_stencil_op(Reader& r, StencilOp& op) {
  StencilAction* actions[] = {&op.fail, &op.zfail, &op.zpass};
  return notation::read_record(r, "StencilOp", STENCIL_OP_FIELDS, [&](size_t i) {
    return i < 3 ? read_enum(r, "StencilAction", *actions[i]) : read_value(r, op.write_mask);
  });
}

ReadResult<void> read_stencil_func(Reader& r, StencilFunc& f) {
  return notation::read_record(r, "StencilFunc", STENCIL_FUNC_FIELDS, [&](size_t i) {
    if (i == 0) return read_enum(r, "CompareFunc", f.func);
    // ref_value and mask must keep the same type: only then is the conditional an lvalue that
    // read_value can write through.
    return read_value(r, i == 1 ? f.ref_value : f.mask);
  });
}

// Two records nested in a third. Position 0 reads the four factors, colour before alpha, and
// position 1 reads the two modes. The inner callbacks have their own indices, which count within
// the inner tables.
ReadResult<void> read_blend_parameters(Reader& r, BlendParameters& b) {
  return notation::read_record(r, "BlendParameters", BLEND_PARAMETERS_FIELDS, [&](size_t i) {
    if (i == 0) {
      BlendFactor* factors[] = {&b.func.sfactor, &b.func.dfactor, &b.func.alpha_sfactor,
                                &b.func.alpha_dfactor};
      return notation::read_record(r, "BlendFunc", BLEND_FUNC_FIELDS, [&](size_t f) {
        return read_enum(r, "BlendFactor", *factors[f]);
      });
    }
    BlendMode* modes[] = {&b.equation.rgb, &b.equation.alpha};
    return notation::read_record(r, "BlendEquation", BLEND_EQUATION_FIELDS,
                                 [&](size_t m) { return read_enum(r, "BlendMode", *modes[m]); });
  });
}

ReadResult<void> read_scissor_box(Reader& r, ScissorBox& s) {
  int32_t* slots[] = {&s.x, &s.y, &s.width, &s.height};
  return notation::read_record(r, "ScissorBox", SCISSOR_BOX_FIELDS,
                               [&](size_t i) { return read_value(r, *slots[i]); });
}

// A draw-parameters text starts from nothing: optional fields it leaves out are none, which is
// not what a pass without draw parameters gets.
ReadResult<void> read_draw_parameters(Reader& r, DrawParameters& p) {
  p = DrawParameters{};
  p.cull_face.reset();
  p.stencil_test.reset();
  p.depth_test.reset();
  p.blend.reset();
  p.scissor_box.reset();
  // A text with just color_write, depth_write and stencil_op is complete and leaves the five
  // optionals empty. Dropping one of those three is an error, since their table entries are
  // required.
  return notation::read_record(
      r, "DrawParameters", DRAW_PARAMETERS_FIELDS, [&](size_t i) -> ReadResult<void> {
        switch (i) {
          case 0:
            return read_optional(r, p.cull_face, [&](CullFace& v) { return read_enum(r, "CullFace", v); });
          case 1: return read_color_mask(r, p.color_write);
          case 2: return read_value(r, p.depth_write);
          case 3:
            return read_optional(r, p.stencil_test, [&](StencilFunc& f) { return read_stencil_func(r, f); });
          case 4:
            return read_optional(r, p.depth_test,
                                 [&](CompareFunc& f) { return read_enum(r, "CompareFunc", f); });
          case 5:
            return read_optional(r, p.blend, [&](BlendParameters& b) { return read_blend_parameters(r, b); });
          case 6: return read_stencil_op(r, p.stencil_op);
          default:
            return read_optional(r, p.scissor_box, [&](ScissorBox& s) { return read_scissor_box(r, s); });
        }
      });
}

// ---- resources ----

constexpr FieldSpec SCALAR_KIND_FIELDS[] = {{"value"}};
constexpr FieldSpec ARRAY_KIND_FIELDS[] = {{"value", true}, {"max_len", true}};
constexpr FieldSpec COLOR_KIND_FIELDS[] = {{"r"}, {"g"}, {"b"}, {"a"}};
constexpr FieldSpec TEXTURE_FIELDS[] = {{"kind", true}, {"fallback", true}};
constexpr FieldSpec PROPERTY_FIELDS[] = {{"name", true}, {"kind", true}};
constexpr FieldSpec RESOURCE_FIELDS[] = {{"name", true}, {"kind", true}, {"binding", true}};

// Turns a run-time index into a variant alternative: the pack expands to one maker function per
// alternative, and the index picks the maker to call. There is no bounds check, so the index must
// be below the variant's size. It comes from a match in SHADER_PROPERTY_KIND_NAMES, which must
// therefore have the variant's order and length.
template <size_t... I>
ShaderPropertyKind property_kind_at(size_t index, std::index_sequence<I...>) {
  static constexpr ShaderPropertyKind (*make[])() = {
      [] { return ShaderPropertyKind{std::in_place_index<I>}; }...};
  return make[index]();
}

// The payload behind a kind name. Absent fields keep the defaults the kind starts with: zero
// values, and 255 for each colour channel; the array kinds require both of theirs.
template <class K>
ReadResult<void> read_property_fields(Reader& r, std::string_view variant, K& kind) {
  // The branch is chosen from the shape of K at compile time. Color is tested by type because its
  // channels are separate members; a kind with max_len is an array; anything else must have a
  // value member or the build fails. For Color, a text giving only r as 0 yields 0, 255, 255, 255.
  if constexpr (std::is_same_v<K, shader_property::Color>) {
    kind = {255, 255, 255, 255};  // an absent channel is opaque white's
    uint8_t* channels[] = {&kind.r, &kind.g, &kind.b, &kind.a};
    return notation::read_variant_fields(r, variant, COLOR_KIND_FIELDS,
                                         [&](size_t i) { return read_value(r, *channels[i]); });
  } else if constexpr (requires { kind.max_len; }) {
    return notation::read_variant_fields(r, variant, ARRAY_KIND_FIELDS, [&](size_t i) {
      return i == 0 ? read_value(r, kind.value) : read_value(r, kind.max_len);
    });
  } else {
    return notation::read_variant_fields(r, variant, SCALAR_KIND_FIELDS,
                                         [&](size_t) { return read_value(r, kind.value); });
  }
}

ReadResult<void> read_property_kind(Reader& r, ShaderPropertyKind& out) {
  const size_t index = TESMO_TRY(
      notation::read_variant_name(r, "ShaderPropertyKind", SHADER_PROPERTY_KIND_NAMES));
  // The alternative has to be in place before the visit, because the visit picks the field reader
  // by the active alternative and fills it where it stands. Assigning a fresh one also discards
  // whatever out held.
  out = property_kind_at(index, std::make_index_sequence<std::variant_size_v<ShaderPropertyKind>>{});
  return std::visit(
      [&](auto& kind) { return read_property_fields(r, SHADER_PROPERTY_KIND_NAMES[index], kind); },
      out);
}

ReadResult<void> read_property(Reader& r, ShaderProperty& property) {
  return notation::read_record(r, "ShaderProperty", PROPERTY_FIELDS, [&](size_t i) {
    return i == 0 ? read_value(r, property.name) : read_property_kind(r, property.kind);
  });
}

// Position 0 must be Texture in SHADER_RESOURCE_KIND_NAMES, as every other position is read as a
// property group. A new resource kind needs its own branch here, or its payload would be parsed as
// a property list.
ReadResult<void> read_resource_kind(Reader& r, ShaderResourceKind& out) {
  const size_t variant = TESMO_TRY(
      notation::read_variant_name(r, "ShaderResourceKind", SHADER_RESOURCE_KIND_NAMES));
  if (variant == 0) {
    shader_resource::Texture texture;
    TESMO_TRY_VOID(notation::read_variant_fields(r, "Texture", TEXTURE_FIELDS, [&](size_t i) {
      return i == 0 ? read_enum(r, "SamplerKind", texture.kind)
                    : read_enum(r, "SamplerFallback", texture.fallback);
    }));
    out = texture;
    return {};
  }
  shader_resource::PropertyGroup group;
  auto result = notation::read_newtype_payload(r, [&] {
    return read_list_into(r, group.properties,
                          [&](ShaderProperty& property) { return read_property(r, property); });
  });
  if (result.is_err()) {
    notation::Error& e = result.error();
    // A missing or duplicate field is reported with the name of what contains it. The group
    // supplies its own name only when outer is still empty, so a name set deeper in the read is
    // kept.
    if ((e.kind == ErrorKind::MissingStructField || e.kind == ErrorKind::DuplicateStructField) &&
        e.outer.empty())
      e.outer = "PropertyGroup";
    return result;
  }
  out = std::move(group);
  return {};
}

ReadResult<void> read_resource(Reader& r, ShaderResourceDefinition& resource) {
  return notation::read_record(r, "ShaderResourceDefinition", RESOURCE_FIELDS,
                               [&](size_t i) -> ReadResult<void> {
                                 switch (i) {
                                   case 0: return read_value(r, resource.name);
                                   case 1: return read_resource_kind(r, resource.kind);
                                   default: return read_value(r, resource.binding);
                                 }
                               });
}

// ---- passes and the document ----

constexpr FieldSpec PASS_FIELDS[] = {{"name", true},
                                     {"draw_parameters"},
                                     {"vertex_shader", true},
                                     {"vertex_shader_line"},
                                     {"fragment_shader", true},
                                     {"fragment_shader_line"}};
// Only disabled_passes may be left out. The passes and resources fields must be written even when
// their lists are empty.
constexpr FieldSpec DEFINITION_FIELDS[] = {
    {"name", true}, {"passes", true}, {"resources", true}, {"disabled_passes"}};

// If draw_parameters is absent, read_draw_parameters is not called and the pass keeps the defaults
// it was constructed with. Line numbers given in the text are stored here, but assign_source_lines
// runs later and can replace them.
ReadResult<void> read_pass(Reader& r, RenderPassDefinition& pass) {
  return notation::read_record(r, "RenderPassDefinition", PASS_FIELDS,
                               [&](size_t i) -> ReadResult<void> {
                                 switch (i) {
                                   case 0: return read_value(r, pass.name);
                                   case 1: return read_draw_parameters(r, pass.draw_parameters);
                                   case 2: return read_value(r, pass.vertex_shader.code);
                                   case 3: return read_value(r, pass.vertex_shader_line);
                                   case 4: return read_value(r, pass.fragment_shader.code);
                                   default: return read_value(r, pass.fragment_shader_line);
                                 }
                               });
}

ReadResult<void> read_definition(Reader& r, ShaderDefinition& d) {
  return notation::read_record(
      r, "ShaderDefinition", DEFINITION_FIELDS, [&](size_t i) -> ReadResult<void> {
        switch (i) {
          case 0: return read_value(r, d.name);
          case 1:
            return read_list_into(r, d.passes, [&](RenderPassDefinition& p) { return read_pass(r, p); });
          case 2:
            return read_list_into(r, d.resources,
                                  [&](ShaderResourceDefinition& res) { return read_resource(r, res); });
          default: return read_value(r, d.disabled_passes);
        }
      });
}

}  // namespace

Result<ShaderDefinition, notation::Error> parse_shader_definition(std::string_view text) {
  ShaderDefinition definition;
  TESMO_TRY_VOID(notation::read_document(text, {.nesting_limit = NESTING_LIMIT},
                                         [&](Reader& r) { return read_definition(r, definition); }));
  // This needs the finished resource list, since groups are recognised by resource name.
  // Properties that the text itself gives for such a group are overwritten. The next call must get
  // the same text that was parsed, because it looks up the passes' source lines in it.
  fill_renderer_groups(definition);
  assign_source_lines(text, definition);
  return definition;
}

}  // namespace tesmo
