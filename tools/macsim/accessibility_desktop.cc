#include "accessibility_desktop.h"

#include <nlohmann/json.hpp>

#include "session_desktop.h"
#include "desktop_document.h"
#include "state.h"

namespace vesperly::macsim {
namespace {

using nlohmann::json;

Status read_text(const json& object, const char* name, const std::string& where,
                 std::optional<std::string>& out) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return Ok();
  if (it->is_boolean()) {
    // AppleScript writes a boolean attribute as text in these words.
    out = it->get<bool>() ? "true" : "false";
    return Ok();
  }
  if (!it->is_string()) return Error{"desktop.json: " + where + name + " must be a string"};
  out = it->get<std::string>();
  return Ok();
}

Result<SimUiElement> read_element(const json& entry, const std::string& where) {
  if (!entry.is_object()) return Error{"desktop.json: " + where + " must be an object"};
  SimUiElement element;
  const std::string prefix = where + ".";
  VSP_RETURN_IF_ERROR(read_text(entry, "role", prefix, element.role));
  VSP_RETURN_IF_ERROR(read_text(entry, "selected", prefix, element.selected));
  VSP_RETURN_IF_ERROR(read_text(entry, "title", prefix, element.title));
  VSP_RETURN_IF_ERROR(read_text(entry, "name", prefix, element.name));
  VSP_RETURN_IF_ERROR(read_text(entry, "description", prefix, element.description));
  VSP_RETURN_IF_ERROR(read_text(entry, "value", prefix, element.value));
  VSP_RETURN_IF_ERROR(read_text(entry, "placeholder", prefix, element.placeholder));
  return element;
}

}  // namespace

Result<FrontAccessibility> load_front_accessibility(const std::filesystem::path& home) {
  VSP_ASSIGN_OR_RETURN(SessionDesktop desktop, load_session_desktop(home));
  FrontAccessibility front;
  const SimProcess* process = desktop.frontmost();
  if (process == nullptr) return front;
  front.has_front_process = true;
  for (const SimWindow& window : process->windows) {
    if (!window.minimized) front.has_front_window = true;
  }

  // The session reader has validated the file and kept the processes in file order, so the
  // front process's entry sits at the same index.
  VSP_ASSIGN_OR_RETURN(std::optional<json> document, read_desktop_document(home));
  const size_t index = static_cast<size_t>(process - desktop.processes.data());
  const json& entry = (*document)["processes"][index];
  const std::string where = "processes[" + std::to_string(index) + "].";
  if (auto it = entry.find("focusedElement"); it != entry.end() && !it->is_null()) {
    VSP_ASSIGN_OR_RETURN(SimUiElement focused, read_element(*it, where + "focusedElement"));
    front.focused = std::move(focused);
  }
  if (auto it = entry.find("windowItems"); it != entry.end() && !it->is_null()) {
    if (!it->is_array()) return Error{"desktop.json: " + where + "windowItems must be an array"};
    for (size_t i = 0; i < it->size(); ++i) {
      VSP_ASSIGN_OR_RETURN(SimUiElement item, read_element((*it)[i], where + "windowItems[" +
                                                                         std::to_string(i) + "]"));
      front.window_items.push_back(std::move(item));
    }
  }
  return front;
}

}  // namespace vesperly::macsim
