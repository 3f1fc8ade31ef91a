#pragma once
// Which document a web view's top frame holds, and whether a page message comes from it.
//
// A backend feeds it the engine's load signals in the order they arrive and asks it about every page
// message. The engine names the calling document only by the address that document reports for itself,
// so a message is the committed document's when that address is the committed one; the committed
// address moves with the document's own same-document navigations (pushState, fragment links). A plain
// value, so every backend follows one rule and the rule is tested without a display.

#include <optional>
#include <string>
#include <string_view>

#include "platform/web/url.h"

namespace corvanta::platform {

class PageDocument {
 public:
  // A load of another document began. It may still be refused, answer 204, turn into a download or be
  // stopped: the committed document stays the caller until a new one commits.
  void load_started();
  // A new document committed at `href`; whatever the old one sends from now on is late.
  void committed(std::string_view href);
  // The load ended, committed or not. `href` is the web view's address now and `loading` whether another
  // load is already pending; when none is, the address is the committed document's own.
  void load_ended(std::string_view href, bool loading);
  // The web view's address changed. Outside a load this is a same-document navigation of the committed
  // document; while loading it may be the address of a load about to start, so it is left alone.
  void address_changed(std::string_view href, bool loading);
  // A message from a top-frame document that reports `reported` as its address, while the web view's
  // address is `current`. True when it comes from the committed document. A same-document navigation
  // made while that document still loads shows only here, and moves the committed address.
  bool from_committed(std::string_view reported, std::string_view current);

  bool has_committed() const { return m_committed; }
  bool provisional() const { return m_provisional; }
  // The committed address as the engine wrote it, and parsed (nullopt before the first commit, or when
  // the engine's text does not parse). An empty address is the engine's way of saying about:blank.
  const std::string& href() const { return m_href; }
  const std::optional<web::Url>& url() const { return m_url; }

 private:
  void move_to(std::string_view href);

  std::string m_href;
  std::optional<web::Url> m_url;
  bool m_committed = false;
  bool m_provisional = false;
};

}  // namespace corvanta::platform
