// SPDX-License-Identifier: MIT
#include "engine/stop_sender.h"

#include <gio/gio.h>

#include <utility>

#include "core/log.h"
#include "fenlo/raii/gobject_ptr.h"

namespace fenlo {

namespace {
// Closes the socket when the send is over, whatever its outcome.
struct ClosingSocket {
  explicit ClosingSocket(GObjectPtr<GSocket> s) : socket(std::move(s)) {}
  ~ClosingSocket() {
    if (socket) g_socket_close(socket.get(), nullptr);
  }
  // One socket, closed once.
  ClosingSocket(const ClosingSocket&) = delete;
  ClosingSocket& operator=(const ClosingSocket&) = delete;
  ClosingSocket(ClosingSocket&&) = delete;
  ClosingSocket& operator=(ClosingSocket&&) = delete;
  GObjectPtr<GSocket> socket;
};
}  // namespace

bool sendStop(const std::string& host, unsigned port, const std::function<void()>& beforeBind) {
  ClosingSocket s(adopt(
      g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, nullptr)));
  if (beforeBind) beforeBind();
  if (!s.socket) return false;
  g_socket_set_blocking(s.socket.get(), FALSE);

  auto any = adopt(g_inet_address_new_any(G_SOCKET_FAMILY_IPV4));
  auto local = adopt(g_inet_socket_address_new(any.get(), 0));
  if (!g_socket_bind(s.socket.get(), local.get(), FALSE, nullptr)) return false;

  auto address = adopt(g_inet_address_new_from_string(host.c_str()));
  if (!address) return false;
  auto destination = adopt(g_inet_socket_address_new(address.get(), static_cast<guint16>(port)));
  // The bound socket is writable: the one event it reports before it goes.
  if (g_socket_condition_check(s.socket.get(), G_IO_OUT) & G_IO_OUT)
    // fixed: the product's log line; log readers match it
    log_line("socket closed write");
  const gssize sent = g_socket_send_to(s.socket.get(), destination.get(), kStopPayload,
                                       sizeof(kStopPayload) - 1, nullptr, nullptr);
  return sent == static_cast<gssize>(sizeof(kStopPayload) - 1);
}

}  // namespace fenlo
