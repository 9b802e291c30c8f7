#include "rules/evidence_destination.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "base/canonical_json.h"
#include "base/json_text.h"
#include "base/payload_fields.h"

namespace vesperly {
namespace {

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

namespace {

// The rules over one reader of the metadata's string members: `text_member(name)` is the string
// held at `name`, nothing when there is no metadata, no such member or no string there.
template <typename TextMember>
std::optional<std::string> destination_key(const TextMember& text_member,
                                           const std::optional<std::string>& domain) {
  auto non_empty = [&](std::string_view name) -> std::optional<std::string> {
    auto text = text_member(name);
    if (!text || text->empty()) return std::nullopt;
    return text;
  };
  if (auto project = non_empty("effectiveProjectId")) return project;
  if (auto hint = non_empty("workspaceHint")) return domain_or_workspace(*hint);
  if (auto cwd = non_empty("cwd")) {
    std::string_view last = *cwd;
    if (size_t slash = last.rfind('/'); slash != std::string_view::npos) {
      last.remove_prefix(slash + 1);
    }
    if (size_t backslash = last.rfind('\\'); backslash != std::string_view::npos) {
      last.remove_prefix(backslash + 1);
    }
    if (!last.empty()) return domain_or_workspace(std::string(last));
  }

  if (!domain || domain->empty()) return std::nullopt;
  if (*domain == kCodeHostingHost) {
    if (auto url = text_member("browserUrl")) {
      if (auto repo = repository_of(*url)) return "repo:" + *repo;
    }
  }
  return "domain:" + *domain;
}

}  // namespace

std::optional<std::string> evidence_destination_key(const std::optional<nlohmann::json>& metadata,
                                                    const std::optional<std::string>& domain) {
  if (metadata) return evidence_destination_key(*metadata, domain);
  return destination_key([](std::string_view) { return std::optional<std::string>(); }, domain);
}

std::optional<std::string> evidence_destination_key(const nlohmann::json& metadata,
                                                    const std::optional<std::string>& domain) {
  return destination_key(
      [&](std::string_view name) { return json_string_field(metadata, name); }, domain);
}

std::optional<std::string> evidence_destination_key_of_members(
    const std::function<std::optional<std::string>(std::string_view)>& text_member,
    const std::optional<std::string>& domain) {
  return destination_key(text_member, domain);
}

std::optional<std::string> evidence_destination_key_of_text(
    const std::optional<std::string>& metadata_json, const std::optional<std::string>& domain) {
  if (!metadata_json) return evidence_destination_key(std::nullopt, domain);
  std::vector<JsonMemberSpan> members;
  if (is_canonical_json(*metadata_json, &members)) {
    return destination_key(
        [&](std::string_view name) -> std::optional<std::string> {
          auto span = find_member_span(members, name);
          return span ? canonical_string_value(*span) : std::nullopt;
        },
        domain);
  }
  nlohmann::json parsed = parse_json_text(*metadata_json);
  if (parsed.is_discarded()) return evidence_destination_key(std::nullopt, domain);
  return evidence_destination_key(parsed, domain);
}

std::string evidence_context_key(const std::optional<std::string>& app_name,
                                 const std::optional<std::string>& domain) {
  return app_name.value_or("") + "|" + domain.value_or("");
}

}  // namespace vesperly
