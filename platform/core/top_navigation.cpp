#include "platform/top_navigation.h"

namespace corvanta::platform {

namespace {

// The engine's transient activation: an input counts for what follows it this long.
constexpr auto gesture_lifetime = std::chrono::seconds(5);

bool is_http(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

bool is_blank(std::string_view href) {
  return href.empty() || href == "about:blank";
}

}  // namespace

TopNavigation::Verdict TopNavigation::navigation(const NavigationRequest& request, const Hook& hook,
                                                 Clock::time_point now) {
  auto url = web::parse_url(request.uri);
  if (!url) return Verdict::Refuse;
  m_gesture_of[request.uri] = request.user_gesture;
  const auto scheme = url->scheme();
  if (!web::engine_loads(scheme)) {
    // Never a load: the engine would move the window to a web process of its own and leave an empty page.
    // Which frame asked is not told, so only a navigation on the user's own input in the top document goes
    // to the hook (which hands it to the desktop), once for each such input; a frame's never does.
    if (request.user_gesture && take_gesture(now)) hook(*url);
    return Verdict::Refuse;
  }
  // An empty page for the whole window on a gesture that was not the user's input in the top document is a
  // frame's doing (a frame may move the top on its own user's click).
  if (scheme == "about" && request.user_gesture && !gesture_pending(now)) return Verdict::Refuse;
  if (!is_http(scheme) || request.home || !m_guarded) return Verdict::Proceed;
  // A link or form of the top document leaving for another site is judged before anything starts. The
  // rest off the window's origins (script, refreshes, a frame's own loads, which the engine does not tell
  // apart from the top's) go ahead to the request guard, which stops the top document's in the web process.
  const bool link_or_form = request.kind == NavigationKind::Link || request.kind == NavigationKind::Form;
  if (!link_or_form || !from_top_origin(request)) return Verdict::Proceed;
  return hook(*url) ? Verdict::Proceed : Verdict::Refuse;
}

TopNavigation::Verdict TopNavigation::response(std::string_view uri, bool main_resource, const Hook& hook) {
  if (!main_resource) return Verdict::Proceed;
  auto url = web::parse_url(uri);
  if (url && hook(*url)) return Verdict::Proceed;
  m_suppress_finish = true;
  return Verdict::Refuse;
}

std::optional<std::string> TopNavigation::guard_report(std::string_view uri, const Hook& hook,
                                                       Clock::time_point now) {
  auto url = web::parse_url(uri);
  if (!url) return std::nullopt;
  // A redirect of the top document to mailto, tel or the like: out only on the user's own input, as above.
  if (!web::engine_loads(url->scheme())) {
    if (take_gesture(now)) hook(*url);
    return std::nullopt;
  }
  const std::string address(uri);
  auto gesture = m_gesture_of.find(address);
  const bool asked_again = gesture != m_gesture_of.end() && gesture->second;
  // The same address refused once for this page goes out again only when the user asks for it again: a
  // page that keeps trying is not a new request.
  if (m_refused.count(address) && !asked_again) return std::nullopt;
  if (gesture != m_gesture_of.end()) gesture->second = false;
  const auto generation = m_generation;
  if (!hook(*url)) {
    m_refused.insert(address);
    m_refusal_pending = true;
    return std::nullopt;
  }
  // The hook may have moved the window elsewhere itself; and an address comes back at most once.
  if (generation != m_generation || m_reissued == address) return std::nullopt;
  m_reissued = address;
  m_generation++;
  return address;
}

std::optional<std::string> TopNavigation::page_navigation(std::string_view uri, bool user_initiated,
                                                          const Hook& hook, Clock::time_point now) {
  // A click handler's navigation is the page's script, on the user's input in the top document.
  m_gesture_of[std::string(uri)] = user_initiated || take_gesture(now);
  return guard_report(uri, hook, now);
}

void TopNavigation::shell_load() {
  m_generation++;
}

void TopNavigation::load_started() {
  // Reported once the document's own address is known and allowed (the response decision).
  m_document.load_started();
  m_suppress_finish = false;
}

std::optional<TopNavigation::Restore> TopNavigation::committed(std::string_view href) {
  m_reissued.clear();
  m_document.committed(href);
  const bool blank = is_blank(m_document.href());
  if (blank && m_refusal_pending && !m_restoring && !m_last_page.empty()) {
    // The engine put an empty page in place of the one the user was on: brought back once, with the
    // refusals of that page kept, so that the page asking again is neither handed out nor restored again.
    m_refusal_pending = false;
    m_restoring = true;
    m_generation++;
    return Restore{m_last_page};
  }
  m_refusal_pending = false;
  if (blank) return std::nullopt;
  if (!m_restoring) {
    m_refused.clear();
    m_gesture_of.clear();
  }
  m_restoring = false;
  m_last_page = m_document.href();
  return std::nullopt;
}

bool TopNavigation::finished(std::string_view href, bool loading) {
  if (m_suppress_finish) {
    // A refused or failed load: the page on screen stays, whatever address the view still reports.
    m_document.load_ended(m_document.href(), false);
    m_suppress_finish = false;
    return false;
  }
  m_document.load_ended(href, loading);
  return m_document.url().has_value();
}

void TopNavigation::failed() {
  m_suppress_finish = true;
}

void TopNavigation::top_gesture(Clock::time_point now) {
  m_gesture = now;
}

void TopNavigation::top_gesture_left() {
  m_gesture.reset();
}

bool TopNavigation::allow_print(Clock::time_point now) {
  return take_gesture(now);
}

bool TopNavigation::allow_fullscreen(Clock::time_point now) const {
  return gesture_pending(now);
}

bool TopNavigation::gesture_pending(Clock::time_point now) const {
  return m_gesture && now >= *m_gesture && now - *m_gesture <= gesture_lifetime;
}

bool TopNavigation::take_gesture(Clock::time_point now) {
  const bool pending = gesture_pending(now);
  m_gesture.reset();
  return pending;
}

// A document of the top document's origin: the top document, or a frame of its own origin (which passes
// for it). No Referer is not taken for it.
bool TopNavigation::from_top_origin(const NavigationRequest& request) const {
  if (!request.referrer) return false;
  auto from = web::parse_url(*request.referrer);
  const auto& top = m_document.url();
  return from && top && web::same_origin(*from, *top);
}

}  // namespace corvanta::platform
