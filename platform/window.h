#pragma once
// Windows: the handle, the builder, the hooks and the events.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_context.h"
#include "platform/image.h"
#include "platform/json.h"
#include "platform/result.h"
#include "platform/web/url.h"

namespace corvanta::platform {

class App;
class AppCore;
class Window;

struct WindowFeatures {
  std::optional<double> width, height, x, y;
  // False when the backend can tell that a frame, not the window's top document, made the request.
  bool from_top_document = true;
};

enum class PageLoadStage { Started, Finished };

using NavigationHook = std::function<bool(App& app, const web::Url& url)>;
// The answer is always a refusal: the platform never opens a window for a page's request.
using NewWindowHook = std::function<void(App& app, const web::Url& url, const WindowFeatures& features)>;
using PageLoadHook = std::function<void(Window& window, const web::Url& url, PageLoadStage stage)>;

// Everything a window is built from. Built from a configured WindowSpec or field by field.
struct WindowOptions {
  WindowSpec spec;
  NavigationHook on_navigation;
  NewWindowHook on_new_window;
  PageLoadHook on_page_load;
};

enum class AttentionType { Critical, Informational };

// A handle to a window, addressed by label. Operations on a window that is gone fail with an error.
// any thread: unless a method says otherwise, at once on the main thread, and from any other thread posted
// and not awaited (the caller learns only whether it could be posted).
class Window {
 public:
  Window(std::shared_ptr<AppCore> core, std::string label);

  const std::string& label() const { return m_label; }
  App app() const;

  Status show();
  Status hide();
  Status unminimize();
  Status set_focus();
  // any thread: always posted, also on the main thread: takes effect after the current call returns.
  Status close();
  Status navigate(const web::Url& url);
  Status request_user_attention(std::optional<AttentionType> type);
  // The badge over the window's icon (none removes it); the count, when given, also goes to the desktop's
  // launcher entry.
  Status set_overlay_icon(std::optional<Image> icon, std::optional<std::uint32_t> count = std::nullopt);
  // The address the web view has committed, as the platform recorded it. any thread: waits for the main
  // thread.
  std::optional<web::Url> url() const;
  // Sends an event to this window's page. any thread: at once on the main thread, posted otherwise.
  Status emit(std::string_view event, const Json& payload);

 private:
  std::shared_ptr<AppCore> m_core;
  std::string m_label;
};

class WindowBuilder {
 public:
  WindowBuilder(App app, std::string label, web::Url url);
  static WindowBuilder from_spec(App app, const WindowSpec& spec);

  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(double width, double height);
  WindowBuilder& min_inner_size(double width, double height);
  WindowBuilder& position(double x, double y);
  WindowBuilder& center(bool on = true);
  WindowBuilder& resizable(bool on);
  WindowBuilder& decorations(bool on);
  WindowBuilder& always_on_top(bool on);
  WindowBuilder& skip_taskbar(bool on);
  WindowBuilder& focused(bool on);
  WindowBuilder& visible(bool on);
  WindowBuilder& on_navigation(NavigationHook hook);
  WindowBuilder& on_new_window(NewWindowHook hook);
  WindowBuilder& on_page_load(PageLoadHook hook);

  // any thread: the label is taken at once (a taken label is an error); off the main thread the native
  // window is created later on the main thread and this returns without waiting.
  Result<Window> build();

  const WindowOptions& options() const { return m_options; }

 private:
  WindowBuilder(App app, WindowOptions options);
  std::shared_ptr<AppCore> m_core;
  WindowOptions m_options;
};

enum class WindowEventKind {
  CloseRequested,
  Destroyed,
  Resized,
  Moved,
  Focused,
  ScaleFactorChanged,
  ThemeChanged
};

class WindowEvent {
 public:
  WindowEvent(WindowEventKind kind, bool* prevent_close = nullptr) : m_kind(kind), m_prevent(prevent_close) {}
  WindowEventKind kind() const { return m_kind; }
  // Only meaningful for CloseRequested: keeps the window from being destroyed.
  void prevent_close() const {
    if (m_prevent) *m_prevent = true;
  }

 private:
  WindowEventKind m_kind;
  bool* m_prevent;
};

using WindowEventHandler = std::function<void(Window& window, const WindowEvent& event)>;

struct MonitorArea {
  std::int32_t x = 0, y = 0;  // physical pixels
  std::uint32_t width = 0, height = 0;
};

struct Monitor {
  std::int32_t x = 0, y = 0;  // physical pixels: the full bounds
  std::uint32_t width = 0, height = 0;
  double scale_factor = 1.0;
  // The part of the bounds that no panel or dock reserves, physical pixels; none when the desktop reports
  // none (the full bounds then).
  std::optional<MonitorArea> work_area;
};

}  // namespace corvanta::platform
