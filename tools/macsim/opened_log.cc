#include "opened_log.h"

#include <nlohmann/json.hpp>

#include "state.h"

namespace vesperly::macsim {

Status record_opened(const std::filesystem::path& home, const std::string& kind,
                     const std::string& target) {
  nlohmann::ordered_json line;
  line["kind"] = kind;
  line["target"] = target;
  return append_line(home / "opened.log", dump_json(line), 0644);
}

}  // namespace vesperly::macsim
