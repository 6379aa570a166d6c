/*
 * Carries a success value or an error message back to the caller, who tests ok() before reading
 * either; the converting constructors are implicit, so a function can simply return a T or an
 * Error.
 */
#pragma once
// A value or an error text. Failures that cross layers travel as values;
// exceptions stay inside the layer that throws them.
#include <string>
#include <utility>
#include <variant>

namespace halvo {

struct Error {
  std::string message;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Throws std::bad_variant_access when an error is held, and so do -> and *, which go through
  // here.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }

  // Throws std::bad_variant_access on success, whereas Result<void> then gives an empty string.
  const std::string& error() const { return std::get<1>(state_).message; }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.message)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  // Kept apart from the text, so an Error with an empty message still counts as a failure.
  bool failed_ = false;
};

}  // namespace halvo
