#pragma once
// URL patterns of the access list, in the constructor-string form of the URL Pattern standard
// ("https://host/*"). Each component is literal text and "*" wildcards (any run, the empty one too).
// Any other pattern syntax (groups, regular expressions, modifiers, escapes) is refused at compile time.

#include <array>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/web/url.h"

namespace corvanta::web {

class UrlPattern {
 public:
  static corvanta::Result<UrlPattern> compile(std::string_view pattern);

  bool matches(const Url& url) const;
  const std::string& source() const { return m_source; }

  enum Component { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash, ComponentCount };
  // The compiled text of one component, with "*" as the wildcard.
  const std::string& component(Component c) const { return m_components[c]; }

 private:
  UrlPattern() = default;

  std::string m_source;
  std::array<std::string, ComponentCount> m_components;
};

}  // namespace corvanta::web
