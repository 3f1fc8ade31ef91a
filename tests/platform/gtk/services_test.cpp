// The GTK backend's desktop services: tray and notifications over D-Bus, single instance, files.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/notification.h"
#include "tests/platform/gtk/fake_desktop.h"
#include "tests/platform/gtk/support.h"

namespace corvanta::platform::gtk::testing {
namespace {

using namespace std::chrono_literals;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, so callers
// see a missing file as empty content.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A call made the way a desktop makes it: asynchronously, while the backend's loop keeps serving.
GVariant* call(GDBusConnection* bus, const std::string& dest, const std::string& path, const char* iface,
               const char* method, GVariant* params) {
  // Filled in by the reply callback. done, not a null reply, marks completion, because a failed
  // call also leaves reply null.
  struct Pending {
    GVariant* reply = nullptr;
    bool done = false;
  } pending;
  // The call times out after 5000 ms. Errors are discarded, so a failure only shows up as a null
  // return. The captureless lambda converts to GAsyncReadyCallback, and &pending comes back as its
  // data.
  g_dbus_connection_call(
      bus, dest.c_str(), path.c_str(), iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        p->done = true;
      },
      &pending);
  // A blocking call would stall the same default loop the backend answers on. Spinning keeps
  // dispatching both the reply and the backend's handler.
  spin_until([&] { return pending.done; });
  return pending.reply;
}

// Reads one property of the StatusNotifierItem interface through Properties.Get and unwraps the
// (v) reply into the bare value. It returns null when the call failed, and the caller owns the
// returned value.
GVariant* property(GDBusConnection* bus, const std::string& dest, const std::string& path, const char* name) {
  GVariant* reply = call(bus, dest, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// A later launch of this program under `id` (its main runs the child half), in /tmp; 0 when it could not
// start.
GPid spawn_later_launch(const std::string& id, const std::vector<std::string>& links) {
  // program_path is this test binary. Its main sees "--second-instance" and takes argv[2] as the
  // id, and the links follow as further arguments.
  std::vector<std::string> args = {program_path(), "--second-instance", id};
  args.insert(args.end(), links.begin(), links.end());
  std::vector<char*> argv;
  // argv points into the strings held by args, so args must stay alive and unchanged until
  // g_spawn_async returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for a child watch to reap and report its exit
  // status. "/tmp" becomes the child's working directory, which the first instance later receives
  // as the launch's directory.
  if (!g_spawn_async("/tmp", argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                     nullptr))
    return 0;
  return pid;
}

class ServicesTest : public ::testing::Test {
 protected:
  // The identifier names the D-Bus service and the desktop entry files. The settings must be in
  // place before attach, because the backend takes the context there.
  void SetUp() override {
    context.settings.identifier = "org.corvanta.test.services";
    context.settings.product_name = "Corvanta Test";
    backend.attach(&host, context);
  }
  AppContext context;
  RecordingHost host;
  GtkBackend backend;
};

TEST_F(ServicesTest, TrayRegistersAndReadsOverDBusAsADesktopWould) {
  FakeDesktop desktop;
  TrayIconOptions options;
  options.id = "main-tray";
  options.tooltip = "Corvanta";
  // With this flag off, the item reports ItemIsMenu false, and Activate reaches the host as a left
  // click rather than opening the menu.
  options.menu_on_left_click = false;
  // Two pixels: opaque red, and half-transparent green.
  options.icon = Image::owned({255, 0, 0, 255, 0, 255, 0, 128}, 2, 1);
  Menu menu;
  // Fields in order are kind, id, label, two flags, then children. The check item's second flag
  // true shows up below as toggle-state 1.
  MenuItem open{MenuItemKind::Item, "open", "Open_Corvanta", true, false, {}};
  MenuItem check{MenuItemKind::Check, "autostart", "Start at login", true, true, {}};
  MenuItem sep{MenuItemKind::Separator, "", "", true, false, {}};
  MenuItem page{MenuItemKind::Item, "page:/projects", "Projects", true, false, {}};
  MenuItem go{MenuItemKind::Submenu, "go", "Go to", true, false, {page}};
  for (auto* item : {&open, &check, &sep, &go})
    const_cast<std::vector<MenuItem>&>(menu.items()).push_back(*item);
  options.menu = menu;
  // Creating the tray registers the item with the fake watcher. Each registration is recorded as a
  // pair, and its second half is the bus name that reaches the item.
  ASSERT_TRUE(backend.create_tray(options));
  ASSERT_TRUE(spin_until([&] { return !desktop.registrations().empty(); }));
  const std::string service = desktop.registrations().front().second;
  auto* bus = desktop.connection();
  const std::string item = "/StatusNotifierItem";

  GVariant* id = property(bus, service, item, "Id");
  ASSERT_NE(id, nullptr);
  EXPECT_STREQ(g_variant_get_string(id, nullptr), "main-tray");
  GVariant* is_menu = property(bus, service, item, "ItemIsMenu");
  EXPECT_FALSE(g_variant_get_boolean(is_menu));
  GVariant* tooltip = property(bus, service, item, "ToolTip");
  const char* title = nullptr;
  // Child 2 of the ToolTip structure (icon name, pixmaps, title, text) is the title. "&s" borrows
  // the string from tooltip without copying it.
  g_variant_get_child(tooltip, 2, "&s", &title);
  EXPECT_STREQ(title, "Corvanta");
  GVariant* pixmaps = property(bus, service, item, "IconPixmap");
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  GVariant* first = g_variant_get_child_value(pixmaps, 0);
  gint32 w, h;
  GVariant* bytes;
  // Each IconPixmap entry is (width, height, bytes). "@ay" keeps the bytes as a variant so they
  // can be read as a fixed array.
  g_variant_get(first, "(ii@ay)", &w, &h, &bytes);
  gsize n = 0;
  // Element size 1 returns a pointer borrowed from bytes. Traced: RGBA 255,0,0,255 becomes ARGB
  // 255,255,0,0, and 0,255,0,128 becomes 128,0,255,0. Green stays 255 because the alpha is not
  // premultiplied into the colour.
  auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  // ARGB in network order, straight alpha.
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + n),
            (std::vector<std::uint8_t>{255, 255, 0, 0, 128, 0, 255, 0}));

  GVariant* menu_path = property(bus, service, item, "Menu");
  std::string menu_object = g_variant_get_string(menu_path, nullptr);
  // GetLayout from parent 0 with depth -1 asks for every level, and the null array means no
  // property filter. The reply is (revision, root), so child 1 is the root node (id, properties,
  // children) and child 2 of the root is its children.
  GVariant* layout = call(bus, service, menu_object, "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(iias)", 0, -1, nullptr));
  ASSERT_NE(layout, nullptr);
  GVariant* root = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  ASSERT_EQ(g_variant_n_children(children), 4u);
  // Items in a dbusmenu children array are boxed in variants, so each is unwrapped before use.
  auto child = [&](GVariant* list, gsize i) {
    GVariant* boxed = g_variant_get_child_value(list, i);
    GVariant* inner = g_variant_get_variant(boxed);
    return inner;
  };
  // Child 1 of a node is its property dictionary. The lookup returns null for a missing key, which
  // the g_variant_get_* calls below do not tolerate.
  auto prop = [](GVariant* node, const char* key) {
    GVariant* props = g_variant_get_child_value(node, 1);
    return g_variant_lookup_value(props, key, nullptr);
  };
  GVariant* open_node = child(children, 0);
  // The label's single underscore arrives doubled. In dbusmenu a lone underscore marks an access
  // key, so doubling it shows the character literally.
  EXPECT_STREQ(g_variant_get_string(prop(open_node, "label"), nullptr), "Open__Corvanta");
  GVariant* check_node = child(children, 1);
  EXPECT_STREQ(g_variant_get_string(prop(check_node, "toggle-type"), nullptr), "checkmark");
  EXPECT_EQ(g_variant_get_int32(prop(check_node, "toggle-state")), 1);
  EXPECT_STREQ(g_variant_get_string(prop(child(children, 2), "type"), nullptr), "separator");
  GVariant* go_node = child(children, 3);
  EXPECT_STREQ(g_variant_get_string(prop(go_node, "children-display"), nullptr), "submenu");
  // The submenu's own children sit at child 2 of its node. The page item's id, child 0, is the one
  // the Event call must name.
  GVariant* page_node = child(g_variant_get_child_value(go_node, 2), 0);
  gint32 page_id = 0;
  g_variant_get_child(page_node, 0, "i", &page_id);

  // Choosing an item, and the left button on the icon, reach the host.
  g_variant_unref(call(bus, service, menu_object, "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", page_id, "clicked", g_variant_new_int32(0), 0u)));
  // The host records each choice as a (tray id, item id) pair.
  ASSERT_TRUE(spin_until([&] { return !host.menu_items.empty(); }));
  EXPECT_EQ(host.menu_items.front(), std::make_pair(std::string("main-tray"), std::string("page:/projects")));
  // Activate carries screen coordinates. Because menu_on_left_click is off, it reaches the host as
  // a left-button release.
  g_variant_unref(
      call(bus, service, item, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 5, 5)));
  ASSERT_TRUE(spin_until([&] { return !host.icon_events.empty(); }));
  EXPECT_EQ(host.icon_events.front().second.button, MouseButton::Left);
  EXPECT_EQ(host.icon_events.front().second.state, ButtonState::Up);

  // The re-read proves the Properties getter serves the current tooltip rather than the one the
  // tray was created with.
  ASSERT_TRUE(backend.set_tray_tooltip("main-tray", std::string("Corvanta (3 unread)")));
  GVariant* changed = property(bus, service, item, "ToolTip");
  g_variant_get_child(changed, 2, "&s", &title);
  EXPECT_STREQ(title, "Corvanta (3 unread)");
  // An unknown tray id fails.
  EXPECT_FALSE(backend.set_tray_tooltip("nope", std::nullopt));
  // A second tray with an id already in use is refused.
  EXPECT_FALSE(backend.create_tray(options));  // the id is taken
}

TEST_F(ServicesTest, TrayRegistersWithALaterWatcherAndUntilThenClosingMinimises) {
  // Stock GNOME: no StatusNotifierWatcher on the bus.
  FakeDesktop desktop(DesktopOptions{.names = {"org.freedesktop.Notifications"}});
  TrayIconOptions options;
  options.id = "main-tray";
  // Creating the tray succeeds even with no watcher on the bus; the icon is simply not shown yet.
  ASSERT_TRUE(backend.create_tray(options));
  WindowOptions window;
  window.spec.label = "main";
  ASSERT_TRUE(backend.create_window(window, {}));
  auto* widget = backend.find_window("main")->window.get();
  // Gives the backend time to look for a watcher, so the check below shows that none was invented.
  spin_for(100ms);
  EXPECT_FALSE(backend.tray_icon_shown());
  // Hidden, it could not be reached again: it is minimised and stays in the task list.
  ASSERT_TRUE(backend.hide_window("main"));
  // Still visible proves that hide_window fell back to minimising.
  EXPECT_TRUE(gtk_widget_get_visible(widget));

  // A tray host starts: the item registers with it, and closing hides again.
  desktop.own("org.kde.StatusNotifierWatcher");
  // Taking the watcher name is enough for the item to register unasked.
  ASSERT_TRUE(spin_until([&] { return backend.tray_icon_shown(); }));
  ASSERT_EQ(desktop.registrations().size(), 1u);
  // Once the icon is shown, hide_window really hides the window.
  ASSERT_TRUE(backend.hide_window("main"));
  EXPECT_FALSE(gtk_widget_get_visible(widget));

  // It restarts: gone, then back, and the item registers again.
  desktop.release("org.kde.StatusNotifierWatcher");
  // Losing the watcher's name is noticed, and the icon counts as gone.
  ASSERT_TRUE(spin_until([&] { return !backend.tray_icon_shown(); }));
  desktop.own("org.kde.StatusNotifierWatcher");
  // The same FakeDesktop keeps its old record, so a second registration means the item registered
  // again with the new owner.
  ASSERT_TRUE(spin_until([&] { return desktop.registrations().size() == 2u; }));
  ASSERT_TRUE(spin_until([&] { return backend.tray_icon_shown(); }));
  (void)backend.destroy_window("main");
}

// Notifications carry the app's icon: by name, and as pixels while no icon theme has the name.
class NotificationTest : public ::testing::Test {
 protected:
  // The borrowed image points into app_icon. app_icon is declared before context and backend, so
  // it is built first and destroyed last, which keeps the image valid for the backend's whole
  // life.
  void SetUp() override {
    context.settings.identifier = "org.corvanta.test.notify";
    context.settings.product_name = "Corvanta Test";
    context.default_window_icon = Image::borrowed(app_icon, 2, 1);
    backend.attach(&host, context);
  }
  const std::vector<std::uint8_t> app_icon = {255, 0, 0, 255, 0, 0, 255, 128};
  AppContext context;
  RecordingHost host;
  GtkBackend backend;
};

TEST_F(NotificationTest, ShowsAsTypedWithTheAppsIconAndItsClickIsReported) {
  // The listed capabilities include body-markup, which is what makes the backend escape the body.
  FakeDesktop desktop({"actions", "body", "body-markup"});
  std::atomic<int> clicks{0};
  NativeNotification request{"Call <from> Ada", "Bo & <b>Cy</b>", [&] { ++clicks; }, {}};
  ASSERT_TRUE(backend.show_notification("org.corvanta.test.notify", request));
  ASSERT_TRUE(spin_until([&] { return desktop.notifications().size() == 1; }));
  auto shown = desktop.notifications();
  // The summary arrives unchanged; only the body is escaped.
  EXPECT_EQ(shown[0].summary, "Call <from> Ada");
  // The server reads markup in bodies, so the body is escaped to show as typed.
  EXPECT_EQ(shown[0].body, "Bo &amp; &lt;b&gt;Cy&lt;/b&gt;");
  EXPECT_EQ(shown[0].desktop_entry, "org.corvanta.test.notify");
  // The icon name sent is the app's identifier.
  EXPECT_EQ(shown[0].icon, "org.corvanta.test.notify");
  // No icon theme here has the name: the built-in pixels go along.
  EXPECT_EQ(shown[0].image_width, 2);
  EXPECT_EQ(shown[0].image_height, 1);
  EXPECT_EQ(shown[0].image, app_icon);
  // The actions list alternates key and label, so a "default" key needs at least two entries.
  ASSERT_GE(shown[0].actions.size(), 2u);
  EXPECT_EQ(shown[0].actions[0], "default");
  // The click comes back as the server's action signal and runs the request's callback on the
  // loop.
  desktop.click(shown[0].id, "default");
  ASSERT_TRUE(spin_until([&] { return clicks == 1; }));
  // With a notification server present, permission reads as granted.
  EXPECT_EQ(*backend.notification_permission(), "granted");
}

TEST_F(NotificationTest, APagesImageIsShownAndAnInstalledIconGoesByNameAlone) {
  FakeDesktop desktop;
  const std::vector<std::uint8_t> page_icon = {1, 2, 3, 4};
  ASSERT_TRUE(backend.show_notification("org.corvanta.test.notify",
                                        {"With image", "", [] {}, Image::owned(page_icon, 1, 1)}));
  ASSERT_TRUE(spin_until([&] { return desktop.notifications().size() == 1; }));
  EXPECT_EQ(desktop.notifications()[0].image, page_icon);
  EXPECT_EQ(desktop.notifications()[0].icon, "org.corvanta.test.notify");
  // Three bytes cannot hold one RGBA pixel of four, so the request fails before anything is sent.
  EXPECT_FALSE(backend.show_notification("org.corvanta.test.notify",
                                         {"Bad image", "", {}, Image::owned({1, 2, 3}, 1, 1)}));

  // Once the hicolor theme holds the app's icon, as an installed program has it, the name alone names it.
  GCharPtr folder(g_dir_make_tmp("corvanta-icons-XXXXXX", nullptr));
  // The hicolor/size/apps layout is where an icon theme looks for an application icon.
  const std::string apps = std::string(folder.get()) + "/hicolor/32x32/apps";
  ASSERT_EQ(g_mkdir_with_parents(apps.c_str(), 0700), 0);
  auto pixbuf = pixbuf_from_rgba(Image::owned(app_icon, 2, 1));
  const std::string file = apps + "/org.corvanta.test.notify.png";
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", nullptr, nullptr));
  // Once the default theme can find the name, the backend sends the name alone; an image width of
  // 0 shows that no pixels went along.
  gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), folder.get());
  ASSERT_TRUE(backend.show_notification("org.corvanta.test.notify", {"Installed", "", {}, {}}));
  ASSERT_TRUE(spin_until([&] { return desktop.notifications().size() == 2; }));
  EXPECT_EQ(desktop.notifications()[1].icon, "org.corvanta.test.notify");
  EXPECT_EQ(desktop.notifications()[1].image_width, 0);
}

TEST_F(NotificationTest, AHungServerIsNeverWaitedFor) {
  // A hanging server takes calls and holds them unanswered until answer_held.
  FakeDesktop desktop(DesktopOptions{.hang = true});
  std::atomic<int> clicks{0};
  // Each show returns with the server's answers still outstanding; they are asked for once.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(backend.show_notification("org.corvanta.test.notify",
                                          {"Waiting " + std::to_string(i), "", [&] { ++clicks; }, {}}));
  // Three shows asked for capabilities once and sent no Notify. The requests wait in the backend
  // instead of each starting its own call.
  ASSERT_TRUE(spin_until([&] { return !desktop.held_calls().empty(); }));
  spin_for(100ms);
  EXPECT_EQ(desktop.held_calls(), std::vector<std::string>{"GetCapabilities"});
  EXPECT_TRUE(desktop.notifications().empty());
  // The server comes round: what waited is shown, in order, and can be clicked.
  desktop.answer_held();
  // After the answer, the queued requests go out in the order they were shown.
  ASSERT_TRUE(spin_until([&] { return desktop.notifications().size() == 3; }));
  EXPECT_EQ(desktop.notifications()[0].summary, "Waiting 0");
  EXPECT_EQ(desktop.notifications()[2].summary, "Waiting 2");
  // The last queued notification still reaches its own click handler.
  desktop.click(desktop.notifications()[2].id, "default");
  ASSERT_TRUE(spin_until([&] { return clicks == 1; }));
}

TEST_F(NotificationTest, ClickHandlersAreBoundedAndGoWithTheServer) {
  // Held by pointer so the server can be destroyed in the middle of the test.
  auto desktop = std::make_unique<FakeDesktop>();
  std::vector<int> clicked;
  // 72 more than max_kept, so the 72 oldest click handlers must be dropped.
  const int total = static_cast<int>(NotificationClient::max_kept) + 72;
  // The server never reports them closed, as one that keeps a history.
  for (int i = 0; i < total; ++i)
    ASSERT_TRUE(backend.show_notification(
        "org.corvanta.test.notify", {"n" + std::to_string(i), "", [&, i] { clicked.push_back(i); }, {}}));
  ASSERT_TRUE(spin_until([&] { return desktop->notifications().size() == std::size_t(total); }));
  // kept settles at max_kept however many notifications are still on screen.
  ASSERT_TRUE(
      spin_until([&] { return backend.notification_client()->kept() == NotificationClient::max_kept; }));
  // The oldest let go of its handler; the newest still has its own.
  desktop->click(desktop->notifications().front().id, "default");
  desktop->click(desktop->notifications().back().id, "default");
  ASSERT_TRUE(spin_until([&] { return !clicked.empty(); }));
  // Waits long enough for a late call from the evicted first click to show up in clicked.
  spin_for(100ms);
  // Only the newest notification, index total - 1, ran its handler.
  EXPECT_EQ(clicked, std::vector<int>{total - 1});
  // The server goes: its ids mean nothing to the next one.
  desktop.reset();
  // Once the server is gone, every kept handler is dropped.
  ASSERT_TRUE(spin_until([&] { return backend.notification_client()->kept() == 0; }));
}

TEST(SingleInstance, SecondLaunchHandsOverRawArgumentsAndDirectory) {
  RecordingHost host;
  AppContext context;
  GtkBackend backend;
  backend.attach(&host, context);
  // The pid in the name keeps parallel runs from claiming the same bus name.
  const std::string id = "org.corvanta.test.single" + std::to_string(getpid());
  // The first acquire reports true: this process is the first instance. The directory "/" differs
  // from the later launch's "/tmp".
  auto first = backend.acquire_single_instance(id, {"prog"}, "/");
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first);

  int exit_status = -1;
  // post runs the task on the backend's loop once run_loop starts. The child's hand-over is then
  // served by a loop that is already running.
  ASSERT_TRUE(backend.post([&] {
    // The second link is not valid UTF-8 and must still arrive byte for byte.
    const GPid pid = spawn_later_launch(id, {"corvanta://open?path=/x", "\xff\xfe raw"});
    ASSERT_NE(pid, 0);
    // The child exits 0 when its acquire says it is not first, 3 when it would have been first,
    // and 2 on error. 99 here marks death by a signal. Either way the loop is told to exit.
    g_child_watch_add(
        pid,
        [](GPid, gint status, gpointer data) {
          auto* out = static_cast<std::pair<int*, GtkBackend*>*>(data);
          *out->first = WIFEXITED(status) ? WEXITSTATUS(status) : 99;
          out->second->exit(0);
        },
        new std::pair<int*, GtkBackend*>(&exit_status, &backend));
  }));
  // Blocks until the child watch calls exit(0).
  ASSERT_TRUE(backend.run_loop());
  EXPECT_EQ(exit_status, 0);
  ASSERT_EQ(host.second_instances.size(), 1u);
  const auto& [args, cwd] = host.second_instances.front();
  // The five arguments are the program path, "--second-instance", the id and the two links, so the
  // links sit at indexes 3 and 4.
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[3], "corvanta://open?path=/x");
  EXPECT_EQ(args[4], "\xff\xfe raw");
  // The directory is the launch's own working directory, not the first instance's "/".
  EXPECT_EQ(cwd, "/tmp");
}

TEST(SingleInstance, BusyFirstInstanceIsHandedTheLaunchOnlyOnce) {
  // A first instance that owns the name but is too busy to answer: it takes calls and never replies.
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  ASSERT_TRUE(address);
  // A second, separate connection to the same session bus plays the first instance.
  GObjectPtr<GDBusConnection> owner(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  ASSERT_TRUE(owner);
  // The same introspection data the backend exports, so the later launch finds the interface it
  // expects.
  GPtr<GDBusNodeInfo> node(g_dbus_node_info_new_for_xml(std::string(single_instance_xml).c_str(), nullptr));
  ASSERT_TRUE(node);
  std::vector<GDBusMethodInvocation*> held;
  // The method-call handler stores every invocation without replying. There are no property
  // handlers.
  const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
         GDBusMethodInvocation* invocation,
         gpointer data) { static_cast<std::vector<GDBusMethodInvocation*>*>(data)->push_back(invocation); },
      nullptr,
      nullptr,
      {}};
  const guint object =
      g_dbus_connection_register_object(owner.get(), "/org/corvanta/platform/SingleInstance",
                                        node->interfaces[0], &vtable, &held, nullptr, nullptr);
  ASSERT_NE(object, 0u);
  const std::string id = "org.corvanta.test.busy" + std::to_string(getpid());
  // The held connection claims the id as its bus name, so the later launch finds an owner that
  // never answers.
  GVariantPtr named(g_dbus_connection_call_sync(owner.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", id.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
  ASSERT_TRUE(named);

  const GPid pid = spawn_later_launch(id, {"corvanta://open"});
  ASSERT_NE(pid, 0);
  int exit_status = -1;
  g_child_watch_add(
      pid,
      [](GPid, gint status, gpointer data) {
        *static_cast<int*>(data) = WIFEXITED(status) ? WEXITSTATUS(status) : 99;
      },
      &exit_status);
  // Allows up to 60 s. spin_until runs the default loop, which is what lets the child watch fire.
  ASSERT_TRUE(spin_until([&] { return exit_status != -1; }, 60s));
  // The later launch gives up with an error and has knocked exactly once.
  EXPECT_EQ(exit_status, 2);
  // One held invocation means the launch did not retry after its call went unanswered.
  EXPECT_EQ(held.size(), 1u);
  // The held calls are answered only after the check, and then the object and connection are torn
  // down.
  for (auto* invocation : held) g_dbus_method_invocation_return_value(invocation, nullptr);
  g_dbus_connection_unregister_object(owner.get(), object);
  g_dbus_connection_close_sync(owner.get(), nullptr, nullptr);
}

TEST(Files, InterruptedWriteLeavesOneWholeFile) {
  const std::string path = std::string(g_get_user_config_dir()) + "/atomic/state.json";
  // Large contents make each write span many system calls, so a kill can land in the middle of
  // one.
  const std::string a(200000, 'a'), b(150000, 'b');
  ASSERT_TRUE(write_file_atomically(path, a));
  // The fixed seed makes the sequence of kill delays repeat from run to run.
  std::mt19937 random(42);
  for (int round = 0; round < 20; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child alternates the two contents forever and never returns; only the parent's SIGKILL
      // ends it.
      for (int i = 0;; ++i) (void)write_file_atomically(path, i % 2 ? a : b);
    }
    // Waits a random 0.2 to 20 ms, so kills fall at varied points of a write.
    usleep(std::uniform_int_distribution<int>(200, 20000)(random));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    auto content = read_file(path);
    // After every kill the file must hold one whole version, a or b, never a mix or a cut.
    EXPECT_TRUE(content == a || content == b) << "round " << round << ": " << content.size() << " bytes";
  }
}

TEST(Files, DesktopEntryCommandLinesQuoteEveryArgument) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string code, expected;
  };
  for (const auto& c : std::vector<Case>{
           {"/opt/corvanta/corvanta-desktop", {}, "%u", R"("/opt/corvanta/corvanta-desktop" %u)"},
           {"/home/a b/app", {"--flag"}, "", R"("/home/a b/app" "--flag")"},
           {"/p/$HOME`x`", {"100%", "say \"hi\"\\"}, "", R"("/p/\$HOME\`x\`" "100%%" "say \"hi\"\\")"},
       })
    EXPECT_EQ(desktop_exec_line(c.program, c.args, c.code), c.expected);
}

TEST(Files, BusNamesFromIdentifiers) {
  // From the rows: each character outside letters, digits and underscore becomes _, including the
  // /. An element starting with a digit gains a leading _, and an empty element between dots
  // becomes _.
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"com.corvanta.workspace", "com.corvanta.workspace"},
           {"com.corvanta.2d", "com.corvanta._2d"},
           {"com.my app/x", "com.my_app_x"},
           {"a..b", "a._.b"},
       })
    EXPECT_EQ(dbus_safe(in), out) << in;
}

TEST_F(ServicesTest, SchemeBecomesTheUsersDefaultAndOtherDefaultsStay) {
  const std::string config = g_get_user_config_dir();
  // A list with a comment and another scheme's default checks that registering merges into what is
  // there.
  ASSERT_TRUE(write_file_atomically(
      config + "/mimeapps.list", "# mine\n[Default Applications]\nx-scheme-handler/https=browser.desktop\n"));
  // Registering writes a desktop entry named after the desktop id under the data folder's
  // applications, and adds the default to the list.
  ASSERT_TRUE(backend.register_scheme("corvanta", "org.corvanta.test.services"));
  auto entry =
      read_file(std::string(g_get_user_data_dir()) + "/applications/org.corvanta.test.services.desktop");
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/corvanta;"), std::string::npos) << entry;
  // The program path is quoted, followed by the %u field code.
  EXPECT_NE(entry.find("Exec=\"" + program_path() + "\" %u"), std::string::npos) << entry;
  auto list = read_file(config + "/mimeapps.list");
  EXPECT_NE(list.find("x-scheme-handler/corvanta=org.corvanta.test.services.desktop"), std::string::npos)
      << list;
  EXPECT_NE(list.find("x-scheme-handler/https=browser.desktop"), std::string::npos) << list;
  EXPECT_NE(list.find("# mine"), std::string::npos) << list;
  // A scheme with a space, or a desktop id that climbs out of the folder, is refused.
  EXPECT_FALSE(backend.register_scheme("Not a scheme", "org.corvanta.test.services"));
  EXPECT_FALSE(backend.register_scheme("corvanta", "../escape"));
}

TEST_F(ServicesTest, SchemeLeavesAnUnreadableDefaultsListAlone) {
  const std::string path = std::string(g_get_user_config_dir()) + "/mimeapps.list";
  // The last line is not a key-value pair, so the key-file parser rejects the list.
  const std::string hand_edited =
      "[Default Applications]\nx-scheme-handler/https=browser.desktop\nnot a key file line\n";
  ASSERT_TRUE(write_file_atomically(path, hand_edited));
  // Registration fails rather than overwrite, and the file stays byte for byte as it was.
  EXPECT_FALSE(backend.register_scheme("corvanta", "org.corvanta.test.services"));
  EXPECT_EQ(read_file(path), hand_edited);
  // With no list at all, one is made.
  ASSERT_EQ(unlink(path.c_str()), 0);
  // A missing list is not an unreadable one: a new list is created.
  auto made = backend.register_scheme("corvanta", "org.corvanta.test.services");
  ASSERT_TRUE(made) << made.error();
  EXPECT_NE(read_file(path).find("x-scheme-handler/corvanta=org.corvanta.test.services.desktop"),
            std::string::npos);
}

TEST_F(ServicesTest, AutostartEntryIsWrittenReadAndRemoved) {
  // Turning autostart off succeeds even when there is no entry to remove.
  ASSERT_TRUE(backend.set_autostart(false, {}));
  EXPECT_FALSE(*backend.autostart_enabled());
  ASSERT_TRUE(backend.set_autostart(true, {"--hidden"}));
  EXPECT_TRUE(*backend.autostart_enabled());
  // The entry goes under the config folder's autostart, named by the identifier, with every
  // argument quoted.
  auto entry =
      read_file(std::string(g_get_user_config_dir()) + "/autostart/org.corvanta.test.services.desktop");
  EXPECT_NE(entry.find("Exec=\"" + program_path() + "\" \"--hidden\""), std::string::npos) << entry;
  ASSERT_TRUE(backend.set_autostart(false, {}));
  EXPECT_FALSE(*backend.autostart_enabled());
}

// desktop-file-validate's verdict on an entry: empty when it finds nothing to say.
std::string validation_report(const std::string& path) {
  // The path is single-quoted for the shell, and stderr is merged so the validator's warnings land
  // in the report.
  const std::string command = "desktop-file-validate '" + path + "' 2>&1";
  std::string report;
  if (FILE* out = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out)) report += buffer;
    // A nonzero exit with no output still counts as a failure. Otherwise whatever the tool printed
    // is the report.
    if (pclose(out) != 0 && report.empty()) report = "desktop-file-validate failed";
  } else {
    report = "desktop-file-validate did not start";
  }
  return report;
}

TEST_F(ServicesTest, WrittenEntriesAreValidMenuEntriesWithTheAppsIcon) {
  ASSERT_TRUE(backend.register_scheme("corvanta", "org.corvanta.test.services"));
  ASSERT_TRUE(backend.set_autostart(true, {"--hidden"}));
  const std::string scheme_entry =
      std::string(g_get_user_data_dir()) + "/applications/org.corvanta.test.services.desktop";
  const std::string autostart_entry =
      std::string(g_get_user_config_dir()) + "/autostart/org.corvanta.test.services.desktop";
  // Both entries must pass the validator silently and carry the identifier as Icon. NoDisplay and
  // Hidden must be absent or false, since a missing key reads as false.
  for (const auto& path : {scheme_entry, autostart_entry}) {
    EXPECT_EQ(validation_report(path), "") << path;
    GKeyFilePtr entry(g_key_file_new());
    ASSERT_TRUE(g_key_file_load_from_file(entry.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) << path;
    GCharPtr icon(g_key_file_get_string(entry.get(), "Desktop Entry", "Icon", nullptr));
    EXPECT_STREQ(icon.get(), "org.corvanta.test.services") << path;
    EXPECT_FALSE(g_key_file_get_boolean(entry.get(), "Desktop Entry", "NoDisplay", nullptr)) << path;
    EXPECT_FALSE(g_key_file_get_boolean(entry.get(), "Desktop Entry", "Hidden", nullptr)) << path;
  }
  // The scheme's entry stands in for the installed one: in a menu, and paired with the running windows.
  GKeyFilePtr entry(g_key_file_new());
  ASSERT_TRUE(g_key_file_load_from_file(entry.get(), scheme_entry.c_str(), G_KEY_FILE_NONE, nullptr));
  GCharPtr categories(g_key_file_get_string(entry.get(), "Desktop Entry", "Categories", nullptr));
  // The categories are fixed and do not depend on the settings.
  EXPECT_STREQ(categories.get(), "Network;InstantMessaging;");
  GCharPtr window_class(g_key_file_get_string(entry.get(), "Desktop Entry", "StartupWMClass", nullptr));
  // StartupWMClass equals the identifier, so the desktop can pair the entry with the running
  // windows.
  EXPECT_STREQ(window_class.get(), "org.corvanta.test.services");
}

TEST_F(ServicesTest, WindowStateRoundTripsThroughTheFile) {
  WindowOptions options;
  options.spec.label = "main";
  ASSERT_TRUE(backend.create_window(options, {}));
  auto* window = GTK_WINDOW(backend.find_window("main")->window.get());
  // Resize and move are only requests to the window system. The backend's record updates later,
  // which is what spin_until waits for.
  gtk_window_resize(window, 900, 700);
  gtk_window_move(window, 40, 30);
  ASSERT_TRUE(spin_until([&] {
    auto* r = backend.find_window("main");
    return r->width == 900 && r->height == 700;
  }));
  // Empty flags save every kind, including width, height and visibility.
  ASSERT_TRUE(backend.save_window_state("main", {}));
  auto saved = nlohmann::json::parse(
      read_file(std::string(g_get_user_config_dir()) + "/org.corvanta.test.services/window-state.json"));
  EXPECT_EQ(saved["main"]["width"], 900);
  EXPECT_EQ(saved["main"]["height"], 700);
  EXPECT_EQ(saved["main"]["visible"], true);
  ASSERT_TRUE(backend.destroy_window("main"));

  // A fresh window is restored from the file; its size is then read back from GTK itself.
  ASSERT_TRUE(backend.create_window(options, {}));
  ASSERT_TRUE(backend.restore_window_state("main", {}));
  window = GTK_WINDOW(backend.find_window("main")->window.get());
  ASSERT_TRUE(spin_until([&] {
    int w = 0, h = 0;
    gtk_window_get_size(window, &w, &h);
    return w == 900 && h == 700;
  }));
  // Only the kinds asked for are written.
  WindowStateFlags only_size{true, false, false, false, false, false};
  // Only the first flag, size, is set, so the window's entry holds exactly two keys.
  ASSERT_TRUE(backend.save_window_state("main", only_size));
  saved = nlohmann::json::parse(
      read_file(std::string(g_get_user_config_dir()) + "/org.corvanta.test.services/window-state.json"));
  EXPECT_EQ(saved["main"].size(), 2u);
  (void)backend.destroy_window("main");
  // Lets the destroyed window's pending events run before the fixture ends.
  spin_for(50ms);
}

TEST(Images, StraightAlphaSurvivesAndTheBadgeSitsBottomRight) {
  // Pixels with alpha 1 and alpha 0 keep their colour bytes exactly, which shows the colours are
  // not premultiplied.
  auto pixbuf = pixbuf_from_rgba(Image::owned({200, 100, 50, 1, 9, 8, 7, 0}, 2, 1));
  ASSERT_TRUE(pixbuf);
  const auto* p = gdk_pixbuf_get_pixels(pixbuf.get());
  EXPECT_EQ(std::vector<std::uint8_t>(p, p + 8), (std::vector<std::uint8_t>{200, 100, 50, 1, 9, 8, 7, 0}));

  std::vector<std::uint8_t> base(32 * 32 * 4, 0);
  // Sets bytes 2 and 3 of each pixel, which are blue and alpha.
  for (std::size_t i = 0; i < base.size(); i += 4) base[i + 2] = base[i + 3] = 255;  // opaque blue
  std::vector<std::uint8_t> badge(16 * 16 * 4, 0);
  // (15 * 16 + 15) * 4 is the byte offset of the badge's last pixel. Every other badge pixel stays
  // fully transparent.
  badge[(15 * 16 + 15) * 4] = 0xE5, badge[(15 * 16 + 15) * 4 + 3] = 0xFF;  // one opaque red pixel
  // A 16x16 badge on a 32x32 base lands at offset (16, 16). The badge's pixel (15, 15) reaches
  // (31, 31), while the transparent badge pixel at (16, 16) leaves the blue underneath.
  auto out = compose_badge(Image::owned(base, 32, 32), Image::owned(badge, 16, 16));
  auto px = [&](int x, int y) {
    auto* q = out.rgba().data() + (y * 32 + x) * 4;
    return std::vector<std::uint8_t>(q, q + 4);
  };
  EXPECT_EQ(px(31, 31), (std::vector<std::uint8_t>{0xE5, 0, 0, 255}));
  EXPECT_EQ(px(16, 16), (std::vector<std::uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(px(0, 0), (std::vector<std::uint8_t>{0, 0, 255, 255}));

  GtkBackend backend;
  EXPECT_TRUE(backend.check_image(Image::owned(badge, 16, 16)));
  // A 16x15 size with 16x16 worth of bytes is rejected, and the error mentions bytes.
  auto wrong = backend.check_image(Image::owned(badge, 16, 15));
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("bytes"), std::string::npos);
}

}  // namespace
}  // namespace corvanta::platform::gtk::testing

namespace corvanta::platform::gtk::testing {
namespace {

TEST(Desktop, PrimaryMonitorIsReportedInPhysicalPixels) {
  GtkBackend backend;
  // No attach is needed to query the monitor.
  auto monitor = backend.primary_monitor();
  ASSERT_TRUE(monitor.has_value());
  // The test display is 1280x1024 at scale 1 (see CMakeLists.txt).
  EXPECT_EQ(monitor->x, 0);
  EXPECT_EQ(monitor->y, 0);
  EXPECT_EQ(monitor->width, 1280u);
  EXPECT_EQ(monitor->height, 1024u);
  EXPECT_EQ(monitor->scale_factor, 1.0);
}

TEST(Desktop, OpenerReportsWhenNoHandlerTakesTheAddress) {
  GtkBackend backend;
  // A scheme with no handler, and an empty address, both fail.
  auto status = backend.open_url("x-corvanta-nothing://here");
  EXPECT_FALSE(status);
  EXPECT_FALSE(backend.open_url(""));
}

}  // namespace
}  // namespace corvanta::platform::gtk::testing

namespace corvanta::platform::gtk::testing {
namespace {

struct LauncherUpdate {
  std::string app_uri;
  // -1 marks an update that carried no "count" key, because g_variant_lookup leaves the field
  // untouched when the key is absent.
  std::int64_t count = -1;
  bool visible = false;
};

TEST(Badge, OverlayIsDrawnOnTheWindowIconAndTheCountGoesToTheLauncherEntry) {
  FakeDesktop desktop;
  std::vector<LauncherUpdate> updates;
  // Subscribes to Update signals from any sender and path on the fake desktop's bus.
  const guint subscription = g_dbus_connection_signal_subscribe(
      desktop.connection(), nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
         gpointer data) {
        LauncherUpdate u;
        const char* uri = nullptr;
        GVariant* props = nullptr;
        // "&s" borrows the URI from params, while "@a{sv}" returns a new reference, which is
        // released after the lookups.
        g_variant_get(params, "(&s@a{sv})", &uri, &props);
        u.app_uri = uri;
        g_variant_lookup(props, "count", "x", &u.count);
        gboolean visible = FALSE;
        g_variant_lookup(props, "count-visible", "b", &visible);
        u.visible = visible;
        g_variant_unref(props);
        static_cast<std::vector<LauncherUpdate>*>(data)->push_back(u);
      },
      &updates, nullptr);

  std::vector<std::uint8_t> blue(32 * 32 * 4, 0);
  for (std::size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = blue[i + 3] = 255;
  AppContext context;
  context.settings.identifier = "org.corvanta.test.badge";
  // The borrowed image points into blue, which is declared before backend and so outlives it.
  context.default_window_icon = Image::borrowed(blue, 32, 32);
  RecordingHost host;
  GtkBackend backend;
  backend.attach(&host, context);
  WindowOptions options;
  options.spec.label = "main";
  options.spec.visible = false;  // a hidden main window still gets its badge
  ASSERT_TRUE(backend.create_window(options, {}));
  auto* window = GTK_WINDOW(backend.find_window("main")->window.get());

  std::vector<std::uint8_t> red(16 * 16 * 4, 0);
  for (std::size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  // Draws the badge into the window icon and sends the count 3 to the launcher entry.
  ASSERT_TRUE(backend.set_overlay_icon("main", Image::owned(red, 16, 16), 3));
  auto pixel = [&](int x, int y) {
    GdkPixbuf* icon = gtk_window_get_icon(window);
    // The pixel address uses the rowstride, because pixbuf rows may be padded beyond width * 4.
    const auto* p = gdk_pixbuf_get_pixels(icon) + y * gdk_pixbuf_get_rowstride(icon) + x * 4;
    return std::vector<std::uint8_t>(p, p + 4);
  };
  EXPECT_EQ(pixel(31, 31), (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(0, 0), (std::vector<std::uint8_t>{0, 0, 255, 255}));
  ASSERT_TRUE(spin_until([&] { return updates.size() == 1; }));
  EXPECT_EQ(updates[0].app_uri, "application://org.corvanta.test.badge.desktop");
  EXPECT_EQ(updates[0].count, 3);
  EXPECT_TRUE(updates[0].visible);

  // No badge and a zero count restore the plain icon and hide the count.
  ASSERT_TRUE(backend.set_overlay_icon("main", std::nullopt, 0));
  EXPECT_EQ(pixel(31, 31), (std::vector<std::uint8_t>{0, 0, 255, 255}));
  ASSERT_TRUE(spin_until([&] { return updates.size() == 2; }));
  EXPECT_FALSE(updates[1].visible);

  // A badge whose bytes do not match its size is refused.
  EXPECT_FALSE(backend.set_overlay_icon("main", Image::owned(red, 16, 15), 1));

  // A dock that starts later learns the count when it takes the docks' bus name, and again after a restart.
  ASSERT_TRUE(backend.set_overlay_icon("main", Image::owned(red, 16, 16), 7));
  ASSERT_TRUE(spin_until([&] { return updates.size() == 3; }));
  // Each time the dock's name is taken, the backend resends the last count. The second pass covers
  // a dock that restarts.
  for (int start = 0; start < 2; ++start) {
    desktop.own("com.canonical.Unity");
    ASSERT_TRUE(spin_until([&] { return updates.size() == std::size_t(4 + start); }));
    EXPECT_EQ(updates.back().count, 7);
    EXPECT_TRUE(updates.back().visible);
    desktop.release("com.canonical.Unity");
  }
  g_dbus_connection_signal_unsubscribe(desktop.connection(), subscription);
  (void)backend.destroy_window("main");
  // Lets the window's destruction finish before the test ends.
  spin_for(std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace corvanta::platform::gtk::testing
