// VisibleContextSummary: one window that was visible in a capture tick, reduced to what the live
// view and block metadata keep of it (source type, application, domain, title, screen, frontmost
// flag, surface kind and resolved context), with its two JSON forms: the value form stored under
// the metadata member "visibleContexts" (members sorted) and the compact text form of the reply
// writers (declared member order, the context in its text form).
// Thread-safety: plain values owning their texts and context; the functions are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "metadata/resolved_context.h"

namespace vesperly {

struct VisibleContextSummary {
  std::string source_type;
  std::optional<std::string> app_name;
  std::optional<std::string> domain;
  std::optional<std::string> title;
  int32_t screen_index = 0;
  std::optional<std::string> screen_name;
  bool is_frontmost_window = false;
  std::optional<std::string> surface_kind;
  std::optional<ResolvedContext> resolved_context;

  bool operator==(const VisibleContextSummary&) const = default;
};

// The nine members, absent ones as null, the context in its value form.
nlohmann::json visible_context_summary_to_json(const VisibleContextSummary& summary);

// A list of summaries in the value form above, in their order.
nlohmann::json visible_contexts_to_json(const std::vector<VisibleContextSummary>& summaries);

// Appends the text form of a list to `out`: an array of objects with the nine members in
// declared order, absent ones as null.
void write_visible_contexts(const std::vector<VisibleContextSummary>& summaries, std::string& out);

}  // namespace vesperly
