#pragma once
// The routing of `corvanta://` links as a table: the link as a program would pass it, and what it asks
// for. Near misses sit beside the forms they miss.

#include <array>
#include <ostream>
#include <string_view>

#include "src/launch/deep_link_routing.h"

namespace corvanta::shell::testing {

struct DeepLinkCase {
  std::string_view link;
  DeepLinkAction::Kind kind;
  std::string_view value = {};  // the code or the path
};

inline void PrintTo(const DeepLinkCase& c, std::ostream* os) {
  *os << c.link;
}

inline constexpr auto Complete = DeepLinkAction::Kind::Complete;
inline constexpr auto Navigate = DeepLinkAction::Kind::Navigate;
inline constexpr auto Reveal = DeepLinkAction::Kind::Reveal;
inline constexpr auto Nothing = DeepLinkAction::Kind::Nothing;

inline constexpr std::array deep_link_cases = {
    // The sign-in callback.
    DeepLinkCase{"corvanta://auth/callback?code=abc", Complete, "abc"},
    DeepLinkCase{"CORVANTA://auth/callback?code=abc", Complete, "abc"},
    DeepLinkCase{"Corvanta://auth/callback?code=abc", Complete, "abc"},
    DeepLinkCase{"corvanta://auth/callback?code=", Complete, ""},
    DeepLinkCase{"corvanta://auth/callback?code", Complete, ""},
    DeepLinkCase{"corvanta://auth/callback?code=a+b%26c%3Dd", Complete, "a b&c=d"},
    DeepLinkCase{"corvanta://auth/callback?code=a b", Complete, "a b"},
    DeepLinkCase{"corvanta://auth/callback?state=s&code=1&code=2", Complete, "1"},
    DeepLinkCase{"corvanta://auth/callback?&&code=x&", Complete, "x"},
    DeepLinkCase{"corvanta://auth/callback?c%6Fde=x", Complete, "x"},
    DeepLinkCase{"corvanta://auth/callback?code=%FF", Complete, "\xEF\xBF\xBD"},
    DeepLinkCase{"corvanta://auth/callback?code=x#fragment", Complete, "x"},
    DeepLinkCase{"corvanta://auth:99/callback?code=x", Complete, "x"},
    DeepLinkCase{"corvanta://user@auth/callback?code=x", Complete, "x"},
    DeepLinkCase{"corvanta://auth/x/../callback?code=abc", Complete, "abc"},
    // Near misses of the callback: only the main window comes forward.
    DeepLinkCase{"corvanta://auth/callback", Reveal},
    DeepLinkCase{"corvanta://auth/callback?", Reveal},
    DeepLinkCase{"corvanta://auth/callback?Code=abc", Reveal},
    DeepLinkCase{"corvanta://auth/callback?code%20=abc", Reveal},
    DeepLinkCase{"corvanta://auth/callback?xcode=abc", Reveal},
    DeepLinkCase{"corvanta://auth/callback#code=abc", Reveal},
    DeepLinkCase{"corvanta://auth/callback/?code=abc", Reveal},
    DeepLinkCase{"corvanta://auth/Callback?code=abc", Reveal},
    DeepLinkCase{"corvanta://auth/%63allback?code=abc", Reveal},
    DeepLinkCase{"corvanta://auth//callback?code=abc", Reveal},
    DeepLinkCase{"corvanta://auth?code=abc", Reveal},
    DeepLinkCase{"corvanta://auth/?code=abc", Reveal},
    DeepLinkCase{"corvanta://AUTH/callback?code=abc", Reveal},
    DeepLinkCase{"corvanta://Auth/callback?code=abc", Reveal},
    DeepLinkCase{"corvanta://auth./callback?code=abc", Reveal},
    DeepLinkCase{"corvanta:auth/callback?code=abc", Reveal},
    DeepLinkCase{"corvanta:/auth/callback?code=abc", Reveal},
    DeepLinkCase{"corvanta:///callback?code=abc", Reveal},
    // Opening a page.
    DeepLinkCase{"corvanta://open?path=/projects", Navigate, "/projects"},
    DeepLinkCase{"CORVANTA://open?path=/projects", Navigate, "/projects"},
    DeepLinkCase{"corvanta://open?path=%2Fprojects%3Ftab%3Dfiles%23top", Navigate, "/projects?tab=files#top"},
    DeepLinkCase{"corvanta://open?path=/a&path=/b", Navigate, "/a"},
    DeepLinkCase{"corvanta://open?path=/a+b", Navigate, "/a b"},
    DeepLinkCase{"corvanta://open/?path=/x", Navigate, "/x"},
    DeepLinkCase{"corvanta://open/callback?path=/x", Navigate, "/x"},
    DeepLinkCase{"corvanta://open/anything?code=c&path=/x", Navigate, "/x"},
    DeepLinkCase{"corvanta://open?path=", Navigate, ""},
    // Paths that are not in-app paths are routed, and then load nothing.
    DeepLinkCase{"corvanta://open?path=https://evil.example/", Navigate, "https://evil.example/"},
    DeepLinkCase{"corvanta://open?path=//evil.example/", Navigate, "//evil.example/"},
    DeepLinkCase{"corvanta://open?path=/%5C%5Cevil.example", Navigate, "/\\\\evil.example"},
    DeepLinkCase{"corvanta://open?path=javascript:alert(1)", Navigate, "javascript:alert(1)"},
    // Near misses of opening a page.
    DeepLinkCase{"corvanta://open", Reveal},
    DeepLinkCase{"corvanta://open?", Reveal},
    DeepLinkCase{"corvanta://open?other=/x", Reveal},
    DeepLinkCase{"corvanta://open?Path=/x", Reveal},
    DeepLinkCase{"corvanta://open#path=/x", Reveal},
    DeepLinkCase{"corvanta://OPEN?path=/x", Reveal},
    DeepLinkCase{"corvanta:open?path=/x", Reveal},
    DeepLinkCase{"corvanta://opened?path=/x", Reveal},
    // Every other link of the scheme.
    DeepLinkCase{"corvanta://", Reveal},
    DeepLinkCase{"corvanta:", Reveal},
    DeepLinkCase{"corvanta://elsewhere/callback?code=x", Reveal},
    DeepLinkCase{"corvanta://127.0.0.1/callback?code=x", Reveal},
    // Other schemes do nothing at all.
    DeepLinkCase{"https://workspace.corvanta.com/auth/callback?code=x", Nothing},
    DeepLinkCase{"http://open?path=/projects", Nothing},
    DeepLinkCase{"corvantax://auth/callback?code=x", Nothing},
    DeepLinkCase{"corvant://open?path=/x", Nothing},
    DeepLinkCase{"mailto:auth@example.com", Nothing},
    DeepLinkCase{"javascript:alert(1)", Nothing},
    DeepLinkCase{"file:///etc/passwd", Nothing},
};

}  // namespace corvanta::shell::testing
