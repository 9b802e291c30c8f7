#include "testing/parsed_json.h"

#include <nlohmann/json.hpp>

namespace vesperly::test {

nlohmann::json parsed_json(const std::string& text) { return nlohmann::json::parse(text); }

}  // namespace vesperly::test
