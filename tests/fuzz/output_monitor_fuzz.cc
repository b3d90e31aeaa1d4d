// SPDX-License-Identifier: MIT
// The engine's console output, one read at a time: a read naming the server
// node always means connected, and every change carries a known status.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/quorl_config.h"
#include "engine/output_monitor.h"
#include "fenlo/texts.h"
#include "fuzz_check.h"

using fenlo::fuzz::check;
namespace text = fenlo::engine_text;

// Takes the fuzz input as one console read, searches it separately for four marker texts and
// checks that stdoutChange ranks them in the order of the branches: server node, missing device,
// address failure, tap created. The stderr reading gets no text, only a platform, so its check is
// the same for every input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view chunk(reinterpret_cast<const char*>(data), size);
  const fenlo::MonitorChange c = fenlo::stdoutChange(chunk);
  const bool node = chunk.find(text::kServerNode) != std::string_view::npos;
  const bool tap = chunk.find(text::kTapCreated) != std::string_view::npos;
  const bool noTap = chunk.find(text::kNoTapDevice) != std::string_view::npos;
  const bool setAddress = chunk.find(text::kSetAddress) != std::string_view::npos;

  if (node) {
    check(c.status == fenlo::status::kConnected && !c.errorMessage, "server node not connected");
  } else if (noTap) {
    check(c.status == fenlo::status::kDisconnected && c.errorMessage == fenlo::texts::kNoTapMessage,
          "missing tap device not reported");
  } else if (setAddress && !tap) {
    // The address text decides only without the tap text: a read holding both goes on to the next
    // branch and must be connecting.
    check(c.status == fenlo::status::kDisconnected &&
              c.errorMessage == fenlo::texts::kSetAddressMessage,
          "address failure not reported");
  } else if (tap) {
    // The message has to be present and empty here; an absent one is right only in the last
    // branch.
    check(c.status == fenlo::status::kConnecting && c.errorMessage == "",
          "tap device not connecting");
  } else {
    check(!c.status && !c.errorMessage, "a change from an unknown read");
  }

  for (auto platform : {fenlo::Platform::Linux, fenlo::Platform::Windows}) {
    const fenlo::MonitorChange e = fenlo::stderrChange(platform);
    check(e.status == fenlo::status::kDisconnected && e.errorMessage && !e.errorMessage->empty(),
          "stderr does not disconnect");
  }
  return 0;
}
