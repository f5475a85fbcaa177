// Result<T, E>: the outcome of an operation that outside data or the environment can make fail.
// Broken invariants do not use it; they call fatal().
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/fatal.hpp"

namespace tesmo {

// Wraps an error for construction of a Result: `return Err{PoolError::...};`.
template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  template <class U = T>
    requires std::is_constructible_v<T, U&&>
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class F>
    requires std::is_constructible_v<E, F&&>
  Result(Err<F> err) : state_(std::in_place_index<1>, std::move(err.error)) {}

  bool is_ok() const { return state_.index() == 0; }
  bool is_err() const { return state_.index() == 1; }
  explicit operator bool() const { return is_ok(); }

  T& value() & { check_ok(); return std::get<0>(state_); }
  const T& value() const& { check_ok(); return std::get<0>(state_); }
  T&& value() && { check_ok(); return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { check_err(); return std::get<1>(state_); }
  const E& error() const& { check_err(); return std::get<1>(state_); }
  E&& error() && { check_err(); return std::get<1>(std::move(state_)); }

  template <class U>
  T value_or(U&& fallback) const& {
    return is_ok() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
  }
  std::optional<T> ok() && {
    if (is_ok()) return std::get<0>(std::move(state_));
    return std::nullopt;
  }

  // Applies f to the value; an error passes through unchanged.
  template <class F>
  auto map(F&& f) && -> Result<std::invoke_result_t<F, T&&>, E> {
    if (is_ok()) return std::forward<F>(f)(std::get<0>(std::move(state_)));
    return Err<E>{std::get<1>(std::move(state_))};
  }
  // Applies f to the error; a value passes through unchanged.
  template <class F>
  auto map_err(F&& f) && -> Result<T, std::invoke_result_t<F, E&&>> {
    if (is_ok()) return std::get<0>(std::move(state_));
    return Err{std::forward<F>(f)(std::get<1>(std::move(state_)))};
  }

  bool operator==(const Result&) const = default;

 private:
  void check_ok() const {
    if (!is_ok()) fatal("called value() on an error result");
  }
  void check_err() const {
    if (!is_err()) fatal("called error() on a successful result");
  }
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class F>
    requires std::is_constructible_v<E, F&&>
  Result(Err<F> err) : error_(std::move(err.error)) {}

  bool is_ok() const { return !error_.has_value(); }
  bool is_err() const { return error_.has_value(); }
  explicit operator bool() const { return is_ok(); }
  void value() const {
    if (is_err()) fatal("called value() on an error result");
  }

  E& error() & { check_err(); return *error_; }
  const E& error() const& { check_err(); return *error_; }
  E&& error() && { check_err(); return std::move(*error_); }

  template <class F>
  auto map_err(F&& f) && -> Result<void, std::invoke_result_t<F, E&&>> {
    if (is_ok()) return {};
    return Err{std::forward<F>(f)(std::move(*error_))};
  }

  bool operator==(const Result&) const = default;

 private:
  void check_err() const {
    if (!is_err()) fatal("called error() on a successful result");
  }
  std::optional<E> error_;
};

using Unit = std::monostate;

}  // namespace tesmo

// Evaluates a Result; on error returns the error from the enclosing function, otherwise yields
// the value. The error type must convert to the enclosing function's error type.
#define TESMO_TRY(expr)                                          \
  ({                                                             \
    auto tesmo_try_result_ = (expr);                             \
    if (tesmo_try_result_.is_err())                              \
      return ::tesmo::Err{std::move(tesmo_try_result_).error()}; \
    std::move(tesmo_try_result_).value();                        \
  })

// As TESMO_TRY for a Result whose value is not needed (or is void).
#define TESMO_TRY_VOID(expr)                                     \
  do {                                                           \
    auto tesmo_try_result_ = (expr);                             \
    if (tesmo_try_result_.is_err())                              \
      return ::tesmo::Err{std::move(tesmo_try_result_).error()}; \
  } while (false)
