// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <span>
#include <string>

namespace fenlo::launcher {

// The arguments the launcher answers itself, before the application registers
// or opens a display: --help and --version. The first of them on the command
// line decides; the text to print is returned. Every other argument, and any
// command line without them, goes to the client (std::nullopt).
std::optional<std::string> local_answer(std::span<const char* const> arguments);

// What --version and --help print.
std::string version_text();
std::string help_text();

}  // namespace fenlo::launcher
