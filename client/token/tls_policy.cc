// SPDX-License-Identifier: MIT
#include "token/tls_policy.h"

#include <gnutls/x509.h>

#include <memory>
#include <string_view>
#include <vector>

#include "fenlo/raii/c_ptr.h"

namespace fenlo::token {

namespace {

using CrtPtr = CPtr<gnutls_x509_crt_int, gnutls_x509_crt_deinit>;

// The certificate as GnuTLS reads it; null when it cannot be read.
CrtPtr parse(GTlsCertificate* certificate) {
  g_autoptr(GByteArray) der = nullptr;
  g_object_get(certificate, "certificate", &der, nullptr);
  gnutls_x509_crt_t crt = nullptr;
  if (!der || gnutls_x509_crt_init(&crt) < 0) return nullptr;
  CrtPtr owned(crt);
  const gnutls_datum_t datum{der->data, der->len};
  if (gnutls_x509_crt_import(crt, &datum, GNUTLS_X509_FMT_DER) < 0) return nullptr;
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
  const int algorithm = gnutls_x509_crt_get_pk_algorithm(crt, &bits);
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
  const char* name = gnutls_pk_algorithm_get_name(static_cast<gnutls_pk_algorithm_t>(algorithm));
  return who + " has a " + std::to_string(bits) + "-bit " + (name ? name : "") + " key (at least " +
         std::to_string(minimum) + " bits are required)";
}

// A certificate with an extendedKeyUsage must list serverAuth (anyExtendedKeyUsage
// alone is not enough, as for OpenSSL's clients); one without any is fine.
std::optional<std::string> usage_refusal(gnutls_x509_crt_t crt, const std::string& who) {
  for (unsigned i = 0;; ++i) {
    char oid[128];
    size_t size = sizeof oid;
    const int ret = gnutls_x509_crt_get_key_purpose_oid(crt, i, oid, &size, nullptr);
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
