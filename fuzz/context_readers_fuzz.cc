// Fuzz target: the readers of stored block metadata (what an older or damaged database holds):
// the raw snapshot ("rawContext") and the resolved and visible contexts. Any JSON may arrive; a
// reader either gives its record or an error, and a record read back writes out again.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "context/raw_app_snapshot.h"
#include "metadata/metadata_lookups.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return 0;
  if (auto snapshot = vesperly::read_raw_app_snapshot(value); snapshot.ok()) {
    (void)vesperly::raw_app_snapshot_to_json(*snapshot).dump();
  }
  (void)vesperly::read_accessibility_snapshot(value);
  (void)vesperly::read_focused_element_snapshot(value);
  (void)vesperly::read_visible_context_summary(value);
  (void)vesperly::lookup_surface_kind(&value);
  (void)vesperly::lookup_resolution_meta(&value);
  (void)vesperly::lookup_resolved_context(&value);
  (void)vesperly::lookup_visible_contexts(&value);
  return 0;
}
