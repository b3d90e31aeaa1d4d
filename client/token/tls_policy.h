// SPDX-License-Identifier: MIT
// What the token request asks of a TLS connection beyond a trusted chain for
// the right name, as the usual HTTPS clients do: TLS 1.2 or newer; a leaf (and
// any intermediate) with an extendedKeyUsage allows serverAuth; RSA, DSA and DH
// keys of at least 2048 bits and elliptic-curve keys of at least 256 bits in the
// whole chain, its trust anchor included. Certificates are read with GnuTLS,
// the library that made the connection.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

namespace fenlo::token {

inline constexpr unsigned kMinRsaBits = 2048;  // RSA, DSA and DH keys
inline constexpr unsigned kMinEcBits = 256;    // ECDSA, EdDSA and GOST keys

// Why the negotiated protocol version is refused; nothing when it is fine.
std::optional<std::string> protocol_refusal(GTlsProtocolVersion version);

// Why `chain` (leaf first, linked through its issuers) with the trust anchor
// `anchor` (may be null, or already the chain's last) is refused as a server's
// chain; nothing when it is fine.
std::optional<std::string> server_chain_refusal(GTlsCertificate* chain, GTlsCertificate* anchor);

}  // namespace fenlo::token
