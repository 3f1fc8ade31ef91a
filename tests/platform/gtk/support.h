#pragma once
// Test support for the GTK backend: a host that records what the backend reports, a loopback HTTP
// server for pages, and a way to wait on the main loop.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace corvanta::platform::gtk::testing {

struct PageMessage {
  std::string label;
  std::optional<std::string> origin;
  std::string message;
};

class RecordingHost : public BackendHost {
 public:
  void on_ready() override { ready = true; }
  bool on_navigation(std::string_view label, const web::Url& url) override {
    navigations.emplace_back(std::string(label), std::string(url.href()));
    return allow_navigation ? allow_navigation(url) : true;
  }
  void on_new_window(std::string_view label, const web::Url& url, const WindowFeatures& features) override {
    new_windows.emplace_back(std::string(label), std::string(url.href()));
    new_window_from_top.push_back(features.from_top_document);
  }
  void on_page_load(std::string_view label, const web::Url& url, PageLoadStage stage) override {
    loads.push_back({std::string(label), std::string(url.href()), stage});
  }
  void on_page_committed(std::string_view label) override { commits.emplace_back(label); }
  void on_page_message(std::string_view label, const std::optional<web::Url>& origin,
                       std::string_view message) override {
    messages.push_back({std::string(label),
                        origin ? std::optional(std::string(origin->href())) : std::nullopt,
                        std::string(message)});
  }
  bool on_close_requested(std::string_view label) override {
    close_requests.emplace_back(label);
    return prevent_close;
  }
  void on_destroyed(std::string_view label) override { destroyed.emplace_back(label); }
  void on_tray_menu_item(std::string_view tray, std::string_view item) override {
    menu_items.emplace_back(std::string(tray), std::string(item));
  }
  void on_tray_icon_event(std::string_view tray, const TrayIconEvent& event) override {
    icon_events.emplace_back(std::string(tray), event);
  }
  void on_second_instance(std::vector<std::string> args, std::string cwd) override {
    second_instances.emplace_back(std::move(args), std::move(cwd));
  }

  struct Load {
    std::string label, url;
    PageLoadStage stage;
  };
  bool ready = false;
  bool prevent_close = false;
  std::function<bool(const web::Url&)> allow_navigation;
  std::vector<std::pair<std::string, std::string>> navigations, new_windows, menu_items;
  std::vector<Load> loads;
  std::vector<bool> new_window_from_top;
  std::vector<PageMessage> messages;
  std::vector<std::string> close_requests, destroyed, commits;
  std::vector<std::pair<std::string, TrayIconEvent>> icon_events;
  std::vector<std::pair<std::vector<std::string>, std::string>> second_instances;
};

// Serves fixed pages over HTTP on 127.0.0.1 from worker threads (the engine fetches while the test
// spins the main loop).
class PageServer {
 public:
  PageServer();
  ~PageServer();
  void add(std::string path, std::string html);
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  // The same server under another host name: another site as far as the engine can tell.
  std::string other_host_origin() const { return "http://localhost:" + std::to_string(m_port); }
  std::string respond(const std::string& path);
  // Every path asked for, in order.
  std::vector<std::string> requested();

 private:
  GSocketService* m_service = nullptr;
  std::uint16_t m_port = 0;
  std::mutex m_mutex;
  std::map<std::string, std::string> m_pages;
  std::vector<std::string> m_requested;
};

// Runs the default main context until the predicate holds; false on timeout.
bool spin_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
void spin_for(std::chrono::milliseconds duration);

}  // namespace corvanta::platform::gtk::testing
