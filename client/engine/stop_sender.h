// SPDX-License-Identifier: MIT
// The engine's stop command: the four bytes "stop" in one UDP datagram.
#pragma once

#include <functional>
#include <string>

namespace fenlo {

// fixed: the engine stops on this datagram
inline constexpr char kStopPayload[] = "stop";

// Opens a new UDP socket bound to 0.0.0.0 on any free port, sends "stop" once
// to host:port and releases the socket. `beforeBind` runs once the socket exists
// and before it is bound. Never blocks; returns whether the datagram went out.
bool sendStop(const std::string& host, unsigned port, const std::function<void()>& beforeBind = {});

}  // namespace fenlo
