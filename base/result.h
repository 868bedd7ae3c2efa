// Errors as values. A `Result<T>` holds either a T or an `Error`; an `Error` carries the sentence the
// person or the peer must see, exactly as it must be shown, and optionally a short code word for
// errors that travel between the programs (`bad_ticket`, `locked_out`, ...).
//
// Nothing in the project throws across a module boundary; operations that can fail return one of
// these and are marked [[nodiscard]].
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace selk::base {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string code, std::string message) : code_(std::move(code)), message_(std::move(message)) {}

  const std::string& message() const { return message_; }
  // Empty unless the error has a code word.
  const std::string& code() const { return code_; }

  // A copy whose sentence is `prefix` followed by this one ("reading x: " + message).
  Error prefixed(const std::string& prefix) const { return Error(code_, prefix + message_); }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string code_;
  std::string message_;
};

template <typename T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>, "Result<Error> is ambiguous");

 public:
  using value_type = T;

  Result(const T& value) : data_(std::in_place_index<0>, value) {}          // NOLINT: implicit on purpose
  Result(T&& value) : data_(std::in_place_index<0>, std::move(value)) {}    // NOLINT
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  template <typename U,
            typename = std::enable_if_t<
                std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
                !std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : data_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(data_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(data_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(data_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  T value_or(T fallback) const& { return ok() ? std::get<0>(data_) : std::move(fallback); }

  const Error& error() const {
    assert(!ok());
    return std::get<1>(data_);
  }

 private:
  std::variant<T, Error> data_;
};

// The result of an operation that yields nothing but can fail.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT: implicit on purpose

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const {
    assert(!ok_);
    return error_;
  }

 private:
  Error error_;
  bool ok_ = true;
};

using Status = Result<void>;

inline Status ok_status() { return Status(); }

}  // namespace selk::base

#define SELK_CONCAT_INNER(a, b) a##b
#define SELK_CONCAT(a, b) SELK_CONCAT_INNER(a, b)

// SELK_TRY(expr): returns the error of a failed Result or Status `expr` from the enclosing function.
#define SELK_TRY(expr)                                           \
  do {                                                           \
    auto&& selk_try_result_ = (expr);                            \
    if (!selk_try_result_.ok()) return selk_try_result_.error(); \
  } while (false)

// SELK_ASSIGN_OR_RETURN(decl, expr): `decl = value of expr`, or returns its error.
#define SELK_ASSIGN_OR_RETURN(decl, expr) \
  SELK_ASSIGN_OR_RETURN_IMPL(SELK_CONCAT(selk_result_, __LINE__), decl, expr)
#define SELK_ASSIGN_OR_RETURN_IMPL(tmp, decl, expr) \
  auto tmp = (expr);                                \
  if (!tmp.ok()) return tmp.error();                \
  decl = std::move(tmp).value()
