// The tray icon. The desktop's StatusNotifierHost shows the item: Activate is the left button (the
// platform reports it and opens no menu unless asked to), the host opens the dbusmenu on the right
// button, and the icon travels as pixels.

#include <libdbusmenu-glib/menuitem.h>

#include "platform/gtk/tray.h"

#include "platform/gtk/callback_guard.h"
#include "platform/gtk/signal.h"

namespace corvanta::platform::gtk {

namespace {

// The interface that NewToolTip is emitted under in set_tooltip; a host showing the item re-reads
// the ToolTip property through get_property when it sees the signal.
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
// The registration's answer only says whether a tray host shows the icon; nothing waits for it. GDBus's
// default timeout (25 s).
constexpr int register_timeout = -1;

// StatusNotifierItem pixmaps are ARGB32 in network byte order.
GVariant* pixmaps(const std::optional<Image>& icon) {
  // The array holds at most one pixmap; with no icon, or with a byte count other than width ×
  // height × 4 (a 16 × 16 icon needs 1024 bytes), it stays empty and the host gets no pixels.
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (icon && icon->rgba().size() == std::size_t{icon->width()} * icon->height() * 4) {
    auto rgba = icon->rgba();
    std::vector<std::uint8_t> argb(rgba.size());
    // Each 4-byte pixel moves its alpha to the front: R, G, B, A in becomes A, R, G, B out, so
    // bytes 10, 20, 30, 255 go out as 255, 10, 20, 30.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      argb[i] = rgba[i + 3];
      argb[i + 1] = rgba[i];
      argb[i + 2] = rgba[i + 1];
      argb[i + 3] = rgba[i + 2];
    }
    // GLib copies the bytes into the new variant, so the local vector may go when this block ends;
    // element size 1 is one byte per element.
    auto* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    // The "@ay" slot takes the floating byte array, and the builder consumes it along with the
    // width and height.
    g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(icon->width()),
                          static_cast<gint32>(icon->height()), bytes);
  }
  return g_variant_builder_end(&list);
}

// Answers from the tray's current fields on every read, so a tooltip or icon stored earlier is
// seen the next time a host asks; the title falls back to the tray's id when no application name
// is set.
GVariant* read_property(NativeTray* tray, const char* name, GError** error) {
  std::string_view p(name);
  const char* title = g_get_application_name() ? g_get_application_name() : tray->id.c_str();
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(tray->id.c_str());
  if (p == "Title") return g_variant_new_string(title);
  if (p == "Status") return g_variant_new_string("Active");
  // The icon travels only as IconPixmap: there is no window to name and the icon name is left
  // empty.
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName") return g_variant_new_string("");
  if (p == "IconPixmap") return pixmaps(tray->icon);
  if (p == "ToolTip") {
    GVariantBuilder empty;
    g_variant_builder_init(&empty, G_VARIANT_TYPE("a(iiay)"));
    // The tooltip structure is icon name, pixmaps, title and description; only the title carries
    // text, and it is empty when no tooltip is set.
    return g_variant_new("(sa(iiay)ss)", "", &empty, tray->tooltip ? tray->tooltip->c_str() : "", "");
  }
  if (p == "ItemIsMenu") return g_variant_new_boolean(tray->item_is_menu);
  if (p == "Menu") return g_variant_new_object_path(tray->menu_path.c_str());
  // An unknown name gets an error and no value, which GDBus passes back to the caller.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

// If read_property throws, guarded gives back the null default; a null answer with no error set
// gets a generic one, so GDBus always receives a value or an error.
GVariant* get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                       GError** error, gpointer data) noexcept {
  auto* answer = guarded("tray: property", static_cast<GVariant*>(nullptr),
                         [&] { return read_property(static_cast<NativeTray*>(data), name, error); });
  if (!answer && error && !*error)
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "property %s failed", name);
  return answer;
}

void call_method(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                 GDBusMethodInvocation* invocation, gpointer data) noexcept {
  auto* tray = static_cast<NativeTray*>(data);
  std::string_view m(method);
  // Every call is answered at once with an empty reply, before the method is looked at, so a host
  // never waits on the app; an unknown method is answered the same way and raises no event.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // Each known method becomes a button-up click: Activate the left button, ContextMenu the right,
  // SecondaryActivate the middle. The call's arguments are not read.
  TrayIconEvent event;
  event.kind = TrayIconEvent::Kind::Click;
  event.state = ButtonState::Up;
  if (m == "Activate") {
    event.button = MouseButton::Left;
  } else if (m == "ContextMenu") {
    event.button = MouseButton::Right;
  } else if (m == "SecondaryActivate") {
    event.button = MouseButton::Middle;
  } else {
    return;
  }
  guarded("tray: icon event", [&] {
    // With no host attached yet the event is dropped.
    if (auto* host = tray->backend->host()) host->on_tray_icon_event(tray->id, event);
  });
}

const GDBusInterfaceVTable item_vtable = {call_method, get_property, nullptr, {}};

// dbusmenu hosts read one underscore as a mnemonic mark; a caption shows as written.
std::string label_text(const std::string& text) {
  // Each underscore is doubled: "Save_As" goes out as "Save__As", which a host shows as "Save_As"
  // with no mnemonic.
  std::string out;
  for (char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

void on_item_activated(DbusmenuMenuitem* item, guint, NativeTray* tray) noexcept {
  // The id is the one add_items stored on the item; an item without one reports nothing.
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "corvanta-id"));
  if (!id) return;
  guarded("tray: menu item", [&] {
    if (auto* host = tray->backend->host()) host->on_tray_menu_item(tray->id, id);
  });
}

// Builds the dbusmenu tree from the menu description, recursing into submenus; the parent keeps
// its own reference to each child, and the local one drops at the end of the iteration.
void add_items(NativeTray* tray, DbusmenuMenuitem* parent, const std::vector<MenuItem>& items) {
  for (const auto& entry : items) {
    GObjectPtr<DbusmenuMenuitem> owned(dbusmenu_menuitem_new());
    auto* item = owned.get();
    if (entry.kind == MenuItemKind::Separator) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, label_text(entry.text).c_str());
      dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
      // The id string is copied, and the copy is freed with g_free when the item goes.
      g_object_set_data_full(G_OBJECT(item), "corvanta-id", g_strdup(entry.id.c_str()), g_free);
      if (entry.kind == MenuItemKind::Check) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                       DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           entry.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                         : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
      }
      if (entry.kind == MenuItemKind::Submenu) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                       DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
        // A submenu's entry only opens its children; it gets no activation handler of its own.
        add_items(tray, item, entry.items);
      } else {
        // The handler gets the raw tray pointer; connect_signal checks at compile time that its
        // last parameter is NativeTray*.
        connect_signal(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, on_item_activated, tray);
      }
    }
    dbusmenu_menuitem_child_append(parent, item);
  }
}

}  // namespace

// Index 0 takes the conventional paths; later trays get a numeric suffix, so index 2 serves
// "/StatusNotifierItem2" and "/MenuBar2". `alive` gives pending replies a weak handle on this
// tray.
NativeTray::NativeTray(GtkBackend* owner, GDBusConnection* connection, const TrayIconOptions& options,
                       int index)
    : backend(owner),
      bus(connection),
      id(options.id),
      item_path(index == 0 ? "/StatusNotifierItem" : "/StatusNotifierItem" + std::to_string(index)),
      menu_path(index == 0 ? "/MenuBar" : "/MenuBar" + std::to_string(index)),
      tooltip(options.tooltip),
      icon(options.icon),
      item_is_menu(options.menu_on_left_click),
      alive(std::make_shared<NativeTray*>(this)) {
  // Images handed over borrowed point into the caller's data; the tray keeps its own copy.
  if (icon && icon->is_borrowed())
    icon = Image::owned(std::vector<std::uint8_t>(icon->rgba().begin(), icon->rgba().end()), icon->width(),
                        icon->height());
}

NativeTray::~NativeTray() {
  // Reset first, so a registration answer still on its way finds its weak handle expired; then the
  // watch and the object go, and no further callback receives this pointer.
  alive.reset();
  if (watch_id) g_bus_unwatch_name(watch_id);
  if (object_id) g_dbus_connection_unregister_object(bus, object_id);
}

// The item object is registered and the menu server made before the watcher is watched, so a
// register_with_watcher call finds both the item and its menu in place.
Status NativeTray::start() {
  GErrorPtr error;
  GPtr<GDBusNodeInfo> node(
      g_dbus_node_info_new_for_xml(std::string(status_notifier_item_xml).c_str(), out(error)));
  if (!node) return make_error("tray: " + message_of(error));
  object_id = g_dbus_connection_register_object(bus, item_path.c_str(), node->interfaces[0], &item_vtable,
                                                this, nullptr, out(error));
  if (!object_id) return make_error("tray: " + message_of(error));
  // set_menu works through this server, so it can run only after start; create_tray keeps that
  // order.
  server = GObjectPtr<DbusmenuServer>(dbusmenu_server_new(menu_path.c_str()));
  // The watcher may come and go (a panel restart) or start after the app: register each time it appears.
  watch_id = g_bus_watch_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char* owner, gpointer data) {
        guarded("tray: watcher appeared",
                [&] { static_cast<NativeTray*>(data)->register_with_watcher(owner); });
      },
      [](GDBusConnection*, const char*, gpointer data) {
        guarded("tray: watcher vanished", [&] { static_cast<NativeTray*>(data)->watcher_gone(); });
      },
      this, nullptr);
  return {};
}

void NativeTray::register_with_watcher(const std::string& watcher) {
  // Until this watcher answers, the icon counts as not shown; `asking` lets a late answer from an
  // earlier watcher be recognised and ignored.
  shown_by.clear();
  asking = watcher;
  // The first item sits at the conventional path and registers by bus name; others by object path.
  std::string service =
      item_path == "/StatusNotifierItem" ? g_dbus_connection_get_unique_name(bus) : item_path;
  struct Asked {
    std::weak_ptr<NativeTray*> tray;
    std::string watcher;
  };
  // Sent to the watcher's unique name: an answer comes from the one that was asked.
  g_dbus_connection_call(
      bus, watcher.c_str(), "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
      "RegisterStatusNotifierItem", g_variant_new("(s)", service.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
      register_timeout, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // The request's bookkeeping is freed on every path out of the callback.
        std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
        // The error is discarded; a failed call leaves shown_by empty.
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
        auto tray = asked->tray.lock();
        // An answer counts only if the tray still exists, the call succeeded and this watcher is
        // still the one being asked.
        if (!tray || !reply || (*tray)->asking != asked->watcher) return;
        (*tray)->shown_by = asked->watcher;
      },
      new Asked{alive, watcher});
}

// Both names are cleared: tray_icon_shown reports false, and any answer still pending no longer
// matches `asking`.
void NativeTray::watcher_gone() {
  shown_by.clear();
  asking.clear();
}

void NativeTray::set_tooltip(const std::optional<std::string>& text) {
  // The new text is stored first, then NewToolTip goes out with no destination and no arguments,
  // so any host reads the text through get_property.
  tooltip = text;
  g_dbus_connection_emit_signal(bus, nullptr, item_path.c_str(), item_interface, "NewToolTip", nullptr,
                                nullptr);
}

void NativeTray::set_menu(const std::optional<Menu>& menu) {
  // A fresh root is built each time; with no menu it has no children, and the host shows an empty
  // menu.
  GObjectPtr<DbusmenuMenuitem> root(dbusmenu_menuitem_new());
  if (menu) add_items(this, root.get(), menu->items());
  // The server takes its own reference; the previous menu goes with its last one.
  dbusmenu_server_set_root(server.get(), root.get());
}

Status GtkBackend::create_tray(const TrayIconOptions& options) {
  expect_main_thread();
  // The id and the image are checked before the bus is touched, so a refused tray registers
  // nothing.
  if (m_trays.count(options.id))
    return make_error("a tray icon with the id `" + options.id + "` already exists");
  if (options.icon)
    if (auto status = check_image(*options.icon); !status) return status;
  auto bus = session_bus();
  if (!bus) return make_error(bus.error());
  auto tray = std::make_unique<NativeTray>(this, *bus, options, m_next_tray);
  // If start fails, the unique_ptr destroys the tray, and its destructor undoes whatever start had
  // registered; the index is not consumed.
  if (auto status = tray->start(); !status) return status;
  tray->set_menu(options.menu);
  // The index advances only after a successful start, so each live tray has its own object paths.
  ++m_next_tray;
  m_trays.emplace(options.id, std::move(tray));
  return {};
}

// True as soon as any tray has been accepted by a watcher.
bool GtkBackend::tray_icon_shown() const {
  for (const auto& [id, tray] : m_trays)
    if (!tray->shown_by.empty()) return true;
  return false;
}

Status GtkBackend::set_tray_tooltip(std::string_view id, const std::optional<std::string>& tooltip) {
  expect_main_thread();
  // An unknown id returns an error and leaves every tray unchanged.
  auto it = m_trays.find(id);
  if (it == m_trays.end()) return make_error("tray icon `" + std::string(id) + "` not found");
  it->second->set_tooltip(tooltip);
  return {};
}

Status GtkBackend::set_tray_menu(std::string_view id, const std::optional<Menu>& menu) {
  expect_main_thread();
  // An unknown id returns an error and leaves every tray unchanged.
  auto it = m_trays.find(id);
  if (it == m_trays.end()) return make_error("tray icon `" + std::string(id) + "` not found");
  it->second->set_menu(menu);
  return {};
}

}  // namespace corvanta::platform::gtk
