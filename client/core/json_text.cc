#include "core/json_text.h"

#include <stdexcept>

namespace fenlo {

Json decode_json(std::string_view text) {
  const Json::parser_callback_t limit_depth = [](int depth, Json::parse_event_t, Json&) {
    if (depth > kMaxJsonDepth) throw std::runtime_error("JSON nested too deeply");
    return true;
  };
  return Json::parse(text.begin(), text.end(), limit_depth);
}

}  // namespace fenlo
