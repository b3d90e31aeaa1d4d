// Plain log lines on standard output, flushed at once.
#pragma once

#include <string_view>

namespace fenlo {

void log_line(std::string_view line);

// Anything shown in place of a secret in a log line.
inline constexpr std::string_view kRedacted = "<redacted>";

}  // namespace fenlo
