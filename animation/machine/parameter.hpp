// Named parameters that steer a blending state machine: rules trigger transitions, weights drive
// blends, an index picks an input, a sampling point samples a blend space. All layers of one
// machine share one ParameterContainer, whose name lookup is an index rebuilt lazily after the
// list changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/math/types.hpp"
#include "core/ref_cell.hpp"
#include "core/reflect/type_path.hpp"
#include "core/visitor/error.hpp"

namespace tesmo {

class Visitor;

// Weight (f32), Rule (bool), Index (u32), SamplingPoint (two f32), by stored id.
using Parameter = std::variant<float, bool, uint32_t, Vector2>;

inline Parameter weight_parameter(float w) { return Parameter(std::in_place_index<0>, w); }
inline Parameter rule_parameter(bool r) { return Parameter(std::in_place_index<1>, r); }
inline Parameter index_parameter(uint32_t i) { return Parameter(std::in_place_index<2>, i); }
inline Parameter sampling_point_parameter(Vector2 p) { return Parameter(std::in_place_index<3>, p); }

struct ParameterDefinition {
  std::string name;
  Parameter value;

  // Names byte for byte, values by kind and payload (a NaN weight equals nothing).
  friend bool operator==(const ParameterDefinition&, const ParameterDefinition&) = default;
};

class ParameterContainer {
 public:
  ParameterContainer() = default;

  // Appends a definition (names need not be unique: lookups find the last one).
  void add(std::string_view name, Parameter value);
  const Parameter* get(std::string_view name) const;
  Parameter* get_mut(std::string_view name);
  // Replaces the value of the definition the name finds, kind included, or adds one.
  void set(std::string_view name, Parameter value);

  const std::vector<ParameterDefinition>& definitions() const { return parameters_; }
  // Write access to the list marks the lookup for rebuilding.
  std::vector<ParameterDefinition>& definitions_mut() {
    dirty_ = true;
    return parameters_;
  }
  bool lookup_is_dirty() const { return dirty_; }

  // "Parameters": the list. Reading marks the lookup for rebuilding.
  VisitResult visit(std::string_view name, Visitor& visitor);

  friend bool operator==(const ParameterContainer& a, const ParameterContainer& b) {
    return a.parameters_ == b.parameters_;
  }

 private:
  friend struct TypeMeta<ParameterContainer>;
  friend class ParameterContainerInfo;
  friend void debug_form(DebugFormatter& f, const ParameterContainer& container);

  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
  };
  using Lookup = std::unordered_map<std::string, size_t, NameHash, std::equal_to<>>;

  void refresh() const;
  std::optional<size_t> position_of(std::string_view name) const;

  std::vector<ParameterDefinition> parameters_;
  mutable bool dirty_ = false;
  RefCell<Lookup> lookup_;
};

// ParameterContainer { parameters: Wrapper { parameters: [...], dirty: false }, lookup: RefCell { value: {...} } }
void debug_form(DebugFormatter& f, const ParameterContainer& container);

template <>
struct TypePath<ParameterContainer> {
  static constexpr std::string_view value = "tesmo_animation::machine::parameter::ParameterContainer";
};

}  // namespace tesmo
