#include "metadata/vocabulary.h"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

namespace vesperly {
namespace {

using nlohmann::json;

// Texts indexed by code; the code order is the stored order and must not change.
constexpr std::array<std::string_view, 5> kCaptureLevelTexts = {
    "app_only", "domain_only", "domain_and_title", "workspace_context", "deep_context"};
constexpr std::array<std::string_view, 6> kAppFamilyTexts = {"chromium", "webkit", "gecko",
                                                             "electron", "native", "unknown"};
constexpr std::array<std::string_view, 3> kBrowserEngineTexts = {"chromium", "webkit", "gecko"};
constexpr std::array<std::string_view, 10> kSurfaceKindTexts = {
    "editor",  "canvas", "document", "tracker", "terminal",
    "browser", "table",  "chat",     "media",   "unknown"};
constexpr std::array<std::string_view, 11> kActivityKindTexts = {
    "editing",   "coding",   "designing",  "listening", "viewing", "debugging",
    "reviewing", "browsing", "presenting", "planning",  "unknown"};
constexpr std::array<std::string_view, 11> kStrategyTexts = {
    "title_parser",       "breadcrumb_parser",   "sidebar_selection", "tab_strip",
    "focused_element",    "url_parser",          "document_path",     "accessibility_labels",
    "surface_classifier", "activity_classifier", "app_enricher"};

template <typename Enum>
struct Texts;
template <>
struct Texts<CaptureLevel> {
  static constexpr auto& kAll = kCaptureLevelTexts;
  static constexpr std::string_view kWhat = "CaptureLevel";
};
template <>
struct Texts<AppFamily> {
  static constexpr auto& kAll = kAppFamilyTexts;
  static constexpr std::string_view kWhat = "AppFamily";
};
template <>
struct Texts<BrowserEngine> {
  static constexpr auto& kAll = kBrowserEngineTexts;
  static constexpr std::string_view kWhat = "BrowserEngine";
};
template <>
struct Texts<SurfaceKind> {
  static constexpr auto& kAll = kSurfaceKindTexts;
  static constexpr std::string_view kWhat = "SurfaceKind";
};
template <>
struct Texts<ActivityKind> {
  static constexpr auto& kAll = kActivityKindTexts;
  static constexpr std::string_view kWhat = "ActivityKind";
};
template <>
struct Texts<ResolutionStrategy> {
  static constexpr auto& kAll = kStrategyTexts;
  static constexpr std::string_view kWhat = "ResolutionStrategy";
};

template <typename Enum>
std::string_view name_of(Enum value) {
  const auto& all = Texts<Enum>::kAll;
  const auto code = static_cast<size_t>(value);
  return code < all.size() ? all[code] : std::string_view();
}

template <typename Enum>
std::optional<Enum> from_name(std::string_view text) {
  const auto& all = Texts<Enum>::kAll;
  for (size_t code = 0; code < all.size(); ++code) {
    if (all[code] == text) return static_cast<Enum>(code);
  }
  return std::nullopt;
}

template <typename Enum>
Result<Enum> named(std::string_view text) {
  if (auto value = from_name<Enum>(text)) return *value;
  return Error{"unknown " + std::string(Texts<Enum>::kWhat) + " text: " + std::string(text)};
}

}  // namespace

std::string_view capture_level_name(CaptureLevel level) { return name_of(level); }
std::string_view app_family_name(AppFamily family) { return name_of(family); }
std::string_view browser_engine_name(BrowserEngine engine) { return name_of(engine); }
std::string_view surface_kind_name(SurfaceKind kind) { return name_of(kind); }
std::string_view activity_kind_name(ActivityKind kind) { return name_of(kind); }
std::string_view strategy_name(ResolutionStrategy strategy) { return name_of(strategy); }

std::optional<CaptureLevel> capture_level_from_name(std::string_view text) {
  return from_name<CaptureLevel>(text);
}
std::optional<AppFamily> app_family_from_name(std::string_view text) {
  return from_name<AppFamily>(text);
}
std::optional<BrowserEngine> browser_engine_from_name(std::string_view text) {
  return from_name<BrowserEngine>(text);
}
std::optional<SurfaceKind> surface_kind_from_name(std::string_view text) {
  return from_name<SurfaceKind>(text);
}
std::optional<ActivityKind> activity_kind_from_name(std::string_view text) {
  return from_name<ActivityKind>(text);
}
std::optional<ResolutionStrategy> strategy_from_name(std::string_view text) {
  return from_name<ResolutionStrategy>(text);
}

CaptureLevel parse_capture_level(std::string_view text) {
  if (text == "app_only") return CaptureLevel::kAppOnly;
  if (text == "domain_and_title") return CaptureLevel::kDomainAndTitle;
  if (text == "workspace_context") return CaptureLevel::kWorkspaceContext;
  if (text == "deep_context" || text == "full") return CaptureLevel::kDeepContext;
  return CaptureLevel::kDomainOnly;
}

std::string_view capture_level_name(std::string_view text) {
  return capture_level_name(parse_capture_level(text));
}

template <typename Enum>
Result<Enum> read_enum(const json& value) {
  if (value.is_string()) return named<Enum>(value.get_ref<const std::string&>());
  if (value.is_object()) {
    if (value.size() != 1) {
      return Error{std::string(Texts<Enum>::kWhat) + " object must have exactly one member"};
    }
    auto member = value.begin();
    if (!member->is_null()) {
      return Error{std::string(Texts<Enum>::kWhat) + " member must hold null"};
    }
    return named<Enum>(member.key());
  }
  return Error{std::string(Texts<Enum>::kWhat) + " must be a string"};
}

template <typename Enum>
Result<std::optional<Enum>> read_optional_enum(const json* value) {
  if (value == nullptr || value->is_null()) return std::optional<Enum>();
  VSP_ASSIGN_OR_RETURN(Enum read, read_enum<Enum>(*value));
  return std::optional<Enum>(read);
}

#define VSP_INSTANTIATE_ENUM_READERS(Enum)                  \
  template Result<Enum> read_enum<Enum>(const json& value); \
  template Result<std::optional<Enum>> read_optional_enum<Enum>(const json* value);
VSP_INSTANTIATE_ENUM_READERS(CaptureLevel)
VSP_INSTANTIATE_ENUM_READERS(AppFamily)
VSP_INSTANTIATE_ENUM_READERS(BrowserEngine)
VSP_INSTANTIATE_ENUM_READERS(SurfaceKind)
VSP_INSTANTIATE_ENUM_READERS(ActivityKind)
VSP_INSTANTIATE_ENUM_READERS(ResolutionStrategy)
#undef VSP_INSTANTIATE_ENUM_READERS

Result<std::vector<ResolutionStrategy>> read_strategy_list(const json& value) {
  if (!value.is_array()) return Error{"strategies must be an array"};
  std::vector<ResolutionStrategy> strategies;
  strategies.reserve(value.size());
  for (const json& element : value) {
    VSP_ASSIGN_OR_RETURN(ResolutionStrategy strategy, read_enum<ResolutionStrategy>(element));
    strategies.push_back(strategy);
  }
  return strategies;
}

}  // namespace vesperly
