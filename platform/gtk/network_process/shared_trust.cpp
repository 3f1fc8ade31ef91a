// A GIO module that the engine's network process loads (GIO_EXTRA_MODULES, set by the backend before the
// toolkit starts). It puts one thin TLS backend in front of the real one: every type is the real backend's,
// only the default database is a wrapper that hands each question to the real default database.
//
// Why: glib-networking 2.74 gives every TLS connection whose database is its own GnuTLS database type a
// fresh parse of the whole system trust store, held for the connection's life: about 3 MiB for Debian's
// 144 authorities, so a page with eight connections open holds eight copies. A database of another type
// gets plain credentials, and the connection asks the database to verify the peer's chain, so the
// verification is still the real database's, done against its one parsed store.

#include <gio/gio.h>
#include <gmodule.h>

#include <mutex>

#include "platform/gtk/glib_ptr.h"

namespace {

using corvanta::platform::gtk::GObjectPtr;

constexpr const char* extension_name = "corvanta-shared-trust";
// Above glib-networking's backends (100): the wrapper is the default wherever the module is loaded. A user
// who names a backend with GIO_USE_TLS gets that one.
constexpr int extension_priority = 1000;

// --- the database -------------------------------------------------------------------------------------

struct SharedTrustDatabase {
  GTlsDatabase parent;
  GTlsDatabase* inner;
};

struct SharedTrustDatabaseClass {
  GTlsDatabaseClass parent;
};

GType database_type = 0;
gpointer database_parent_class = nullptr;
enum { PROP_0, PROP_INNER };

GTlsDatabase* inner_of(GTlsDatabase* self) {
  return reinterpret_cast<SharedTrustDatabase*>(self)->inner;
}

GTlsCertificateFlags verify_chain(GTlsDatabase* self, GTlsCertificate* chain, const gchar* purpose,
                                  GSocketConnectable* identity, GTlsInteraction* interaction,
                                  GTlsDatabaseVerifyFlags flags, GCancellable* cancellable, GError** error) {
  return g_tls_database_verify_chain(inner_of(self), chain, purpose, identity, interaction, flags,
                                     cancellable, error);
}

gchar* create_certificate_handle(GTlsDatabase* self, GTlsCertificate* certificate) {
  return g_tls_database_create_certificate_handle(inner_of(self), certificate);
}

GTlsCertificate* lookup_certificate_for_handle(GTlsDatabase* self, const gchar* handle,
                                               GTlsInteraction* interaction, GTlsDatabaseLookupFlags flags,
                                               GCancellable* cancellable, GError** error) {
  return g_tls_database_lookup_certificate_for_handle(inner_of(self), handle, interaction, flags, cancellable,
                                                      error);
}

GTlsCertificate* lookup_certificate_issuer(GTlsDatabase* self, GTlsCertificate* certificate,
                                           GTlsInteraction* interaction, GTlsDatabaseLookupFlags flags,
                                           GCancellable* cancellable, GError** error) {
  return g_tls_database_lookup_certificate_issuer(inner_of(self), certificate, interaction, flags,
                                                  cancellable, error);
}

GList* lookup_certificates_issued_by(GTlsDatabase* self, GByteArray* issuer_raw_dn,
                                     GTlsInteraction* interaction, GTlsDatabaseLookupFlags flags,
                                     GCancellable* cancellable, GError** error) {
  return g_tls_database_lookup_certificates_issued_by(inner_of(self), issuer_raw_dn, interaction, flags,
                                                      cancellable, error);
}

void database_set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  auto* self = reinterpret_cast<SharedTrustDatabase*>(object);
  if (id != PROP_INNER) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    return;
  }
  g_clear_object(&self->inner);
  self->inner = G_TLS_DATABASE(g_value_dup_object(value));
}

void database_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  if (id != PROP_INNER) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    return;
  }
  g_value_set_object(value, reinterpret_cast<SharedTrustDatabase*>(object)->inner);
}

void database_finalize(GObject* object) {
  g_clear_object(&reinterpret_cast<SharedTrustDatabase*>(object)->inner);
  G_OBJECT_CLASS(database_parent_class)->finalize(object);
}

void database_class_init(gpointer klass, gpointer) {
  database_parent_class = g_type_class_peek_parent(klass);
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = database_set_property;
  object_class->get_property = database_get_property;
  object_class->finalize = database_finalize;
  // The asynchronous forms are the base class's: they run these in a worker thread.
  auto* database_class = G_TLS_DATABASE_CLASS(klass);
  database_class->verify_chain = verify_chain;
  database_class->create_certificate_handle = create_certificate_handle;
  database_class->lookup_certificate_for_handle = lookup_certificate_for_handle;
  database_class->lookup_certificate_issuer = lookup_certificate_issuer;
  database_class->lookup_certificates_issued_by = lookup_certificates_issued_by;
  g_object_class_install_property(
      object_class, PROP_INNER,
      g_param_spec_object(
          "inner", "Inner", "The database that answers", G_TYPE_TLS_DATABASE,
          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT_ONLY | G_PARAM_STATIC_STRINGS)));
}

// --- the backend --------------------------------------------------------------------------------------

// The backend's type queries take no instance, so its state is the module's. Never destroyed: connections
// on other threads may still ask while the process exits.
struct State {
  std::mutex lock;
  GObjectPtr<GTlsBackend> real;       // found on first use
  GObjectPtr<GTlsDatabase> database;  // made on first use
};

State& state() {
  static auto* s = new State;
  return *s;
}

// The highest-priority backend other than this one that supports TLS; without one, the last (GIO's own
// stand-in, which refuses every connection with a readable error).
GObjectPtr<GTlsBackend> find_real_backend() {
  GObjectPtr<GTlsBackend> fallback;
  auto* point = g_io_extension_point_lookup(G_TLS_BACKEND_EXTENSION_POINT_NAME);
  for (GList* item = point ? g_io_extension_point_get_extensions(point) : nullptr; item; item = item->next) {
    auto* extension = static_cast<GIOExtension*>(item->data);
    if (g_strcmp0(g_io_extension_get_name(extension), extension_name) == 0) continue;
    const GType type = g_io_extension_get_type(extension);
    if (!g_type_is_a(type, G_TYPE_TLS_BACKEND) || G_TYPE_IS_ABSTRACT(type)) continue;
    GObjectPtr<GTlsBackend> backend(G_TLS_BACKEND(g_object_new(type, nullptr)));
    if (g_tls_backend_supports_tls(backend.get())) return backend;
    fallback = backend;
  }
  return fallback;
}

GTlsBackend* real() {
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (!s.real) s.real = find_real_backend();
  if (!s.real) g_error("no TLS backend to stand in front of");
  return s.real.get();
}

// Every question but the default database goes to the real backend as it stands.
template <gboolean (*Ask)(GTlsBackend*)>
gboolean ask_real(GTlsBackend*) {
  return Ask(real());
}
template <GType (*Ask)(GTlsBackend*)>
GType type_of_real() {
  return Ask(real());
}

// Returns a new reference, as GIO expects of this method.
GTlsDatabase* default_database(GTlsBackend*) {
  GTlsBackend* backend = real();
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (!s.database) {
    // The real backend's own method, not g_tls_backend_get_default_database(): GIO holds its lock for
    // the default database while it calls this, and that lock is not recursive.
    auto get = G_TLS_BACKEND_GET_INTERFACE(backend)->get_default_database;
    GObjectPtr<GTlsDatabase> inner(get ? get(backend) : nullptr);
    if (inner)
      s.database = GObjectPtr<GTlsDatabase>(
          G_TLS_DATABASE(g_object_new(database_type, "inner", inner.get(), nullptr)));
  }
  return s.database ? G_TLS_DATABASE(g_object_ref(s.database.get())) : nullptr;
}

void backend_interface_init(gpointer iface, gpointer) {
  auto* backend = static_cast<GTlsBackendInterface*>(iface);
  backend->supports_tls = ask_real<g_tls_backend_supports_tls>;
  backend->supports_dtls = ask_real<g_tls_backend_supports_dtls>;
  backend->get_certificate_type = type_of_real<g_tls_backend_get_certificate_type>;
  backend->get_client_connection_type = type_of_real<g_tls_backend_get_client_connection_type>;
  backend->get_server_connection_type = type_of_real<g_tls_backend_get_server_connection_type>;
  backend->get_file_database_type = type_of_real<g_tls_backend_get_file_database_type>;
  backend->get_dtls_client_connection_type = type_of_real<g_tls_backend_get_dtls_client_connection_type>;
  backend->get_dtls_server_connection_type = type_of_real<g_tls_backend_get_dtls_server_connection_type>;
  backend->get_default_database = default_database;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void g_io_module_load(GIOModule* module) {
  if (g_type_from_name("CorvantaSharedTrustBackend")) return;
  auto* type_module = G_TYPE_MODULE(module);
  // The types stay registered for the process's life: connections and databases outlive any unload.
  g_type_module_use(type_module);

  GTypeInfo database_info{};
  database_info.class_size = sizeof(SharedTrustDatabaseClass);
  database_info.class_init = database_class_init;
  database_info.instance_size = sizeof(SharedTrustDatabase);
  database_type = g_type_module_register_type(type_module, G_TYPE_TLS_DATABASE, "CorvantaSharedTrustDatabase",
                                              &database_info, static_cast<GTypeFlags>(0));

  GTypeInfo backend_info{};
  backend_info.class_size = sizeof(GObjectClass);
  backend_info.instance_size = sizeof(GObject);
  const GType backend_type = g_type_module_register_type(
      type_module, G_TYPE_OBJECT, "CorvantaSharedTrustBackend", &backend_info, static_cast<GTypeFlags>(0));
  const GInterfaceInfo interface_info{backend_interface_init, nullptr, nullptr};
  g_type_module_add_interface(type_module, backend_type, G_TYPE_TLS_BACKEND, &interface_info);
  g_io_extension_point_implement(G_TLS_BACKEND_EXTENSION_POINT_NAME, backend_type, extension_name,
                                 extension_priority);
}

G_MODULE_EXPORT void g_io_module_unload(GIOModule*) {}

G_MODULE_EXPORT char** g_io_module_query() {
  return g_strsplit(G_TLS_BACKEND_EXTENSION_POINT_NAME, "!", 0);
}

}  // extern "C"
