#pragma once
// The start's milestones as debug lines of their own domain (G_MESSAGES_DEBUG=corvanta-start), each with
// the wall clock in milliseconds, so a timeline of the start can be read from outside the process. Off,
// a mark costs one check.

#include <glib.h>

namespace corvanta::platform::gtk {

inline constexpr const char* start_log_domain = "corvanta-start";

inline void mark_start(const char* milestone) {
  if (g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, start_log_domain)) return;
  g_log(start_log_domain, G_LOG_LEVEL_DEBUG, "%s at %.3f", milestone,
        static_cast<double>(g_get_real_time()) / 1000.0);
}

// Once per process: the first window's first load is the start's.
inline void mark_start_once(bool& done, const char* milestone) {
  if (done) return;
  done = true;
  mark_start(milestone);
}

}  // namespace corvanta::platform::gtk
