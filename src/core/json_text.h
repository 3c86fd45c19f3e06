#pragma once
// JSON answers. Generic values (nlohmann::json) come out with sorted object keys; typed records
// are built as nlohmann::ordered_json so their fields keep declared order.

#include <string>

#include <nlohmann/json.hpp>

namespace tavrino {

// Never throws: text that is not valid UTF-8 is written with replacement characters.
inline std::string to_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
inline std::string to_json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
inline std::string json_null_text() { return "null"; }
inline std::string json_string_text(const std::string& text) { return to_json_text(nlohmann::json(text)); }

}  // namespace tavrino
