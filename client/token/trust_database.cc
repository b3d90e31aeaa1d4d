#include "token/trust_database.h"

#include <mutex>

namespace fenlo {
namespace {

// The GObject type. Its fields are set once at construction and only read
// afterwards; GIO may call it from the TLS handshake's thread.
struct TrustDatabase {
  GTlsDatabase parent;
  GTlsDatabase* extra;  // owned reference, or null
};

struct TrustDatabaseClass {
  GTlsDatabaseClass parent_class;
};

GType trust_database_get_type();

G_DEFINE_TYPE(TrustDatabase, trust_database, G_TYPE_TLS_DATABASE)

TrustDatabase* self_of(GTlsDatabase* db) {
  return G_TYPE_CHECK_INSTANCE_CAST(db, trust_database_get_type(), TrustDatabase);
}

void trust_database_init(TrustDatabase* self) {
  self->extra = nullptr;
}

void trust_database_finalize(GObject* object) {
  auto* self = self_of(G_TLS_DATABASE(object));
  g_clear_object(&self->extra);
  G_OBJECT_CLASS(trust_database_parent_class)->finalize(object);
}

GTlsCertificateFlags verify_chain(GTlsDatabase* db, GTlsCertificate* chain, const gchar* purpose,
                                  GSocketConnectable* identity, GTlsInteraction* interaction,
                                  GTlsDatabaseVerifyFlags flags, GCancellable* cancellable,
                                  GError** error) {
  auto* self = self_of(db);
  if (self->extra) {
    GError* extra_error = nullptr;
    const GTlsCertificateFlags by_extra = g_tls_database_verify_chain(
        self->extra, chain, purpose, identity, interaction, flags, cancellable, &extra_error);
    GErrorPtr owned(extra_error);
    if (by_extra == 0 && !extra_error) return static_cast<GTlsCertificateFlags>(0);
  }
  GTlsDatabase* system = systemTrustStore();
  if (!system) {
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) {
      return G_TLS_CERTIFICATE_GENERIC_ERROR;
    }
    return G_TLS_CERTIFICATE_UNKNOWN_CA;
  }
  return g_tls_database_verify_chain(system, chain, purpose, identity, interaction, flags,
                                     cancellable, error);
}

GTlsCertificate* lookup_certificate_issuer(GTlsDatabase* db, GTlsCertificate* certificate,
                                           GTlsInteraction* interaction,
                                           GTlsDatabaseLookupFlags flags, GCancellable* cancellable,
                                           GError** error) {
  auto* self = self_of(db);
  if (self->extra) {
    GError* extra_error = nullptr;
    GTlsCertificate* found = g_tls_database_lookup_certificate_issuer(
        self->extra, certificate, interaction, flags, cancellable, &extra_error);
    GErrorPtr owned(extra_error);
    if (found) return found;
  }
  GTlsDatabase* system = systemTrustStore();
  if (!system) return nullptr;
  return g_tls_database_lookup_certificate_issuer(system, certificate, interaction, flags,
                                                  cancellable, error);
}

GList* lookup_certificates_issued_by(GTlsDatabase* db, GByteArray* issuer_raw_dn,
                                     GTlsInteraction* interaction, GTlsDatabaseLookupFlags flags,
                                     GCancellable* cancellable, GError** error) {
  auto* self = self_of(db);
  GList* found = nullptr;
  if (self->extra) {
    GError* extra_error = nullptr;
    found = g_tls_database_lookup_certificates_issued_by(self->extra, issuer_raw_dn, interaction,
                                                         flags, cancellable, &extra_error);
    GErrorPtr owned(extra_error);
  }
  if (GTlsDatabase* system = systemTrustStore()) {
    GError* system_error = nullptr;
    GList* more = g_tls_database_lookup_certificates_issued_by(system, issuer_raw_dn, interaction,
                                                               flags, cancellable, &system_error);
    if (system_error) {
      g_list_free_full(found, g_object_unref);
      g_propagate_error(error, system_error);
      return nullptr;
    }
    found = g_list_concat(found, more);
  }
  return found;
}

// Certificates are not handed out by handle: none is known by one here.
gchar* create_certificate_handle(GTlsDatabase*, GTlsCertificate*) {
  return nullptr;
}

GTlsCertificate* lookup_certificate_for_handle(GTlsDatabase*, const gchar*, GTlsInteraction*,
                                               GTlsDatabaseLookupFlags, GCancellable*, GError**) {
  return nullptr;
}

void trust_database_class_init(TrustDatabaseClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = trust_database_finalize;
  GTlsDatabaseClass* db = G_TLS_DATABASE_CLASS(klass);
  db->verify_chain = verify_chain;
  db->lookup_certificate_issuer = lookup_certificate_issuer;
  db->lookup_certificates_issued_by = lookup_certificates_issued_by;
  db->create_certificate_handle = create_certificate_handle;
  db->lookup_certificate_for_handle = lookup_certificate_for_handle;
}

}  // namespace

GObjectPtr<GTlsDatabase> makeTrustDatabase(GTlsDatabase* extra) {
  auto* self = static_cast<TrustDatabase*>(g_object_new(trust_database_get_type(), nullptr));
  self->extra = extra ? G_TLS_DATABASE(g_object_ref(extra)) : nullptr;
  return adopt(G_TLS_DATABASE(self));
}

GTlsDatabase* systemTrustStore() {
  // The backend's own default database, asked for through its interface: once
  // useLazySystemTrust has run, g_tls_backend_get_default_database answers
  // with the lazy database itself.
  static const GObjectPtr<GTlsDatabase> store = [] {
    GTlsBackend* backend = g_tls_backend_get_default();
    GTlsBackendInterface* iface = G_TLS_BACKEND_GET_INTERFACE(backend);
    return adopt(iface->get_default_database ? iface->get_default_database(backend) : nullptr);
  }();
  return store.get();
}

void useLazySystemTrust() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto lazy = makeTrustDatabase(nullptr);
    g_tls_backend_set_default_database(g_tls_backend_get_default(), lazy.get());
  });
}

}  // namespace fenlo
