// SPDX-License-Identifier: MIT
// Certificate trust for the token request: the system store, plus optional
// extra trust anchors, with the system store read only when it is needed.
//
// GIO's TLS backend (glib-networking with GnuTLS) parses the whole system
// store twice for a process's first TLS connection when the connection uses
// the backend's own database: once to build that database and once more for
// the connection's GnuTLS credentials (and that second parse comes again with
// every new connection). A database of another type is only asked to verify
// the peer's chain, so the credentials stay empty and the store is parsed once,
// on the first verification that needs it.
#pragma once

#include <gio/gio.h>

#include <string>

#include "fenlo/raii/gobject_ptr.h"

namespace fenlo {

// A database that accepts a chain when `extra` (may be null) vouches for it,
// and otherwise when the system store does, with the same purpose, identity and
// flags in both cases. `extra` is asked first, so a chain it vouches for never
// opens the system store. Everything else it is asked (issuer lookups) goes to
// `extra` first, then to the system store. A server's chain that is trusted
// must also meet the TLS policy (token/tls_policy.h) with the anchor that
// vouched for it; one that does not is G_TLS_CERTIFICATE_INSECURE.
GObjectPtr<GTlsDatabase> makeTrustDatabase(GTlsDatabase* extra);

// Why `database` (made by makeTrustDatabase) last refused a trusted chain under
// the TLS policy; "" when it has not.
std::string trustPolicyRefusal(GTlsDatabase* database);

// Process-wide: makes GIO's default TLS database a makeTrustDatabase(nullptr),
// the same trust as the backend's own default, read on first use. Every new
// TLS connection consults the default once before its session's database is
// set on it; with the backend's own default that alone parses the system store.
// The token request calls it before it makes its session (requestToken), so
// the backend is loaded at the first request and not at start-up. Only the
// first call changes anything.
void installLazySystemTrust();

// The TLS backend's own system-store database (not the process default, which
// installLazySystemTrust replaces); null when the backend has none. Created on
// first call, kept for the life of the process.
GTlsDatabase* systemTrustStore();

}  // namespace fenlo
