// The interaction evidence a block's metadata carries, read from its member text. Library-internal:
// the row reader defers it through this reader, which alone compiles the JSON library.
// Thread-safety: a pure function; any thread.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/shared_value.h"

namespace vesperly {

// The evidence's value; nothing when the text is no canonical JSON text.
std::optional<Shared<nlohmann::json>> interaction_evidence_of(std::string_view text);

}  // namespace vesperly
