#pragma once
// The link policy's decision table, shared by its test and its benchmark. The hosts are fixed here so
// the table holds whatever the build settings say.

#include <array>
#include <ostream>
#include <string_view>

#include "src/navigation/link_policy.h"

namespace corvanta::shell::testing {

// The workspace on https's default port: another port of its host is another origin.
inline const PolicyHosts table_hosts = make_policy_hosts("workspace.corvanta.com", 443, "corvanta.com");

struct NavigationCase {
  std::string_view address;
  NavigationDecision decision;
};

inline void PrintTo(const NavigationCase& c, std::ostream* os) {
  *os << c.address;
}

using enum NavigationDecision;

inline constexpr std::array navigation_cases = {
    // The workspace origin: any path, query or user info, its port named or not.
    NavigationCase{"https://workspace.corvanta.com/workspace", Allow},
    NavigationCase{"https://workspace.corvanta.com", Allow},
    NavigationCase{"https://workspace.corvanta.com/login", Allow},
    NavigationCase{"https://workspace.corvanta.com:443/projects?tab=files#top", Allow},
    NavigationCase{"https://workspace.corvanta.com:00443/projects", Allow},
    NavigationCase{"https://user:secret@workspace.corvanta.com/x", Allow},
    NavigationCase{"https://corvanta.com@workspace.corvanta.com/", Allow},
    NavigationCase{"HTTPS://WorkSpace.Corvanta.COM/Projects", Allow},
    NavigationCase{"https://workspace.corvanta.com\\@evil.example/", Allow},
    NavigationCase{"https://workspace.corvanta.com/..//evil.example", Allow},
    // Near misses of the workspace origin: other ports of its host are other sites.
    NavigationCase{"https://workspace.corvanta.com:8443/projects?tab=files#top", External},
    NavigationCase{"https://workspace.corvanta.com:9444/", External},
    NavigationCase{"https://workspace.corvanta.com:80/", External},
    NavigationCase{"https://workspace.corvanta.com./x", External},
    NavigationCase{"https://workspace.corvanta.com@evil.example/", External},
    NavigationCase{"https://workspace.corvanta.com.evil.example/", External},
    NavigationCase{"https://a.workspace.corvanta.com/", External},
    NavigationCase{"https://www.workspace.corvanta.com/", External},
    NavigationCase{"https://workspace.corvanta.co/", External},
    NavigationCase{"http://workspace.corvanta.com/workspace", External},
    // The public site's account pages.
    NavigationCase{"https://corvanta.com/login", SignIn},
    NavigationCase{"https://corvanta.com/login/", SignIn},
    NavigationCase{"https://corvanta.com/login/step-2", SignIn},
    NavigationCase{"https://corvanta.com/login?next=/x", SignIn},
    NavigationCase{"https://corvanta.com/login#top", SignIn},
    NavigationCase{"https://corvanta.com/register", SignIn},
    NavigationCase{"https://corvanta.com/verify-otp", SignIn},
    NavigationCase{"https://corvanta.com/forgot-password", SignIn},
    NavigationCase{"https://corvanta.com/reset-password/abc", SignIn},
    NavigationCase{"https://corvanta.com/fr/login", SignIn},
    NavigationCase{"https://corvanta.com/fr/register/", SignIn},
    NavigationCase{"https://www.corvanta.com/login", SignIn},
    NavigationCase{"https://www.corvanta.com/fr/reset-password", SignIn},
    NavigationCase{"https://WWW.Corvanta.com/login", SignIn},
    NavigationCase{"https://corvanta.com:8443/login", SignIn},
    NavigationCase{"https://someone:pw@corvanta.com/login", SignIn},
    NavigationCase{"https://corvanta.com\\login", SignIn},
    NavigationCase{"https:\\\\corvanta.com\\fr\\login", SignIn},
    NavigationCase{"https://corvanta.com/pricing/../login", SignIn},
    NavigationCase{"https://corvanta.com/fr/./login", SignIn},
    NavigationCase{"https://corvanta.com/fr/%2e/login", SignIn},
    NavigationCase{"https://corvanta.com/%2e%2e/login", SignIn},
    NavigationCase{"https://corvanta.com/fr/../login", SignIn},
    // Other pages of the public site.
    NavigationCase{"https://corvanta.com/", External},
    NavigationCase{"https://corvanta.com", External},
    NavigationCase{"https://corvanta.com/pricing", External},
    NavigationCase{"https://corvanta.com/pricing?next=/login", External},
    NavigationCase{"https://corvanta.com/pricing#/login", External},
    NavigationCase{"https://corvanta.com/fr", External},
    NavigationCase{"https://corvanta.com/fr/", External},
    NavigationCase{"https://corvanta.com/frlogin", External},
    NavigationCase{"https://corvanta.com/fr/fr/login", External},
    NavigationCase{"https://corvanta.com/en/login", External},
    NavigationCase{"https://corvanta.com/FR/login", External},
    NavigationCase{"https://corvanta.com/loginx", External},
    NavigationCase{"https://corvanta.com/login-help", External},
    NavigationCase{"https://corvanta.com/Login", External},
    NavigationCase{"https://corvanta.com/LOGIN", External},
    NavigationCase{"https://corvanta.com/login%2Fx", External},
    NavigationCase{"https://corvanta.com/%6Cogin", External},
    NavigationCase{"https://corvanta.com//login", External},
    NavigationCase{"https://corvanta.com/login/..", External},
    NavigationCase{"https://corvanta.com/x/login", External},
    // Near misses of the site host.
    NavigationCase{"https://www.www.corvanta.com/login", External},
    NavigationCase{"https://wwwxcorvanta.com/login", External},
    NavigationCase{"https://app.corvanta.com/login", External},
    NavigationCase{"https://corvanta.com./login", External},
    NavigationCase{"https://www.corvanta.com./login", External},
    NavigationCase{"https://corvanta.com.evil.example/login", External},
    NavigationCase{"https://evilcorvanta.com/login", External},
    NavigationCase{"http://corvanta.com/login", External},
    NavigationCase{"http://www.corvanta.com/login", External},
    // Other hosts and the external schemes.
    NavigationCase{"https://example.com/", External},
    NavigationCase{"https://127.0.0.1/", External},
    NavigationCase{"https://[::1]:8443/", External},
    NavigationCase{"http://example.com/", External},
    NavigationCase{"mailto:someone@example.com", External},
    NavigationCase{"MAILTO:someone@example.com", External},
    NavigationCase{"tel:+15551234567", External},
    // Loaded in place.
    NavigationCase{"about:blank", Allow},
    NavigationCase{"about:srcdoc", Allow},
    NavigationCase{"data:text/html,<p>hi</p>", Allow},
    NavigationCase{"blob:https://workspace.corvanta.com/0d6c5c9e-6f4b-4c65-a0f1-3d9a8c1f2b7e", Allow},
    NavigationCase{"blob:https://workspace.corvanta.com:443/0d6c5c9e", Allow},
    NavigationCase{"blob:https://workspace.corvanta.com", Allow},
    NavigationCase{"blob:https://user@workspace.corvanta.com/0d6c5c9e", Allow},
    // Blobs of any other origin: a frame's own content must not become the top page.
    NavigationCase{"blob:https://evil.example/0d6c5c9e", Block},
    NavigationCase{"blob:https://workspace.corvanta.com:8443/0d6c5c9e", Block},
    NavigationCase{"blob:blob:https://workspace.corvanta.com/0d6c5c9e", Block},
    NavigationCase{"blob:https://workspace.corvanta.com.evil.example/0d6c5c9e", Block},
    NavigationCase{"blob:https://workspace.corvanta.com:8443@evil.example/0d6c5c9e", Block},
    NavigationCase{"blob:https://workspace.corvanta.comx/0d6c5c9e", Block},
    NavigationCase{"blob:http://workspace.corvanta.com/0d6c5c9e", Block},
    NavigationCase{"blob:null/0d6c5c9e", Block},
    // Every other scheme.
    NavigationCase{"corvanta://open?path=/projects", Block},
    NavigationCase{"file:///etc/passwd", Block},
    NavigationCase{"ftp://example.com/file", Block},
    NavigationCase{"javascript:alert(1)", Block},
    NavigationCase{"ws://workspace.corvanta.com/socket", Block},
    NavigationCase{"wss://workspace.corvanta.com/socket", Block},
    NavigationCase{"httpx://workspace.corvanta.com/", Block},
    NavigationCase{"view-source:https://workspace.corvanta.com/", Block},
    NavigationCase{"sms:+15551234567", Block},
};

}  // namespace corvanta::shell::testing
