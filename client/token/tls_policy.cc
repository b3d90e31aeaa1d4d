// SPDX-License-Identifier: MIT
#include "token/tls_policy.h"

#include <gmodule.h>
#include <gnutls/x509.h>

#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fenlo/raii/c_ptr.h"

namespace fenlo::token {

namespace {

// GnuTLS is opened when the first chain is checked, not linked: linked, it
// and the five libraries it needs (p11-kit, nettle, hogweed, gmp, libtasn1)
// are loaded and bound eagerly (they are built with BIND_NOW) at every start,
// some 10 million instructions and a few hundred KiB before the first frame,
// for a check that only a token request makes. By then GIO's TLS backend,
// which made the connection, has loaded the same library, so opening it here
// costs next to nothing. The few functions used are looked up by name, their
// types taken from GnuTLS's own header.
struct GnuTls {
  decltype(&gnutls_x509_crt_init) crt_init = nullptr;
  decltype(&gnutls_x509_crt_deinit) crt_deinit = nullptr;
  decltype(&gnutls_x509_crt_import) crt_import = nullptr;
  decltype(&gnutls_x509_crt_get_pk_algorithm) crt_get_pk_algorithm = nullptr;
  decltype(&gnutls_x509_crt_get_key_purpose_oid) crt_get_key_purpose_oid = nullptr;
  decltype(&gnutls_pk_algorithm_get_name) pk_algorithm_get_name = nullptr;
};

// The library, opened once and kept for the process; null when it cannot be
// opened, and then every chain is refused as unreadable.
const GnuTls* gnutls() {
  static const GnuTls* const loaded = []() -> const GnuTls* {
    // The library's ABI name; its version is the one this file was built against.
    GModule* module = g_module_open(
        "libgnutls.so.30", static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
    if (!module) return nullptr;
    g_module_make_resident(module);
    static GnuTls f;
    auto find = [module](const char* name, auto& fn) {
      gpointer symbol = nullptr;
      if (!g_module_symbol(module, name, &symbol)) return false;
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(symbol);
      return true;
    };
    const bool all = find("gnutls_x509_crt_init", f.crt_init) &&
                     find("gnutls_x509_crt_deinit", f.crt_deinit) &&
                     find("gnutls_x509_crt_import", f.crt_import) &&
                     find("gnutls_x509_crt_get_pk_algorithm", f.crt_get_pk_algorithm) &&
                     find("gnutls_x509_crt_get_key_purpose_oid", f.crt_get_key_purpose_oid) &&
                     find("gnutls_pk_algorithm_get_name", f.pk_algorithm_get_name);
    return all ? &f : nullptr;
  }();
  return loaded;
}

void crt_deinit(gnutls_x509_crt_t crt) {
  gnutls()->crt_deinit(crt);
}

using CrtPtr = CPtr<gnutls_x509_crt_int, crt_deinit>;

// The certificate as GnuTLS reads it; null when it cannot be read.
CrtPtr parse(GTlsCertificate* certificate) {
  g_autoptr(GByteArray) der = nullptr;
  g_object_get(certificate, "certificate", &der, nullptr);
  const GnuTls* tls = gnutls();
  gnutls_x509_crt_t crt = nullptr;
  if (!tls || !der || tls->crt_init(&crt) < 0) return nullptr;
  CrtPtr owned(crt);
  const gnutls_datum_t datum{der->data, der->len};
  if (tls->crt_import(crt, &datum, GNUTLS_X509_FMT_DER) < 0) return nullptr;
  return owned;
}

// "the server's certificate", "intermediate certificate 1", "the trust anchor".
std::string name_of(std::size_t index, bool anchor) {
  if (anchor) return "the trust anchor";
  if (index == 0) return "the server's certificate";
  return "intermediate certificate " + std::to_string(index);
}

std::optional<std::string> key_refusal(gnutls_x509_crt_t crt, const std::string& who) {
  unsigned bits = 0;
  const int algorithm = gnutls()->crt_get_pk_algorithm(crt, &bits);
  unsigned minimum = 0;
  switch (algorithm) {
    case GNUTLS_PK_RSA:
    case GNUTLS_PK_RSA_PSS:
    case GNUTLS_PK_DSA:
    case GNUTLS_PK_DH:
      minimum = kMinRsaBits;
      break;
    case GNUTLS_PK_ECDSA:
    case GNUTLS_PK_EDDSA_ED25519:
    case GNUTLS_PK_EDDSA_ED448:
    case GNUTLS_PK_GOST_01:
    case GNUTLS_PK_GOST_12_256:
    case GNUTLS_PK_GOST_12_512:
      minimum = kMinEcBits;
      break;
    default:
      return who + " has a key of a kind that is not accepted";
  }
  if (bits >= minimum) return std::nullopt;
  const char* name = gnutls()->pk_algorithm_get_name(static_cast<gnutls_pk_algorithm_t>(algorithm));
  return who + " has a " + std::to_string(bits) + "-bit " + (name ? name : "") + " key (at least " +
         std::to_string(minimum) + " bits are required)";
}

// A certificate with an extendedKeyUsage must list serverAuth (anyExtendedKeyUsage
// alone is not enough, as for OpenSSL's clients); one without any is fine.
std::optional<std::string> usage_refusal(gnutls_x509_crt_t crt, const std::string& who) {
  for (unsigned i = 0;; ++i) {
    char oid[128];
    size_t size = sizeof oid;
    const int ret = gnutls()->crt_get_key_purpose_oid(crt, i, oid, &size, nullptr);
    if (ret == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE) {
      if (i == 0) return std::nullopt;  // no extendedKeyUsage
      break;
    }
    if (ret < 0) return who + " has an extendedKeyUsage that cannot be read";
    if (std::string_view(oid) == GNUTLS_KP_TLS_WWW_SERVER) return std::nullopt;
  }
  return who + " is not for server authentication (its extendedKeyUsage lacks serverAuth)";
}

}  // namespace

std::optional<std::string> protocol_refusal(GTlsProtocolVersion version) {
  switch (version) {
    case G_TLS_PROTOCOL_VERSION_TLS_1_2:
    case G_TLS_PROTOCOL_VERSION_TLS_1_3:
      return std::nullopt;
    case G_TLS_PROTOCOL_VERSION_SSL_3_0:
      return "the server speaks SSL 3.0 (TLS 1.2 or newer is required)";
    case G_TLS_PROTOCOL_VERSION_TLS_1_0:
      return "the server speaks TLS 1.0 (TLS 1.2 or newer is required)";
    case G_TLS_PROTOCOL_VERSION_TLS_1_1:
      return "the server speaks TLS 1.1 (TLS 1.2 or newer is required)";
    default:
      return "the server's TLS version is not known (TLS 1.2 or newer is required)";
  }
}

std::optional<std::string> server_chain_refusal(GTlsCertificate* chain, GTlsCertificate* anchor) {
  std::vector<GTlsCertificate*> path;
  for (GTlsCertificate* c = chain; c && path.size() < 16; c = g_tls_certificate_get_issuer(c)) {
    path.push_back(c);
  }
  if (path.empty()) return "the server sent no certificate";
  const bool anchor_apart = anchor && !g_tls_certificate_is_same(anchor, path.back());
  if (anchor_apart) path.push_back(anchor);
  for (std::size_t i = 0; i < path.size(); ++i) {
    const bool is_anchor = anchor_apart ? i + 1 == path.size() : (anchor && i + 1 == path.size());
    const std::string who = name_of(i, is_anchor);
    const CrtPtr crt = parse(path[i]);
    if (!crt) return who + " cannot be read";
    if (auto refusal = key_refusal(crt.get(), who)) return refusal;
    // The anchor's purposes are the trust store's business, as for other clients.
    if (!is_anchor) {
      if (auto refusal = usage_refusal(crt.get(), who)) return refusal;
    }
  }
  return std::nullopt;
}

}  // namespace fenlo::token
