#pragma once
// Typed signal connections: the handler's last parameter is the type of the data it is connected with,
// checked by the compiler, and the handler is noexcept (its body goes through guarded()).

#include <glib-object.h>

#include <cstddef>
#include <tuple>
#include <type_traits>

namespace corvanta::platform::gtk {

template <typename Instance, typename R, typename... Args, typename Data>
gulong connect_signal(Instance* instance, const char* signal, R (*handler)(Args...) noexcept, Data* data) {
  static_assert(sizeof...(Args) >= 2, "a signal handler takes the instance and its data");
  using Last = std::tuple_element_t<sizeof...(Args) - 1, std::tuple<Args...>>;
  static_assert(std::is_same_v<Last, Data*>,
                "the handler's last parameter must be the connected data's type");
  // GCallback is GLib's erased function type; GObject calls the handler with the signal's own arguments.
  return g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data, nullptr,
                               G_CONNECT_DEFAULT);
}

// A handler that needs no data: its last parameter is an unused gpointer.
template <typename Instance, typename R, typename... Args>
gulong connect_signal(Instance* instance, const char* signal, R (*handler)(Args...) noexcept) {
  static_assert(sizeof...(Args) >= 2, "a signal handler takes the instance and its data");
  using Last = std::tuple_element_t<sizeof...(Args) - 1, std::tuple<Args...>>;
  static_assert(std::is_same_v<Last, gpointer>, "a handler connected without data takes a gpointer last");
  return g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), nullptr, nullptr,
                               G_CONNECT_DEFAULT);
}

}  // namespace corvanta::platform::gtk
