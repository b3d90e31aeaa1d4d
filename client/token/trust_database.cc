// SPDX-License-Identifier: MIT
#include "token/trust_database.h"

#include <memory>
#include <mutex>
#include <string>

#include "fenlo/runtime/guard.h"
#include "token/tls_policy.h"

namespace fenlo {
namespace {

// The GObject type's C++ part, made in init and destroyed in finalize.
// `extra` is set once at construction and only read afterwards; GIO may call
// the database from the TLS handshake's thread, so the last policy refusal is
// kept under a lock.
struct TrustPart {
  GObjectPtr<GTlsDatabase> extra;  // or null
  std::mutex lock;
  std::string refusal;
};

struct TrustDatabase {
  GTlsDatabase parent;
  TrustPart part;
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
  std::construct_at(&self->part);
}

void trust_database_finalize(GObject* object) {
  std::destroy_at(&self_of(G_TLS_DATABASE(object))->part);
  G_OBJECT_CLASS(trust_database_parent_class)->finalize(object);
}

// The trust anchor `database` vouched for `chain` with: the issuer it holds for
// the chain's last certificate (that certificate itself when the server sent
// the anchor too); null when it holds none.
GObjectPtr<GTlsCertificate> anchor_of(GTlsDatabase* database, GTlsCertificate* chain,
                                      GTlsInteraction* interaction, GCancellable* cancellable) {
  GTlsCertificate* last = chain;
  while (GTlsCertificate* issuer = g_tls_certificate_get_issuer(last)) last = issuer;
  g_autoptr(GError) error = nullptr;
  auto found = adopt(g_tls_database_lookup_certificate_issuer(
      database, last, interaction, G_TLS_DATABASE_LOOKUP_NONE, cancellable, &error));
  return found;
}

GTlsCertificateFlags policy_flags(TrustDatabase* self, GTlsDatabase* vouching,
                                  GTlsCertificate* chain, const gchar* purpose,
                                  GTlsInteraction* interaction, GCancellable* cancellable) {
  if (g_strcmp0(purpose, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER) != 0) {
    return static_cast<GTlsCertificateFlags>(0);
  }
  const auto anchor = anchor_of(vouching, chain, interaction, cancellable);
  const auto refusal = token::server_chain_refusal(chain, anchor.get());
  if (!refusal) return static_cast<GTlsCertificateFlags>(0);
  const std::lock_guard held(self->part.lock);
  self->part.refusal = *refusal;
  return G_TLS_CERTIFICATE_INSECURE;
}

// A trusted server chain that fails the TLS policy is refused as insecure;
// so is one the policy could not be applied to (an exception stopped here:
// GIO calls this from C).
GTlsCertificateFlags apply_policy(TrustDatabase* self, GTlsDatabase* vouching,
                                  GTlsCertificate* chain, const gchar* purpose,
                                  GTlsInteraction* interaction, GCancellable* cancellable) {
  return rt::guard("TLS policy", G_TLS_CERTIFICATE_INSECURE, [&] {
    return policy_flags(self, vouching, chain, purpose, interaction, cancellable);
  });
}

GTlsCertificateFlags verify_chain(GTlsDatabase* db, GTlsCertificate* chain, const gchar* purpose,
                                  GSocketConnectable* identity, GTlsInteraction* interaction,
                                  GTlsDatabaseVerifyFlags flags, GCancellable* cancellable,
                                  GError** error) {
  auto* self = self_of(db);
  if (GTlsDatabase* extra = self->part.extra.get()) {
    g_autoptr(GError) extra_error = nullptr;
    const GTlsCertificateFlags by_extra = g_tls_database_verify_chain(
        extra, chain, purpose, identity, interaction, flags, cancellable, &extra_error);
    if (by_extra == 0 && !extra_error) {
      return apply_policy(self, extra, chain, purpose, interaction, cancellable);
    }
  }
  GTlsDatabase* system = systemTrustStore();
  if (!system) {
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) {
      return G_TLS_CERTIFICATE_GENERIC_ERROR;
    }
    return G_TLS_CERTIFICATE_UNKNOWN_CA;
  }
  const GTlsCertificateFlags by_system = g_tls_database_verify_chain(
      system, chain, purpose, identity, interaction, flags, cancellable, error);
  if (by_system != 0 || (error && *error)) return by_system;
  return apply_policy(self, system, chain, purpose, interaction, cancellable);
}

GTlsCertificate* lookup_certificate_issuer(GTlsDatabase* db, GTlsCertificate* certificate,
                                           GTlsInteraction* interaction,
                                           GTlsDatabaseLookupFlags flags, GCancellable* cancellable,
                                           GError** error) {
  auto* self = self_of(db);
  if (GTlsDatabase* extra = self->part.extra.get()) {
    g_autoptr(GError) extra_error = nullptr;
    GTlsCertificate* found = g_tls_database_lookup_certificate_issuer(
        extra, certificate, interaction, flags, cancellable, &extra_error);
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
  if (GTlsDatabase* extra = self->part.extra.get()) {
    g_autoptr(GError) extra_error = nullptr;
    found = g_tls_database_lookup_certificates_issued_by(extra, issuer_raw_dn, interaction, flags,
                                                         cancellable, &extra_error);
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
  self->part.extra = retain(extra);
  return adopt(G_TLS_DATABASE(self));
}

std::string trustPolicyRefusal(GTlsDatabase* database) {
  auto* self = self_of(database);
  const std::lock_guard held(self->part.lock);
  return self->part.refusal;
}

GTlsDatabase* systemTrustStore() {
  // The backend's interface is called directly on purpose. GIO has no public
  // call that returns the system store once the process default has been
  // replaced: g_tls_backend_get_default_database then answers with the lazy
  // database itself (installLazySystemTrust), which would ask itself. The
  // backend's get_default_database is what GIO itself calls for the default;
  // glib-networking builds its system-store database there, once, and keeps
  // it. Asking it here, on first need, is what keeps the store unread until a
  // chain needs it. A backend without it (GIO's dummy backend) has no store.
  static const GObjectPtr<GTlsDatabase> store = [] {
    GTlsBackend* backend = g_tls_backend_get_default();
    GTlsBackendInterface* iface = G_TLS_BACKEND_GET_INTERFACE(backend);
    return adopt(iface->get_default_database ? iface->get_default_database(backend) : nullptr);
  }();
  return store.get();
}

void installLazySystemTrust() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto lazy = makeTrustDatabase(nullptr);
    g_tls_backend_set_default_database(g_tls_backend_get_default(), lazy.get());
  });
}

}  // namespace fenlo
