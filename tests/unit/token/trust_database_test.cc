// SPDX-License-Identifier: MIT
// The token request's certificate trust: the system store stays trusted, the
// extra CA adds to it (never replaces it), and names and strangers are still
// refused, whichever database (the session's or the process default) is asked.
#include "token/trust_database.h"

#include "token/tls_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fenlo {
namespace {

// Used only to pick a sample root for the tests. Where this file does not exist, the test that
// needs a root is skipped and does not fail.
constexpr char kSystemBundle[] = "/etc/ssl/certs/ca-certificates.crt";
// No flag set means that no objection was found, so a chain is accepted only if the result equals
// this exactly.
constexpr GTlsCertificateFlags kTrusted = static_cast<GTlsCertificateFlags>(0);

std::string pki(const char* file) {
  return std::string(TOKEN_SIM_PKI) + "/" + file;
}

// Trusts the certificates in the given file and nothing else, which makes it both an ingredient of
// the combined databases and a control to compare them with. A file that fails to load is
// reported, and null is returned.
GObjectPtr<GTlsDatabase> file_database(const std::string& path) {
  GError* error = nullptr;
  auto db = adopt(g_tls_file_database_new(path.c_str(), &error));
  GErrorPtr owned(error);
  EXPECT_TRUE(db) << path << ": " << (error ? error->message : "");
  return db;
}

// When the file holds several certificates that form a chain, GLib links the later ones as issuers
// of the first. That is how the chain files below bring their intermediates along.
GObjectPtr<GTlsCertificate> certificate(const std::string& path) {
  GError* error = nullptr;
  auto cert = adopt(g_tls_certificate_new_from_file(path.c_str(), &error));
  GErrorPtr owned(error);
  EXPECT_TRUE(cert) << path << ": " << (error ? error->message : "");
  return cert;
}

// A root of the system store that is valid today, or null.
GObjectPtr<GTlsCertificate> valid_system_root() {
  // A bundle that is missing or unreadable gives an empty list, so the loop does not run and the
  // result is null.
  g_autolist(GTlsCertificate) roots = g_tls_certificate_list_new_from_file(kSystemBundle, nullptr);
  GObjectPtr<GTlsCertificate> found;
  g_autoptr(GDateTime) now = g_date_time_new_now_utc();
  for (GList* l = roots; l && !found; l = l->next) {
    auto* cert = G_TLS_CERTIFICATE(l->data);
    g_autoptr(GDateTime) from = g_tls_certificate_get_not_valid_before(cert);
    g_autoptr(GDateTime) until = g_tls_certificate_get_not_valid_after(cert);
    // Either date can be null, in which case the certificate is passed over. Both comparisons are
    // needed, since a root may have expired or not be valid yet.
    if (from && until && g_date_time_compare(from, now) < 0 &&
        g_date_time_compare(now, until) < 0) {
      // The list drops its own references on return, so the chosen certificate needs one more to
      // outlive it.
      found = retain(cert);
    }
  }
  return found;
}

// Asks the database about a chain for server use. A null host leaves out the name check, which the
// tests with bare roots rely on. A refusal comes back as flags, while an error means that the
// check itself could not be carried out.
GTlsCertificateFlags verify(GTlsDatabase* db, GTlsCertificate* chain, const char* host) {
  auto identity = adopt(host ? g_network_address_new(host, 443) : nullptr);
  GError* error = nullptr;
  const GTlsCertificateFlags flags =
      g_tls_database_verify_chain(db, chain, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER,
                                  identity ? G_SOCKET_CONNECTABLE(identity.get()) : nullptr,
                                  nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
  GErrorPtr owned(error);
  // The message is only read when the check fails, and then the error is set.
  EXPECT_FALSE(error) << error->message;
  return flags;
}

TEST(TrustDatabase, SystemStoreStaysTrustedBesideTheExtraCa) {
  // Comes first, so that the process default fetched further down is the one in force after this
  // call.
  installLazySystemTrust();
  auto root = valid_system_root();
  if (!root) GTEST_SKIP() << "no valid root in " << kSystemBundle;
  auto extra = file_database(pki("ca.pem"));
  auto with_extra = makeTrustDatabase(extra.get());
  auto system_only = makeTrustDatabase(nullptr);
  // GLib hands over a reference here, which the pointer takes without adding another.
  GObjectPtr<GTlsDatabase> process_default(
      g_tls_backend_get_default_database(g_tls_backend_get_default()));
  ASSERT_TRUE(process_default);

  // A root has no server name to compare, so the host is null and only the trust in the chain is
  // tested.
  EXPECT_EQ(verify(with_extra.get(), root.get(), nullptr), kTrusted);
  EXPECT_EQ(verify(system_only.get(), root.get(), nullptr), kTrusted);
  EXPECT_EQ(verify(process_default.get(), root.get(), nullptr), kTrusted);
  // The extra CA alone does not know the root: the store really was asked.
  EXPECT_NE(verify(extra.get(), root.get(), nullptr), kTrusted);
}

TEST(TrustDatabase, ExtraCaAddsItsChainsAndNamesAreStillChecked) {
  installLazySystemTrust();
  auto extra = file_database(pki("ca.pem"));
  auto rogue = file_database(pki("rogue-ca.pem"));
  auto server = certificate(pki("server.pem"));
  auto wrong_host = certificate(pki("wrong-host.pem"));
  auto with_extra = makeTrustDatabase(extra.get());
  auto with_rogue = makeTrustDatabase(rogue.get());
  auto system_only = makeTrustDatabase(nullptr);
  GObjectPtr<GTlsDatabase> process_default(
      g_tls_backend_get_default_database(g_tls_backend_get_default()));

  struct Case {
    const char* what;
    GTlsDatabase* db;
    GTlsCertificate* chain;
    const char* host;
    bool trusted;
    // The flags that have to be among those returned; further ones are allowed.
    GTlsCertificateFlags must_have;
  };
  const auto none = kTrusted;
  // Each refused row differs from an accepted one in a single point, the name asked for, the
  // certificate or the database, so the flag it expects can be traced to that point.
  const Case cases[] = {
      {"test CA, right name", with_extra.get(), server.get(), "localhost", true, none},
      {"test CA, by address", with_extra.get(), server.get(), "127.0.0.1", true, none},
      {"test CA, other name", with_extra.get(), server.get(), "example.com", false,
       G_TLS_CERTIFICATE_BAD_IDENTITY},
      {"test CA, cert for another host", with_extra.get(), wrong_host.get(), "localhost", false,
       G_TLS_CERTIFICATE_BAD_IDENTITY},
      {"another CA", with_rogue.get(), server.get(), "localhost", false,
       G_TLS_CERTIFICATE_UNKNOWN_CA},
      {"system store only", system_only.get(), server.get(), "localhost", false,
       G_TLS_CERTIFICATE_UNKNOWN_CA},
      {"process default", process_default.get(), server.get(), "localhost", false,
       G_TLS_CERTIFICATE_UNKNOWN_CA},
  };
  for (const auto& c : cases) {
    const GTlsCertificateFlags flags = verify(c.db, c.chain, c.host);
    if (c.trusted) {
      EXPECT_EQ(flags, kTrusted) << c.what;
    } else {
      EXPECT_NE(flags, kTrusted) << c.what;
      // With unknown CA as 1 and bad identity as 2, a result of 3 still satisfies a row that asks
      // for 2, since 3 & 2 is 2.
      EXPECT_EQ(flags & c.must_have, c.must_have) << c.what << ": flags " << flags;
    }
  }
}

// The TLS policy on trusted chains: key sizes in the whole chain, serverAuth
// where an extendedKeyUsage is given. Refusals are INSECURE, with a reason.
TEST(TrustDatabase, TrustedChainsMustMeetTheTlsPolicy) {
  auto extra = file_database(pki("ca.pem"));
  struct Case {
    const char* file;
    const char* host;
    const char* refusal;  // nullptr: accepted
  };
  // A certificate without an extendedKeyUsage passes, but one that has it must name serverAuth
  // itself: the "any" usage is not enough. Intermediates follow the same rules and are counted
  // from 1. The 224-bit key reaches the policy here because no handshake takes place.
  const Case cases[] = {
      {"server.pem", "localhost", nullptr},
      {"rsa2048.pem", "localhost", nullptr},
      {"eku-none.pem", "localhost", nullptr},
      {"chain.pem", "localhost", nullptr},
      {"wildcard.pem", "token.fenlo.test", nullptr},
      {"rsa1024.pem", "localhost",
       "the server's certificate has a 1024-bit RSA key (at least 2048 bits are required)"},
      {"ec224.pem", "localhost",
       "the server's certificate has a 224-bit EC/ECDSA key (at least 256 bits are required)"},
      {"eku-client.pem", "localhost",
       "the server's certificate is not for server authentication (its extendedKeyUsage lacks "
       "serverAuth)"},
      {"eku-any.pem", "localhost",
       "the server's certificate is not for server authentication (its extendedKeyUsage lacks "
       "serverAuth)"},
      {"weak-chain.pem", "localhost",
       "intermediate certificate 1 has a 1024-bit RSA key (at least 2048 bits are required)"},
      {"client-chain.pem", "localhost",
       "intermediate certificate 1 is not for server authentication (its extendedKeyUsage lacks "
       "serverAuth)"},
  };
  for (const auto& c : cases) {
    // A new database for each row, as the reason is asked of the database afterwards and must not
    // be one left by an earlier chain.
    auto db = makeTrustDatabase(extra.get());
    auto chain = certificate(pki(c.file));
    const GTlsCertificateFlags flags = verify(db.get(), chain.get(), c.host);
    if (c.refusal) {
      // Equality and not a mask: the policy's flag has to stand alone, which shows that the chain
      // was trusted in all other respects.
      EXPECT_EQ(flags, G_TLS_CERTIFICATE_INSECURE) << c.file;
      EXPECT_EQ(trustPolicyRefusal(db.get()), c.refusal) << c.file;
    } else {
      EXPECT_EQ(flags, kTrusted) << c.file << ": flags " << flags << ", "
                                 << trustPolicyRefusal(db.get());
      EXPECT_EQ(trustPolicyRefusal(db.get()), "") << c.file;
    }
  }
  // Names are still checked first: the wildcard covers one label, no more.
  auto db = makeTrustDatabase(extra.get());
  auto wildcard = certificate(pki("wildcard.pem"));
  // The certificate passed for "token.fenlo.test" above. "fenlo.test" has no label in the
  // wildcard's place and "a.b.fenlo.test" has two.
  EXPECT_NE(verify(db.get(), wildcard.get(), "fenlo.test") & G_TLS_CERTIFICATE_BAD_IDENTITY, 0);
  EXPECT_NE(verify(db.get(), wildcard.get(), "a.b.fenlo.test") & G_TLS_CERTIFICATE_BAD_IDENTITY, 0);
  // An untrusted chain is refused as such, not by the policy.
  auto rogue = file_database(pki("rogue-ca.pem"));
  auto by_rogue = makeTrustDatabase(rogue.get());
  auto weak = certificate(pki("rsa1024.pem"));
  EXPECT_NE(verify(by_rogue.get(), weak.get(), "localhost") & G_TLS_CERTIFICATE_UNKNOWN_CA, 0);
  // This certificate has the 1024-bit key refused above, yet no reason is recorded, because the
  // chain already failed for its unknown CA.
  EXPECT_EQ(trustPolicyRefusal(by_rogue.get()), "");
}

TEST(TlsPolicy, TlsOneTwoOrNewer) {
  EXPECT_FALSE(token::protocol_refusal(G_TLS_PROTOCOL_VERSION_TLS_1_2));
  EXPECT_FALSE(token::protocol_refusal(G_TLS_PROTOCOL_VERSION_TLS_1_3));
  // The version cannot be judged by a plain "at least" on the enum: GLib numbers DTLS 1.2 as 202
  // and TLS 1.2 as 4, so DTLS would pass. An unknown version is refused as well.
  for (auto v : {G_TLS_PROTOCOL_VERSION_SSL_3_0, G_TLS_PROTOCOL_VERSION_TLS_1_0,
                 G_TLS_PROTOCOL_VERSION_TLS_1_1, G_TLS_PROTOCOL_VERSION_UNKNOWN,
                 G_TLS_PROTOCOL_VERSION_DTLS_1_2}) {
    EXPECT_TRUE(token::protocol_refusal(v)) << v;
  }
  EXPECT_EQ(token::protocol_refusal(G_TLS_PROTOCOL_VERSION_TLS_1_1),
            "the server speaks TLS 1.1 (TLS 1.2 or newer is required)");
}

// Finding an issuer is a separate operation of a database from verifying a chain, so the combined
// database has to pass it on to the extra CA as well.
TEST(TrustDatabase, IssuerLookupsReachTheExtraCa) {
  auto extra = file_database(pki("ca.pem"));
  auto server = certificate(pki("server.pem"));
  auto ca = certificate(pki("ca.pem"));
  auto with_extra = makeTrustDatabase(extra.get());
  GError* error = nullptr;
  auto issuer = adopt(g_tls_database_lookup_certificate_issuer(
      with_extra.get(), server.get(), nullptr, G_TLS_DATABASE_LOOKUP_NONE, nullptr, &error));
  GErrorPtr owned(error);
  ASSERT_TRUE(issuer);
  // The issuer found is a different object from the one loaded from the file, so the certificates
  // are compared by content and not by pointer.
  EXPECT_TRUE(g_tls_certificate_is_same(issuer.get(), ca.get()));
}

}  // namespace
}  // namespace fenlo
