// Type paths of the maths library's vectors, matrices and rotations, and of the storage record
// through which reflection shows a vector's or matrix's components.
#pragma once

#include <vector>

#include <array>
#include <cstddef>

#include <glm/fwd.hpp>

#include "core/reflect/reflect.hpp"
#include "core/reflect/type_path.hpp"

namespace tesmo {

// How reflection presents the components of a vector or matrix: C columns of R values. It has
// the layout of the maths type, whose address reflection shows as this record.
template <class T, size_t R, size_t C>
struct MatrixStorage {
  std::array<std::array<T, R>, C> columns;
};

inline constexpr std::string_view k_glm_vec_prefix = "glm::vec<";
inline constexpr std::string_view k_glm_mat_prefix = "glm::mat<";
inline constexpr std::string_view k_glm_qua_prefix = "glm::qua<";
inline constexpr std::string_view k_storage_prefix = "tesmo_core::math::MatrixStorage<";

template <glm::length_t N, HasTypePath T>
struct TypePath<glm::vec<N, T, glm::defaultp>> {
  static constexpr std::string_view value =
      Join<k_glm_vec_prefix, DecimalText<N>::value, k_path_comma, TypePath<T>::value,
           k_path_close>::value;
};
template <glm::length_t C, glm::length_t R, HasTypePath T>
struct TypePath<glm::mat<C, R, T, glm::defaultp>> {
  static constexpr std::string_view value =
      Join<k_glm_mat_prefix, DecimalText<C>::value, k_path_comma, DecimalText<R>::value,
           k_path_comma, TypePath<T>::value, k_path_close>::value;
};
template <HasTypePath T>
struct TypePath<glm::qua<T, glm::defaultp>> {
  static constexpr std::string_view value =
      Join<k_glm_qua_prefix, TypePath<T>::value, k_path_close>::value;
};
template <HasTypePath T, size_t R, size_t C>
struct TypePath<MatrixStorage<T, R, C>> {
  static constexpr std::string_view value =
      Join<k_storage_prefix, TypePath<T>::value, k_path_comma, DecimalText<R>::value, k_path_comma,
           DecimalText<C>::value, k_path_close>::value;
};

}  // namespace tesmo

// Built once in core/reflect/math_impls.cpp and math_matrix_impls.cpp.
extern template const tesmo::TypeInfo& tesmo::reflect_info<glm::vec2>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<glm::vec3>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<glm::vec4>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<glm::ivec2>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<glm::uvec2>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<glm::i16vec2>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<glm::mat2>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<glm::mat3>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<glm::mat4>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<glm::quat>();
// Lists of them, as the list properties of materials hold them: core/reflect/wrapper_impls.cpp.
extern template const tesmo::TypeInfo& tesmo::reflect_info<std::vector<glm::vec2>>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<std::vector<glm::vec3>>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<std::vector<glm::vec4>>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<std::vector<glm::mat2>>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<std::vector<glm::mat3>>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<std::vector<glm::mat4>>();
// Built once in core/reflect/wrapper_impls.cpp.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::InheritableVariable<glm::vec2>>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::InheritableVariable<glm::vec3>>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::InheritableVariable<glm::quat>>();
