#include "material/shader/writer.hpp"

#include <cmath>
#include <cstdio>

#include "core/float_text.hpp"
#include "material/shader/definition_meta.hpp"
#include "material/shader/pipeline_state_meta.hpp"

namespace tesmo {
namespace {

template <DescribedEnum E>
std::string_view name_of(E value) {
  return EnumMeta<E>::entries[static_cast<size_t>(value)].name;
}

// The pretty layout. Records and lists open with a line break and close with ",", a line break
// and the indentation of their own level; the caller writes whatever stands before the value.
class PrettyWriter {
 public:
  explicit PrettyWriter(int level) : level_(level) {}

  std::string take() && { return std::move(out_); }
  void raw(std::string_view text) { out_ += text; }

  void open_record() {
    out_ += '(';
    ++level_;
    first_.push_back(true);
  }
  void field(std::string_view name) {
    separate();
    out_ += name;
    out_ += ": ";
  }
  void close_record() { close(')'); }

  // Gives false for an empty list, which is written "[]" and must not be closed.
  bool open_list(size_t size) {
    if (size == 0) {
      out_ += "[]";
      return false;
    }
    out_ += '[';
    ++level_;
    first_.push_back(true);
    return true;
  }
  void element() { separate(); }
  void close_list() { close(']'); }

  void string(std::string_view text);
  void number(float value) { out_ += notation_float_text(value); }
  template <class I>
  void integer(I value) { out_ += std::to_string(value); }
  void boolean(bool value) { out_ += value ? "true" : "false"; }

  template <int N>
  void tuple(const float* values) {
    out_ += '(';
    for (int i = 0; i < N; ++i) {
      if (i > 0) out_ += ", ";
      number(values[i]);
    }
    out_ += ')';
  }

 private:
  void separate() {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
    out_ += "\r\n";
    indent(level_);
  }
  void close(char bracket) {
    out_ += ",\r\n";
    --level_;
    first_.pop_back();
    indent(level_);
    out_ += bracket;
  }
  void indent(int level) { out_.append(static_cast<size_t>(level) * 4, ' '); }

  std::string out_;
  int level_;
  std::vector<bool> first_;
};

void append_code_escape(std::string& out, uint32_t code) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u{%x}", code);
  out += buffer;
}

void PrettyWriter::string(std::string_view text) {
  out_ += '"';
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case 0x00: out_ += "\\0"; break;
      case '\t': out_ += "\\t"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '"': out_ += "\\\""; break;
      case '\'': out_ += "\\'"; break;
      case '\\': out_ += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          append_code_escape(out_, c);
        else
          out_ += ch;
    }
  }
  out_ += '"';
}

// One function per value form keeps the kind table below a plain list.
void value_of(PrettyWriter& w, float v) { w.number(v); }
void value_of(PrettyWriter& w, int32_t v) { w.integer(v); }
void value_of(PrettyWriter& w, uint32_t v) { w.integer(v); }
void value_of(PrettyWriter& w, bool v) { w.boolean(v); }
void value_of(PrettyWriter& w, const glm::vec2& v) { w.tuple<2>(&v[0]); }
void value_of(PrettyWriter& w, const glm::vec3& v) { w.tuple<3>(&v[0]); }
void value_of(PrettyWriter& w, const glm::vec4& v) { w.tuple<4>(&v[0]); }
void value_of(PrettyWriter& w, const glm::mat2& v) { w.tuple<4>(&v[0][0]); }
void value_of(PrettyWriter& w, const glm::mat3& v) { w.tuple<9>(&v[0][0]); }
void value_of(PrettyWriter& w, const glm::mat4& v) { w.tuple<16>(&v[0][0]); }
template <class T>
void value_of(PrettyWriter& w, const std::vector<T>& list) {
  if (!w.open_list(list.size())) return;
  for (const T& element : list) {
    w.element();
    value_of(w, element);
  }
  w.close_list();
}

void write_property_kind(PrettyWriter& w, const ShaderPropertyKind& kind) {
  w.raw(shader_property_kind_name(kind));
  w.open_record();
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, shader_property::Color>) {
          w.field("r"), w.integer(k.r);
          w.field("g"), w.integer(k.g);
          w.field("b"), w.integer(k.b);
          w.field("a"), w.integer(k.a);
        } else {
          w.field("value");
          value_of(w, k.value);
          if constexpr (requires { k.max_len; }) {
            w.field("max_len");
            w.integer(k.max_len);
          }
        }
      },
      kind);
  w.close_record();
}

void write_resource_kind(PrettyWriter& w, const ShaderResourceKind& kind) {
  if (const auto* texture = std::get_if<shader_resource::Texture>(&kind)) {
    w.raw("Texture");
    w.open_record();
    w.field("kind");
    w.raw(name_of(texture->kind));
    w.field("fallback");
    w.raw(name_of(texture->fallback));
    w.close_record();
    return;
  }
  const auto& group = std::get<shader_resource::PropertyGroup>(kind);
  w.raw("PropertyGroup(");
  if (w.open_list(group.properties.size())) {
    for (const ShaderProperty& property : group.properties) {
      w.element();
      w.open_record();
      w.field("name");
      w.string(property.name);
      w.field("kind");
      write_property_kind(w, property.kind);
      w.close_record();
    }
    w.close_list();
  }
  w.raw(")");
}

// An optional record is written "Some((" ... "))": the record's own parentheses inside Some's.
template <class T, class F>
void optional_of(PrettyWriter& w, const std::optional<T>& value, F&& write_payload) {
  if (!value) {
    w.raw("None");
    return;
  }
  w.raw("Some(");
  write_payload(*value);
  w.raw(")");
}

void write_draw_parameters(PrettyWriter& w, const DrawParameters& p) {
  w.open_record();
  w.field("cull_face");
  optional_of(w, p.cull_face, [&](CullFace v) { w.raw(name_of(v)); });
  w.field("color_write");
  w.open_record();
  w.field("red"), w.boolean(p.color_write.red);
  w.field("green"), w.boolean(p.color_write.green);
  w.field("blue"), w.boolean(p.color_write.blue);
  w.field("alpha"), w.boolean(p.color_write.alpha);
  w.close_record();
  w.field("depth_write");
  w.boolean(p.depth_write);
  w.field("stencil_test");
  optional_of(w, p.stencil_test, [&](const StencilFunc& f) {
    w.open_record();
    w.field("func"), w.raw(name_of(f.func));
    w.field("ref_value"), w.integer(f.ref_value);
    w.field("mask"), w.integer(f.mask);
    w.close_record();
  });
  w.field("depth_test");
  optional_of(w, p.depth_test, [&](CompareFunc v) { w.raw(name_of(v)); });
  w.field("blend");
  optional_of(w, p.blend, [&](const BlendParameters& b) {
    w.open_record();
    w.field("func");
    w.open_record();
    w.field("sfactor"), w.raw(name_of(b.func.sfactor));
    w.field("dfactor"), w.raw(name_of(b.func.dfactor));
    w.field("alpha_sfactor"), w.raw(name_of(b.func.alpha_sfactor));
    w.field("alpha_dfactor"), w.raw(name_of(b.func.alpha_dfactor));
    w.close_record();
    w.field("equation");
    w.open_record();
    w.field("rgb"), w.raw(name_of(b.equation.rgb));
    w.field("alpha"), w.raw(name_of(b.equation.alpha));
    w.close_record();
    w.close_record();
  });
  w.field("stencil_op");
  w.open_record();
  w.field("fail"), w.raw(name_of(p.stencil_op.fail));
  w.field("zfail"), w.raw(name_of(p.stencil_op.zfail));
  w.field("zpass"), w.raw(name_of(p.stencil_op.zpass));
  w.field("write_mask"), w.integer(p.stencil_op.write_mask);
  w.close_record();
  w.field("scissor_box");
  optional_of(w, p.scissor_box, [&](const ScissorBox& s) {
    w.open_record();
    w.field("x"), w.integer(s.x);
    w.field("y"), w.integer(s.y);
    w.field("width"), w.integer(s.width);
    w.field("height"), w.integer(s.height);
    w.close_record();
  });
  w.close_record();
}

void write_pass(PrettyWriter& w, const RenderPassDefinition& pass) {
  w.open_record();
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
  w.close_record();
}

}  // namespace

std::string notation_float_text(float value) {
  if (std::isnan(value)) return std::signbit(value) ? "-NaN" : "NaN";
  return positional_text(value, WholeForm::WithPoint);
}

std::string_view compare_func_name(CompareFunc func) { return name_of(func); }

std::string write_shader_resource_kind(const ShaderResourceKind& kind, int level) {
  PrettyWriter w(level);
  write_resource_kind(w, kind);
  return std::move(w).take();
}

std::string write_shader_definition(const ShaderDefinition& definition) {
  PrettyWriter w(0);
  w.open_record();
  w.field("name");
  w.string(definition.name);
  w.field("passes");
  if (w.open_list(definition.passes.size())) {
    for (const RenderPassDefinition& pass : definition.passes) {
      w.element();
      write_pass(w, pass);
    }
    w.close_list();
  }
  w.field("resources");
  if (w.open_list(definition.resources.size())) {
    for (const ShaderResourceDefinition& resource : definition.resources) {
      w.element();
      w.open_record();
      w.field("name");
      w.string(resource.name);
      w.field("kind");
      write_resource_kind(w, resource.kind);
      w.field("binding");
      w.integer(resource.binding);
      w.close_record();
    }
    w.close_list();
  }
  w.field("disabled_passes");
  if (w.open_list(definition.disabled_passes.size())) {
    for (const std::string& name : definition.disabled_passes) {
      w.element();
      w.string(name);
    }
    w.close_list();
  }
  w.close_record();
  return std::move(w).take();
}

}  // namespace tesmo
