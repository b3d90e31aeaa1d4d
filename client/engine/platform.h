// Which operating system the client is built for. Launch plans and the output
// monitor take it as a value, so every platform's behaviour is testable here.
#pragma once

namespace fenlo {

enum class Platform { Linux, MacOS, Windows };

constexpr Platform currentPlatform() {
#if defined(__APPLE__)
  return Platform::MacOS;
#elif defined(_WIN32)
  return Platform::Windows;
#else
  return Platform::Linux;
#endif
}

}  // namespace fenlo
