/*
 * Holds either a value or an Error; the void form holds only an optional Error, so a default
 * Status is success. Both constructors are implicit, so a function can return a value or
 * make_error(...) directly. Callers test ok() before reading, since value() and error() read only
 * the side that is held.
 */
#pragma once
// A value or the text of what went wrong. Failures are values here: the text is what the caller shows.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace corvanta {

struct Error {
  std::string message;
};

inline Error make_error(std::string message) {
  return Error{std::move(message)};
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return m_state.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(m_state); }
  const T& value() const& { return std::get<0>(m_state); }
  T&& value() && { return std::get<0>(std::move(m_state)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(m_state).message; }
  // Moves the failure out so it can be returned from a function with another Result type, as
  // autostart_enabled does with a Status's error.
  Error take_error() && { return std::get<1>(std::move(m_state)); }

 private:
  std::variant<T, Error> m_state;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : m_error(std::move(error)) {}

  bool ok() const { return !m_error.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return m_error->message; }
  Error take_error() && { return std::move(*m_error); }

 private:
  std::optional<Error> m_error;
};

using Status = Result<void>;

}  // namespace corvanta
