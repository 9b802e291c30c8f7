#include "rules/evidence_destination.h"

#include <vector>

#include "base/payload_fields.h"

namespace vesperly {
namespace {

std::optional<std::string> non_empty_text(const nlohmann::json& value, std::string_view key) {
  auto text = json_string_field(value, key);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::string domain_or_workspace(const std::string& name) {
  return (looks_like_domain(name) ? "domain:" : "workspace:") + name;
}

// "owner/repository" from the path after the site's host in a browser address.
std::optional<std::string> repository_of(std::string_view url) {
  const std::string marker = std::string(kCodeHostingHost) + "/";
  const size_t at = url.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(at + marker.size());
  std::vector<std::string_view> pieces;
  while (!rest.empty() && pieces.size() < 2) {
    const size_t slash = rest.find('/');
    std::string_view piece = rest.substr(0, slash);
    if (!piece.empty()) pieces.push_back(piece);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (pieces.size() < 2) return std::nullopt;
  return std::string(pieces[0]) + "/" + std::string(pieces[1]);
}

}  // namespace

bool looks_like_domain(std::string_view text) {
  return !text.empty() && text.find('.') != std::string_view::npos &&
         text.find('/') == std::string_view::npos && text.find(' ') == std::string_view::npos &&
         text.front() != '.';
}

std::optional<std::string> evidence_destination_key(const std::optional<nlohmann::json>& metadata,
                                                    const std::optional<std::string>& domain) {
  if (metadata) {
    if (auto project = non_empty_text(*metadata, "effectiveProjectId")) return project;
    if (auto hint = non_empty_text(*metadata, "workspaceHint")) return domain_or_workspace(*hint);
    if (auto cwd = non_empty_text(*metadata, "cwd")) {
      std::string_view last = *cwd;
      if (size_t slash = last.rfind('/'); slash != std::string_view::npos) {
        last.remove_prefix(slash + 1);
      }
      if (size_t backslash = last.rfind('\\'); backslash != std::string_view::npos) {
        last.remove_prefix(backslash + 1);
      }
      if (!last.empty()) return domain_or_workspace(std::string(last));
    }
  }

  if (!domain || domain->empty()) return std::nullopt;
  if (*domain == kCodeHostingHost && metadata) {
    if (auto url = json_string_field(*metadata, "browserUrl")) {
      if (auto repo = repository_of(*url)) return "repo:" + *repo;
    }
  }
  return "domain:" + *domain;
}

std::string evidence_context_key(const std::optional<std::string>& app_name,
                                 const std::optional<std::string>& domain) {
  return app_name.value_or("") + "|" + domain.value_or("");
}

}  // namespace vesperly
