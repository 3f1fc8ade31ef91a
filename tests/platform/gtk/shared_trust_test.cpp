// The shared trust module for real: GIO loads it from its folder, and TLS connections on loopback show
// that the database in front still gives the real database's verdict on every chain.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/signal.h"

namespace corvanta::platform::gtk {
namespace {

namespace fs = std::filesystem;

std::string type_name(gpointer instance) {
  return G_OBJECT_TYPE_NAME(instance);
}

GObjectPtr<GTlsDatabase> inner_of(GTlsDatabase* database) {
  GTlsDatabase* inner = nullptr;
  g_object_get(database, "inner", &inner, nullptr);
  return GObjectPtr<GTlsDatabase>(inner);
}

GObjectPtr<GTlsDatabase> default_database() {
  return GObjectPtr<GTlsDatabase>(g_tls_backend_get_default_database(g_tls_backend_get_default()));
}

void run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int status = 0;
  GErrorPtr error;
  ASSERT_TRUE(g_spawn_sync(
      nullptr, argv.data(), nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
      nullptr, nullptr, nullptr, nullptr, &status, out(error)))
      << message_of(error);
  ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << args[0] << " " << args[1];
}

// A test authority, a server certificate it signed for trusted.test, and one for the same name that
// signs itself; made with the openssl tool.
class Certificates : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/corvanta-shared-trust-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    m_dir = dir;
    const std::string ca = path("ca"), leaf = path("leaf"), lone = path("lone");
    const std::string ec = "ec_paramgen_curve:prime256v1";
    run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-days", "2", "-subj",
         "/CN=Test Authority", "-keyout", ca + "-key.pem", "-out", ca + ".pem"});
    run({"openssl", "req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-subj", "/CN=trusted.test", "-keyout",
         leaf + "-key.pem", "-out", leaf + ".csr"});
    write(m_dir / "san.ext", "subjectAltName=DNS:trusted.test\n");
    run({"openssl", "x509", "-req", "-in", leaf + ".csr", "-CA", ca + ".pem", "-CAkey", ca + "-key.pem",
         "-CAcreateserial", "-days", "2", "-extfile", path("san.ext"), "-out", leaf + ".pem"});
    run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-days", "2", "-subj",
         "/CN=trusted.test", "-addext", "subjectAltName=DNS:trusted.test", "-keyout", lone + "-key.pem",
         "-out", lone + ".pem"});
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string path(const std::string& name) const { return (m_dir / name).string(); }

  GObjectPtr<GTlsCertificate> server_certificate(const std::string& name) const {
    GErrorPtr error;
    GObjectPtr<GTlsCertificate> cert(g_tls_certificate_new_from_files(
        path(name + ".pem").c_str(), path(name + "-key.pem").c_str(), out(error)));
    EXPECT_TRUE(cert) << message_of(error);
    return cert;
  }

  // The module's database type in front of a file database that trusts the test authority alone.
  GObjectPtr<GTlsDatabase> shared_test_database() const {
    GErrorPtr error;
    GObjectPtr<GTlsDatabase> file(
        G_TLS_DATABASE(g_tls_file_database_new(path("ca.pem").c_str(), out(error))));
    EXPECT_TRUE(file) << message_of(error);
    const GType type = g_type_from_name("CorvantaSharedTrustDatabase");
    EXPECT_NE(type, G_TYPE_INVALID);
    return GObjectPtr<GTlsDatabase>(G_TLS_DATABASE(g_object_new(type, "inner", file.get(), nullptr)));
  }

  static void write(const fs::path& file, const std::string& text) {
    GErrorPtr error;
    ASSERT_TRUE(g_file_set_contents(file.c_str(), text.c_str(), -1, out(error)));
  }

  fs::path m_dir;
};

struct Handshake {
  bool ok = false;
  GTlsCertificateFlags errors = static_cast<GTlsCertificateFlags>(0);
  std::string database_type;
};

gboolean record_errors(GTlsConnection*, GTlsCertificate*, GTlsCertificateFlags errors,
                       Handshake* into) noexcept {
  into->errors = errors;
  return FALSE;
}

// One TLS server on loopback that presents `cert`; a client that names `host` and asks `database` (the
// process's default when null).
Handshake handshake(GTlsCertificate* cert, const char* host, GTlsDatabase* database) {
  GObjectPtr<GSocketListener> listener(g_socket_listener_new());
  GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  GObjectPtr<GSocketAddress> any(g_inet_socket_address_new(loopback.get(), 0));
  GSocketAddress* bound_raw = nullptr;
  GErrorPtr error;
  EXPECT_TRUE(g_socket_listener_add_address(listener.get(), any.get(), G_SOCKET_TYPE_STREAM,
                                            G_SOCKET_PROTOCOL_TCP, nullptr, &bound_raw, out(error)))
      << message_of(error);
  GObjectPtr<GSocketAddress> bound(bound_raw);
  const guint16 port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));

  std::thread server([&] {
    GObjectPtr<GSocketConnection> accepted(
        g_socket_listener_accept(listener.get(), nullptr, nullptr, nullptr));
    if (!accepted) return;
    GObjectPtr<GIOStream> tls(g_tls_server_connection_new(G_IO_STREAM(accepted.get()), cert, nullptr));
    // The client's refusal ends the server's side too; its outcome is the client's to report.
    if (tls) g_tls_connection_handshake(G_TLS_CONNECTION(tls.get()), nullptr, nullptr);
  });

  Handshake result;
  GObjectPtr<GSocketClient> client(g_socket_client_new());
  GObjectPtr<GSocketConnection> connection(
      g_socket_client_connect_to_host(client.get(), "127.0.0.1", port, nullptr, out(error)));
  EXPECT_TRUE(connection) << message_of(error);
  if (connection) {
    GObjectPtr<GSocketConnectable> identity(g_network_address_new(host, port));
    GObjectPtr<GIOStream> tls(
        g_tls_client_connection_new(G_IO_STREAM(connection.get()), identity.get(), out(error)));
    EXPECT_TRUE(tls) << message_of(error);
    if (tls) {
      auto* conn = G_TLS_CONNECTION(tls.get());
      if (database) g_tls_connection_set_database(conn, database);
      result.database_type = type_name(g_tls_connection_get_database(conn));
      connect_signal(conn, "accept-certificate", &record_errors, &result);
      GErrorPtr handshake_error;
      result.ok = g_tls_connection_handshake(conn, nullptr, out(handshake_error));
    }
    connection.reset();
  }
  server.join();
  return result;
}

TEST(SharedTrust, StandsInFrontOfTheRealBackendWhereverGioLoadsIt) {
  auto* backend = g_tls_backend_get_default();
  EXPECT_EQ(type_name(backend), "CorvantaSharedTrustBackend");
  EXPECT_TRUE(g_tls_backend_supports_tls(backend));
  // Certificates and connections are the real backend's own types.
  EXPECT_STREQ(g_type_name(g_tls_backend_get_certificate_type(backend)), "GTlsCertificateGnutls");
  EXPECT_STREQ(g_type_name(g_tls_backend_get_client_connection_type(backend)), "GTlsClientConnectionGnutls");

  // One database in front for the whole process, answering from the real backend's default database, which
  // glib-networking would otherwise parse again for each connection.
  auto database = default_database();
  ASSERT_TRUE(database);
  EXPECT_EQ(type_name(database.get()), "CorvantaSharedTrustDatabase");
  EXPECT_EQ(default_database().get(), database.get());
  auto inner = inner_of(database.get());
  ASSERT_TRUE(inner);
  EXPECT_EQ(type_name(inner.get()), "GTlsDatabaseGnutls");
}

TEST_F(Certificates, ConnectionsAskTheSharedDatabaseAndGetItsVerdict) {
  auto lone = server_certificate("lone");
  // The process's default: the system store, which knows no test authority.
  auto by_default = handshake(lone.get(), "trusted.test", nullptr);
  EXPECT_EQ(by_default.database_type, "CorvantaSharedTrustDatabase");
  EXPECT_FALSE(by_default.ok);
  EXPECT_TRUE(by_default.errors & G_TLS_CERTIFICATE_UNKNOWN_CA) << by_default.errors;

  // The same verdict as the database behind it, for the same chain.
  auto database = default_database();
  auto inner = inner_of(database.get());
  GTlsCertificateFlags flags[2];
  GTlsDatabase* databases[2] = {database.get(), inner.get()};
  for (int i = 0; i < 2; ++i) {
    GObjectPtr<GSocketConnectable> identity(g_network_address_new("trusted.test", 443));
    flags[i] =
        g_tls_database_verify_chain(databases[i], lone.get(), G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER,
                                    identity.get(), nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
  }
  EXPECT_EQ(flags[0], flags[1]);
  EXPECT_TRUE(flags[0] & G_TLS_CERTIFICATE_UNKNOWN_CA);
}

TEST_F(Certificates, VerifiesEachChainAsTheDatabaseBehindIt) {
  struct Case {
    const char* server;
    const char* host;
    bool ok;
    GTlsCertificateFlags errors;
  };
  const Case cases[] = {
      {"leaf", "trusted.test", true, static_cast<GTlsCertificateFlags>(0)},
      // Near misses: another name, and the same name on a certificate no authority signed.
      {"leaf", "other.test", false, G_TLS_CERTIFICATE_BAD_IDENTITY},
      {"lone", "trusted.test", false, G_TLS_CERTIFICATE_UNKNOWN_CA},
  };
  auto database = shared_test_database();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.server) + " as " + c.host);
    auto cert = server_certificate(c.server);
    auto result = handshake(cert.get(), c.host, database.get());
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.errors, c.errors);
  }
}

}  // namespace
}  // namespace corvanta::platform::gtk

int main(int argc, char** argv) {
  // Before GIO first looks for modules: the folder the backend names for the engine's processes.
  setenv("GIO_EXTRA_MODULES", corvanta::platform::gtk::engine_module_dir("gio-modules").c_str(), 1);
  unsetenv("GIO_USE_TLS");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
