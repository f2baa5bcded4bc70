// A value or the message that says why there is none: the one shape in
// which the tools' readers, builders, checks and commands report a result.
// Outcome<void> is a step that either succeeded or says why it did not.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace zel::tools {

template <typename T>
struct Outcome {
  std::optional<T> value;
  std::string error;  // empty when value holds something

  explicit operator bool() const { return value.has_value(); }
  const T& operator*() const { return *value; }
  T& operator*() { return *value; }
  const T* operator->() const { return &*value; }
  T* operator->() { return &*value; }
};

template <>
struct Outcome<void> {
  std::string error;  // empty when the step succeeded

  explicit operator bool() const { return error.empty(); }
};

template <typename T>
Outcome<T> success(T value) {
  return Outcome<T>{std::move(value), {}};
}

inline Outcome<void> success() { return Outcome<void>{}; }

template <typename T>
Outcome<T> failure(std::string error) {
  return Outcome<T>{std::nullopt, std::move(error)};
}

template <>
inline Outcome<void> failure<void>(std::string error) {
  return Outcome<void>{std::move(error)};
}

}  // namespace zel::tools
