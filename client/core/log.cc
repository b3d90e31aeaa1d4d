#include "core/log.h"

#include <cstdio>

namespace fenlo {

void log_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace fenlo
