// Reflection of the maths library's vectors, matrices and rotations. A vector or matrix lists one
// field "data", its storage record, whose one field "0" holds the columns as fixed arrays; a
// rotation is opaque. The tables of the common types are built once in math_impls.cpp (see the
// extern declarations in math_paths.hpp); include this header to reflect any other maths type.
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat2x2.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "core/reflect/math_paths.hpp"
#include "core/reflect/reflect_impl.hpp"

namespace tesmo {

template <glm::length_t N, class T>
struct MathShape<glm::vec<N, T, glm::defaultp>> : std::true_type {
  using Scalar = T;
  static constexpr size_t rows = N, columns = 1;
};
template <glm::length_t C, glm::length_t R, class T>
struct MathShape<glm::mat<C, R, T, glm::defaultp>> : std::true_type {
  using Scalar = T;
  static constexpr size_t rows = R, columns = C;
};
template <class T> struct IsQuaternion<glm::qua<T, glm::defaultp>> : std::true_type {};
template <class T, size_t R, size_t C>
struct IsMatrixStorage<MatrixStorage<T, R, C>> : std::true_type {};

template <class T>
using StorageOf = MatrixStorage<typename MathShape<T>::Scalar, MathShape<T>::rows, MathShape<T>::columns>;

template <class T>
  requires(MathShape<T>::value)
struct MathDebug<T> {
  // A list of columns, each a list of its components: a 2-vector is [[1.0, 2.0]].
  static void write(DebugFormatter& f, const T& v) {
    debug_value(f, reinterpret_cast<const StorageOf<T>&>(v).columns);
  }
};
template <class T>
  requires(IsQuaternion<T>::value)
struct MathDebug<T> {
  // The four stored coordinates in storage order, flat.
  static void write(DebugFormatter& f, const T& v) {
    DebugList list(f);
    for (glm::length_t i = 0; i < 4; ++i)
      list.item([&](DebugFormatter& g) { debug_value(g, v[i]); });
    list.finish();
  }
};
template <class T>
  requires(IsMatrixStorage<T>::value)
struct MathDebug<T> {
  static void write(DebugFormatter& f, const T& v) {
    DebugTuple(f, "MatrixStorage").value([&](DebugFormatter& g) { debug_value(g, v.columns); }).finish();
  }
};

// ---- Vectors and matrices: one field "data", the storage record, whose one field "0" holds the
// columns (fixed arrays). Rotations are opaque.
extern const FieldDescriptor k_math_data_descriptor;
extern const FieldDescriptor k_math_columns_descriptor;

template <class T>
class MathInfo final : public ValueInfo<T> {
  using S = StorageOf<T>;
  static_assert(sizeof(S) == sizeof(T), "the storage record must have the layout of the value");
  static void* storage(const void* p) { return const_cast<void*>(p); }

 public:
  void fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const override {
    FieldEntry e{&k_math_data_descriptor, storage(p), &reflect_info<S>()};
    f(std::span<const FieldEntry>(&e, 1));
  }
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override {
    FieldEntryMut e{&k_math_data_descriptor, storage(p), &reflect_info<S>()};
    f(std::span<const FieldEntryMut>(&e, 1));
  }
  void field(const void* p, std::string_view name,
             FunctionRef<void(std::optional<ReflectCRef>)> f) const override {
    if (name == k_math_data_descriptor.name) return f(ReflectCRef{storage(p), &reflect_info<S>()});
    f(std::nullopt);
  }
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override {
    if (name == k_math_data_descriptor.name) return f(ReflectRef{storage(p), &reflect_info<S>()});
    f(std::nullopt);
  }
};

template <class S>
class StorageInfo final : public ValueInfo<S> {
  using Columns = decltype(S::columns);
  static void* columns(const void* p) { return &static_cast<S*>(const_cast<void*>(p))->columns; }

 public:
  void fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const override {
    FieldEntry e{&k_math_columns_descriptor, columns(p), &reflect_info<Columns>()};
    f(std::span<const FieldEntry>(&e, 1));
  }
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override {
    FieldEntryMut e{&k_math_columns_descriptor, columns(p), &reflect_info<Columns>()};
    f(std::span<const FieldEntryMut>(&e, 1));
  }
  void field(const void* p, std::string_view name,
             FunctionRef<void(std::optional<ReflectCRef>)> f) const override {
    if (name == k_math_columns_descriptor.name)
      return f(ReflectCRef{columns(p), &reflect_info<Columns>()});
    f(std::nullopt);
  }
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override {
    if (name == k_math_columns_descriptor.name)
      return f(ReflectRef{columns(p), &reflect_info<Columns>()});
    f(std::nullopt);
  }
};

template <class T>
  requires(MathShape<T>::value)
struct InfoOf<T> {
  using type = MathInfo<T>;
};
template <class T>
  requires(IsMatrixStorage<T>::value)
struct InfoOf<T> {
  using type = StorageInfo<T>;
};
template <class T>
  requires(IsQuaternion<T>::value)
struct InfoOf<T> {
  using type = OpaqueInfo<T>;
};
}  // namespace tesmo
