// Result<T, E>: the outcome of an operation that outside data or the environment can make fail.
// Broken invariants do not use it; they call fatal().
#pragma once

#include <concepts>
#include <new>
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

namespace result_detail {
template <class T, class E>
concept TrivialPair = std::is_trivially_copy_constructible_v<T> &&
                      std::is_trivially_copy_constructible_v<E> &&
                      std::is_trivially_move_constructible_v<T> &&
                      std::is_trivially_move_constructible_v<E> &&
                      std::is_trivially_destructible_v<T> && std::is_trivially_destructible_v<E>;
template <class T, class E>
concept PlainPair = TrivialPair<T, E> && std::is_trivially_copy_assignable_v<T> &&
                    std::is_trivially_copy_assignable_v<E> && std::is_trivially_move_assignable_v<T> &&
                    std::is_trivially_move_assignable_v<E>;

// The value or the error, in one union with a flag, with the copies, moves and destructor over
// them. Clang before 16 takes the first destructor a class declares whatever its constraints, and
// counts a copy constructor whose constraints fail as one the class has: the members, trivial for
// a plain pair and written out for any other, come from two specialisations of this, and Result
// declares none of its own.
template <class T, class E, bool = PlainPair<T, E>>
struct Storage {
  Storage() noexcept {}

  union {
    T value_;
    E error_;
  };
  bool ok_;
};

template <class T, class E>
struct Storage<T, E, false> {
  Storage() noexcept {}
  Storage(const Storage& other)
    requires(std::is_copy_constructible_v<T> && std::is_copy_constructible_v<E>)
  {
    construct_from(other);
  }
  Storage(Storage&& other) noexcept(std::is_nothrow_move_constructible_v<T> &&
                                    std::is_nothrow_move_constructible_v<E>)
    requires(std::is_move_constructible_v<T> && std::is_move_constructible_v<E>)
  {
    construct_from(std::move(other));
  }
  Storage& operator=(const Storage& other)
    requires(std::is_copy_constructible_v<T> && std::is_copy_constructible_v<E> &&
             std::is_copy_assignable_v<T> && std::is_copy_assignable_v<E>)
  {
    assign_from(other);
    return *this;
  }
  Storage& operator=(Storage&& other) noexcept(std::is_nothrow_move_constructible_v<T> &&
                                               std::is_nothrow_move_constructible_v<E> &&
                                               std::is_nothrow_move_assignable_v<T> &&
                                               std::is_nothrow_move_assignable_v<E>)
    requires(std::is_move_constructible_v<T> && std::is_move_constructible_v<E> &&
             std::is_move_assignable_v<T> && std::is_move_assignable_v<E>)
  {
    assign_from(std::move(other));
    return *this;
  }
  ~Storage() { destroy(); }

  void destroy() {
    if (ok_) {
      value_.~T();
    } else {
      error_.~E();
    }
  }
  template <class R>
  void construct_from(R&& other) {
    ok_ = other.ok_;
    if (other.ok_) {
      ::new (static_cast<void*>(&value_)) T(std::forward<R>(other).value_);
    } else {
      ::new (static_cast<void*>(&error_)) E(std::forward<R>(other).error_);
    }
  }
  template <class R>
  void assign_from(R&& other) {
    if (this == &other) return;
    if (ok_ == other.ok_) {
      if (ok_) {
        value_ = std::forward<R>(other).value_;
      } else {
        error_ = std::forward<R>(other).error_;
      }
      return;
    }
    destroy();
    construct_from(std::forward<R>(other));
  }

  union {
    T value_;
    E error_;
  };
  bool ok_;
};
}  // namespace result_detail

// A value or an error, in one union with a flag: cheaper to build, move and instantiate than a
// std::variant, and trivially copyable when both sides are (a handle lookup's result then
// travels in registers).
template <class T, class E>
class [[nodiscard]] Result : result_detail::Storage<T, E> {
 public:
  using value_type = T;
  using error_type = E;

  template <class U = T>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Result>)
  Result(U&& value) {
    ok_ = true;
    ::new (static_cast<void*>(&value_)) T(std::forward<U>(value));
  }
  template <class F>
    requires std::is_constructible_v<E, F&&>
  Result(Err<F> err) {
    ok_ = false;
    ::new (static_cast<void*>(&error_)) E(std::move(err.error));
  }

  bool is_ok() const { return ok_; }
  bool is_err() const { return !ok_; }
  explicit operator bool() const { return is_ok(); }

  T& value() & { check_ok(); return value_; }
  const T& value() const& { check_ok(); return value_; }
  T&& value() && { check_ok(); return std::move(value_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { check_err(); return error_; }
  const E& error() const& { check_err(); return error_; }
  E&& error() && { check_err(); return std::move(error_); }

  template <class U>
  T value_or(U&& fallback) const& {
    return is_ok() ? value_ : static_cast<T>(std::forward<U>(fallback));
  }
  std::optional<T> ok() && {
    if (is_ok()) return std::move(value_);
    return std::nullopt;
  }

  // Applies f to the value; an error passes through unchanged.
  template <class F>
  auto map(F&& f) && -> Result<std::invoke_result_t<F, T&&>, E> {
    if (is_ok()) return std::forward<F>(f)(std::move(value_));
    return Err<E>{std::move(error_)};
  }
  // Applies f to the error; a value passes through unchanged.
  template <class F>
  auto map_err(F&& f) && -> Result<T, std::invoke_result_t<F, E&&>> {
    if (is_ok()) return std::move(value_);
    return Err{std::forward<F>(f)(std::move(error_))};
  }

  // Equal when both hold a value or both an error, and those compare equal.
  friend bool operator==(const Result& a, const Result& b)
    requires requires(const T& t, const E& e) {
      { t == t } -> std::convertible_to<bool>;
      { e == e } -> std::convertible_to<bool>;
    }
  {
    if (a.ok_ != b.ok_) return false;
    return a.ok_ ? static_cast<bool>(a.value_ == b.value_) : static_cast<bool>(a.error_ == b.error_);
  }

 private:
  void check_ok() const {
    if (!ok_) [[unlikely]]
      fatal("called value() on an error result");
  }
  void check_err() const {
    if (ok_) [[unlikely]]
      fatal("called error() on a successful result");
  }
  using result_detail::Storage<T, E>::value_;
  using result_detail::Storage<T, E>::error_;
  using result_detail::Storage<T, E>::ok_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  // User-provided, so `return {};` does not zero the whole error slot first: success only
  // clears the flag.
  Result() noexcept {}
  template <class F>
    requires std::is_constructible_v<E, F&&>
  Result(Err<F> err) : error_(std::move(err.error)) {}

  bool is_ok() const { return !error_.has_value(); }
  bool is_err() const { return error_.has_value(); }
  explicit operator bool() const { return is_ok(); }
  void value() const {
    if (is_err()) [[unlikely]]
      fatal("called value() on an error result");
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
    if (!is_err()) [[unlikely]]
      fatal("called error() on a successful result");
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
