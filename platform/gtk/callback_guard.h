#pragma once
// The way back from GLib, WebKit and D-Bus into the backend's code: nothing thrown crosses into their C
// frames, and what is swallowed is logged with where it happened.

#include <glib.h>

#include <exception>
#include <utility>

namespace corvanta::platform::gtk {

// Runs `body` and returns its answer; should it throw, logs a warning naming `where` and returns
// `fallback`, the answer the callback gives when its work failed.
template <typename R, typename Body>
R guarded(const char* where, R fallback, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    g_warning("%s: %s", where, e.what());
  } catch (...) {
    g_warning("%s: unknown exception", where);
  }
  return fallback;
}

// The same for a callback that answers nothing.
template <typename Body>
void guarded(const char* where, Body&& body) noexcept {
  guarded(where, 0, [&] {
    std::forward<Body>(body)();
    return 0;
  });
}

}  // namespace corvanta::platform::gtk
