/*
 * Tracks the top document's address through a load. load_started marks it provisional, and
 * committed records the committed address. Later reports (load end, address change,
 * from_committed) move it only once a load has committed and, for most of them, none is
 * provisional.
 */
#include "platform/page_document.h"

namespace corvanta::platform {

void PageDocument::load_started() {
  m_provisional = true;
}

void PageDocument::committed(std::string_view href) {
  m_committed = true;
  m_provisional = false;
  // Cleared so that move_to parses again even when the committed address equals the previous one.
  m_url.reset();
  move_to(href);
}

void PageDocument::load_ended(std::string_view href, bool loading) {
  m_provisional = false;
  if (!loading && m_committed) move_to(href);
}

void PageDocument::address_changed(std::string_view href, bool loading) {
  if (!m_provisional && !loading && m_committed) move_to(href);
}

bool PageDocument::from_committed(std::string_view reported, std::string_view current) {
  if (!m_committed) return false;
  if (!m_provisional && reported == current) move_to(reported);
  return reported == m_href;
}

void PageDocument::move_to(std::string_view href) {
  // Skips parsing only when the address is unchanged and already parsed; an empty address is
  // parsed as about:blank while m_href stays empty.
  if (href == m_href && m_url) return;
  m_href = std::string(href);
  m_url = web::parse_url(m_href.empty() ? std::string_view("about:blank") : std::string_view(m_href));
}

}  // namespace corvanta::platform
