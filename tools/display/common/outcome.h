// A value or the message that says why there is none: what the readers and
// builders of the display parts return.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace zel::display {

template <typename T>
struct Outcome {
  std::optional<T> value;
  std::string error;  // empty when value holds something

  explicit operator bool() const { return value.has_value(); }
  const T& operator*() const { return *value; }
  const T* operator->() const { return &*value; }
};

template <typename T>
Outcome<T> success(T value) {
  return Outcome<T>{std::move(value), {}};
}

template <typename T>
Outcome<T> failure(std::string error) {
  return Outcome<T>{std::nullopt, std::move(error)};
}

}  // namespace zel::display
