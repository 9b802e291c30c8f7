#include "capture/core/exclusions.h"

#include "base/json_text.h"
#include "base/strings.h"
#include "rules/domains.h"
#include "store/settings.h"

namespace vesperly {
namespace {

char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ascii_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> parse_exclusion_list(std::string_view stored) {
  auto elements = read_json_text_array(stored);
  if (!elements) return {};
  std::vector<std::string> entries;
  for (std::optional<std::string>& element : *elements) {
    // A stray number among the names must not switch every exclusion off.
    if (element) entries.push_back(std::move(*element));
  }
  return entries;
}

std::vector<std::string> normalize_excluded_domains(const std::vector<std::string>& entries) {
  std::vector<std::string> kept;
  for (const auto& entry : entries) {
    if (kept.size() >= kMaxExcludedDomains) break;
    if (auto domain = domain_without_www(entry)) kept.push_back(std::move(*domain));
  }
  return kept;
}

Result<ExclusionLists> read_exclusion_lists(Connection& db) {
  VSP_ASSIGN_OR_RETURN(auto apps, get_setting_string(db, SettingKey::kExcludedApps));
  VSP_ASSIGN_OR_RETURN(auto domains, get_setting_string(db, SettingKey::kExcludedDomains));
  ExclusionLists lists;
  lists.apps = parse_exclusion_list(apps);
  lists.domains = normalize_excluded_domains(parse_exclusion_list(domains));
  return lists;
}

bool domain_matches_exclusion(std::optional<std::string_view> domain,
                              const std::vector<std::string>& excluded_domains) {
  // Nothing to match: spare normalising the domain of every block of a listing.
  if (!domain || excluded_domains.empty()) return false;
  auto normalized = domain_without_www(*domain);
  if (!normalized) return false;
  const std::string& d = *normalized;
  for (const auto& entry : excluded_domains) {
    if (d == entry) return true;
    if (d.size() > entry.size() && d.compare(d.size() - entry.size(), entry.size(), entry) == 0 &&
        d[d.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

bool app_matches_exclusion(std::optional<std::string_view> app_name,
                           const std::vector<std::string>& excluded_apps) {
  if (!app_name) return false;
  std::string_view name = trim_ascii_space(*app_name);
  if (name.empty()) return false;
  for (const auto& entry : excluded_apps) {
    if (equal_ascii_folded(name, trim_ascii_space(entry))) return true;
  }
  return false;
}

bool is_excluded(std::optional<std::string_view> app_name, std::optional<std::string_view> domain,
                 const ExclusionLists& lists) {
  return app_matches_exclusion(app_name, lists.apps) ||
         domain_matches_exclusion(domain, lists.domains);
}

}  // namespace vesperly
