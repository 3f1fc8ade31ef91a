/*
 * Serves HTML pages over plain HTTP on loopback, and pumps the default main context while a test
 * waits. A threaded socket service accepts each connection and runs serve_one on a worker thread.
 * serve_one parses the request path and asks PageServer::respond for the body. respond records
 * every path and shares the page map with add under one mutex, because tests add pages and read
 * requested() from the main thread. spin_until and spin_for let the main thread run GLib sources
 * while it waits.
 */
#include "tests/platform/gtk/support.h"

#include <thread>

namespace corvanta::platform::gtk::testing {

namespace {
gboolean serve_one(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto* server = static_cast<PageServer*>(data);
  auto* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  auto* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  std::string request;
  char buffer[4096];
  // Reads until the blank line that ends the headers, or until 64 KiB have arrived; a read that
  // returns zero or fails drops the connection with no reply.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    auto n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) return TRUE;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  // The path lies between the first two spaces of the request line: "GET /a?x=1 HTTP/1.1" gives
  // "/a?x=1".
  auto first_space = request.find(' ');
  auto second_space = request.find(' ', first_space + 1);
  std::string path = request.substr(first_space + 1, second_space - first_space - 1);
  std::string body = server->respond(path);
  // An empty body also means not found, so a page added with empty HTML is answered with 404.
  std::string head = (body.empty() ? "HTTP/1.0 404 Not Found\r\n" : "HTTP/1.0 200 OK\r\n");
  head += "Content-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\nConnection: close\r\n\r\n";
  std::string reply = head + body;
  g_output_stream_write_all(out, reply.data(), reply.size(), nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  return TRUE;
}
}  // namespace

PageServer::PageServer() {
  // Up to 4 connections are served at once, each on its own worker thread.
  m_service = g_threaded_socket_service_new(4);
  auto* address = g_inet_socket_address_new_from_string("127.0.0.1", 0);
  GSocketAddress* effective = nullptr;
  // Port 0 lets the system choose; the bound port is read back from effective, and m_port stays 0
  // if binding failed.
  g_socket_listener_add_address(G_SOCKET_LISTENER(m_service), address, G_SOCKET_TYPE_STREAM,
                                G_SOCKET_PROTOCOL_TCP, nullptr, &effective, nullptr);
  g_object_unref(address);
  if (effective) {
    m_port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective));
    g_object_unref(effective);
  }
  // serve_one gets this object as its data, so the destructor stops the service before the object
  // goes away.
  g_signal_connect(m_service, "run", G_CALLBACK(serve_one), this);
  g_socket_service_start(m_service);
}

PageServer::~PageServer() {
  g_socket_service_stop(m_service);
  g_socket_listener_close(G_SOCKET_LISTENER(m_service));
  g_object_unref(m_service);
}

void PageServer::add(std::string path, std::string html) {
  std::lock_guard lock(m_mutex);
  m_pages[std::move(path)] = std::move(html);
}

std::vector<std::string> PageServer::requested() {
  std::lock_guard lock(m_mutex);
  return m_requested;
}

std::string PageServer::respond(const std::string& path) {
  std::lock_guard lock(m_mutex);
  m_requested.push_back(path);
  auto query = path.find('?');
  // The lookup ignores everything from '?' on, while requested() keeps the full path and its
  // query.
  auto it = m_pages.find(path.substr(0, query));
  return it == m_pages.end() ? std::string() : it->second;
}

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Each iteration does not block; when no source was ready it sleeps 2 ms. The deadline is
    // checked only after done() fails, so a predicate that already holds returns true at once.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void spin_for(std::chrono::milliseconds duration) {
  // The predicate never holds, so this always runs the main context for the whole duration.
  spin_until([] { return false; }, duration);
}

}  // namespace corvanta::platform::gtk::testing
