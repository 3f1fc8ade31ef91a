#pragma once
// The top-level navigation of one web view: which navigations go ahead, which addresses go to the
// navigation hook (which hands them to the desktop), and how the window recovers when the engine leaves an
// empty page behind a refusal.
//
// A backend turns each engine event into a call here, in the order the events arrive, and carries out the
// answer. The engine tells neither which frame asks for a navigation nor, for a navigation the page starts,
// where to at load start; what it does tell (the request's address, its kind, the user's gesture and the
// Referer) is in `NavigationRequest`. The user's own input in the top document is reported apart
// (`top_gesture`): it is what lets an address out to the desktop, a print dialog open or the window go full
// screen. A plain value, so every rule is tested without a display.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/page_document.h"
#include "platform/web/url.h"

namespace corvanta::platform {

enum class NavigationKind {
  Link,   // a link followed
  Form,   // a form sent, or sent again
  Other,  // script, refresh, a frame's own load, back/forward, reload
};

// A navigation the web view is asked to decide, of its top document or of any of its frames.
struct NavigationRequest {
  std::string uri;
  NavigationKind kind = NavigationKind::Other;
  bool user_gesture = false;
  // The request's Referer as the engine set it (none when it set none).
  std::optional<std::string> referrer;
  // On an origin a window of the backend was opened on: the web process lets such requests leave.
  bool home = false;
};

class TopNavigation {
 public:
  using Clock = std::chrono::steady_clock;
  // The navigation hook: true lets the address load; on false it has done what the address asks for
  // (handed it to the desktop, or moved the main window to the sign-in page).
  using Hook = std::function<bool(const web::Url&)>;

  enum class Verdict { Proceed, Refuse };
  // What follows a commit: nothing, or the page the user was on brought back (the engine emptied it).
  struct Restore {
    std::string href;
  };

  // `guarded`: the web process's request guard is present, which cancels every top-level request off the
  // window's origins before it leaves and reports it (`guard_report`).
  explicit TopNavigation(bool guarded = true) : m_guarded(guarded) {}

  // The engine asks whether a navigation may start.
  Verdict navigation(const NavigationRequest& request, const Hook& hook, Clock::time_point now);
  // The top document's response arrived (`main_resource`; a frame's or a sub-resource's is not judged):
  // judged by its own address, redirects included.
  Verdict response(std::string_view uri, bool main_resource, const Hook& hook);
  // The request guard cancelled a top-level request. An address the hook allows that the engine loads is
  // returned, to be loaded again marked as allowed.
  std::optional<std::string> guard_report(std::string_view uri, const Hook& hook, Clock::time_point now);

  // The top document's own navigation to another origin, stopped in the page before the engine started it
  // (`user_initiated`: a link or form the user followed). As `guard_report`; the page stays as it was.
  std::optional<std::string> page_navigation(std::string_view uri, bool user_initiated, const Hook& hook,
                                             Clock::time_point now);

  // The shell loads an address in the window itself (start, the hook's own redirects, a deep link).
  void shell_load();
  void load_started();
  std::optional<Restore> committed(std::string_view href);
  // True when the load that ended showed a page of its own (a refused or failed one did not).
  bool finished(std::string_view href, bool loading);
  void failed();

  // The user's own input in the top document (a key, a button), and its focus moving into a frame.
  void top_gesture(Clock::time_point now);
  void top_gesture_left();
  // Whether the user's last input lets the page open the print dialog, and the window go full screen. Each
  // print takes the gesture it was allowed on.
  bool allow_print(Clock::time_point now);
  bool allow_fullscreen(Clock::time_point now) const;

  const PageDocument& document() const { return m_document; }
  PageDocument& document() { return m_document; }

 private:
  bool gesture_pending(Clock::time_point now) const;
  bool take_gesture(Clock::time_point now);
  bool from_top_origin(const NavigationRequest& request) const;

  bool m_guarded;
  PageDocument m_document;
  // Bumped by every load the shell starts; an answer computed for an older one is dropped.
  std::uint64_t m_generation = 0;
  bool m_suppress_finish = false;
  // The address last loaded again as allowed; cleared by a commit.
  std::string m_reissued;
  // The last page committed other than about:blank; the addresses refused since (each handed out once
  // unless the user asks again); whether the user's gesture came with the latest request for an address.
  std::string m_last_page;
  std::set<std::string> m_refused;
  std::map<std::string, bool> m_gesture_of;
  bool m_refusal_pending = false;
  bool m_restoring = false;
  // The user's last input in the top document, while it counts.
  std::optional<Clock::time_point> m_gesture;
};

}  // namespace corvanta::platform
