// Errors are values: every fallible operation returns its value or a human-readable
// text (French for our own messages, passed through unchanged for platform texts).
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "common/fatal.h"

namespace tilora {

// The error half of a Result: the text handed unchanged to the pages.
struct Error {
  std::string message;
};

inline Error err(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(implicit)
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(implicit)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    if (!ok()) fatal("Result::value on an error: " + error());
    return std::get<0>(v_);
  }
  const T& value() const& {
    if (!ok()) fatal("Result::value on an error: " + error());
    return std::get<0>(v_);
  }
  T&& value() && {
    if (!ok()) fatal("Result::value on an error: " + error());
    return std::get<0>(std::move(v_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const {
    if (ok()) fatal("Result::error on a value");
    return std::get<1>(v_).message;
  }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// A fallible operation with nothing to return but success.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.message)), failed_(true) {}  // NOLINT(implicit)

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const {
    if (ok()) fatal("Result::error on a success");
    return error_;
  }
  Error take_error() && { return Error{std::move(error_)}; }

 private:
  std::string error_;
  bool failed_ = false;
};

using Status = Result<void>;

inline Status ok_status() { return Status{}; }

}  // namespace tilora

// Propagates the error of a Result-returning expression from the enclosing function.
#define TILORA_TRY(expr)                                           \
  do {                                                             \
    auto&& tilora_try_result_ = (expr);                            \
    if (!tilora_try_result_.ok())                                  \
      return std::move(tilora_try_result_).take_error();           \
  } while (0)
