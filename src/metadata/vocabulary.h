// The resolver's fixed vocabulary: capture depth, runtime family and web engine of an application,
// surface and activity kinds, and the strategy behind a claim. Each enumeration has one function
// to its stored text and one back; stored JSON records read them with the strict readers below,
// the capture-level setting with the lenient `parse_capture_level`.
// Thread-safety: pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace vesperly {

enum class CaptureLevel : uint8_t {
  kAppOnly = 0,
  kDomainOnly = 1,
  kDomainAndTitle = 2,
  kWorkspaceContext = 3,
  kDeepContext = 4,
};

enum class AppFamily : uint8_t {
  kChromium = 0,
  kWebkit = 1,
  kGecko = 2,
  kElectron = 3,
  kNative = 4,
  kUnknown = 5,
};

enum class BrowserEngine : uint8_t {
  kChromium = 0,
  kWebkit = 1,
  kGecko = 2,
};

enum class SurfaceKind : uint8_t {
  kEditor = 0,
  kCanvas = 1,
  kDocument = 2,
  kTracker = 3,
  kTerminal = 4,
  kBrowser = 5,
  kTable = 6,
  kChat = 7,
  kMedia = 8,
  kUnknown = 9,
};

enum class ActivityKind : uint8_t {
  kEditing = 0,
  kCoding = 1,
  kDesigning = 2,
  kListening = 3,
  kViewing = 4,
  kDebugging = 5,
  kReviewing = 6,
  kBrowsing = 7,
  kPresenting = 8,
  kPlanning = 9,
  kUnknown = 10,
};

enum class ResolutionStrategy : uint8_t {
  kTitleParser = 0,
  kBreadcrumbParser = 1,
  kSidebarSelection = 2,
  kTabStrip = 3,
  kFocusedElement = 4,
  kUrlParser = 5,
  kDocumentPath = 6,
  kAccessibilityLabels = 7,
  kSurfaceClassifier = 8,
  kActivityClassifier = 9,
  kAppEnricher = 10,
};

// The stored text of each variant.
std::string_view capture_level_name(CaptureLevel level);
std::string_view app_family_name(AppFamily family);
std::string_view browser_engine_name(BrowserEngine engine);
std::string_view surface_kind_name(SurfaceKind kind);
std::string_view activity_kind_name(ActivityKind kind);
std::string_view strategy_name(ResolutionStrategy strategy);

// The variant whose text is exactly `text` (case-sensitive, untrimmed), or nothing.
std::optional<CaptureLevel> capture_level_from_name(std::string_view text);
std::optional<AppFamily> app_family_from_name(std::string_view text);
std::optional<BrowserEngine> browser_engine_from_name(std::string_view text);
std::optional<SurfaceKind> surface_kind_from_name(std::string_view text);
std::optional<ActivityKind> activity_kind_from_name(std::string_view text);
std::optional<ResolutionStrategy> strategy_from_name(std::string_view text);

// The lenient reading of the capture-level setting and of segments' stored level texts: the four
// deeper names and "full" (an older name of deep_context) read as listed; every other text,
// "domain_only" itself included, reads as domain_only.
CaptureLevel parse_capture_level(std::string_view text);
// The canonical name of `parse_capture_level(text)`.
std::string_view capture_level_name(std::string_view text);

// Strict reading inside stored records: a JSON string naming a variant, or an object with exactly
// one member naming a variant whose value is null. Anything else fails; there is no alias and no
// fallback. The optional form also reads a null value (or a missing member, passed as nullptr) as
// absent.
template <typename Enum>
Result<Enum> read_enum(const nlohmann::json& value);
template <typename Enum>
Result<std::optional<Enum>> read_optional_enum(const nlohmann::json* value);

// A JSON array of strategy texts, each read strictly, in array order; one bad element fails all.
Result<std::vector<ResolutionStrategy>> read_strategy_list(const nlohmann::json& value);

}  // namespace vesperly
