// SPDX-License-Identifier: MIT
// The operating system the client runs on, as a value, so the per-platform
// branches are plain logic that runs (and is tested) anywhere.
#pragma once

namespace fenlo {

enum class Platform { Linux, MacOS, Windows, Other };

#if defined(_WIN32)
inline constexpr Platform kCurrentPlatform = Platform::Windows;
#elif defined(__APPLE__)
inline constexpr Platform kCurrentPlatform = Platform::MacOS;
#elif defined(__linux__)
inline constexpr Platform kCurrentPlatform = Platform::Linux;
#else
inline constexpr Platform kCurrentPlatform = Platform::Other;
#endif

}  // namespace fenlo
