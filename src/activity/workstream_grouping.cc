// The pure half of the local workstreams: which workstream a block belongs to (its key), what
// kind of work that is and what it is called, and a range's blocks grouped by it. The listing
// and the link rows, which take the store, are local_workstreams.cc.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "activity/activity_block.h"
#include "activity/local_workstreams.h"
#include "activity/saturating_math.h"
#include "base/canonical_json.h"
#include "base/clock.h"
#include "base/stable_hash.h"
#include "base/unicode_lower.h"
#include "base/utf8.h"
#include "metadata/block_metadata.h"

namespace vesperly {
namespace {

constexpr std::string_view kMiddleDotSeparator = " \u00b7 ";

// A metadata member the resolver wrote: a text that holds more than white space, trimmed.
// The metadata's top-level members, found by one scan of its text: a key or a label asks for
// several members of each block, and parsing the whole value for each was most of the time of a
// summary over a day of blocks. A text not in the stored form is decoded once instead.
class MetadataMembers {
 public:
  explicit MetadataMembers(const ActivityBlock& block)
      : MetadataMembers(block.metadata_json ? std::optional<std::string_view>(*block.metadata_json)
                                            : std::nullopt) {}
  // A text that is no JSON holds no members, as a block read from it holds no metadata. With
  // `scratch`, the members are found into it rather than into a list of this reading's own, so
  // a labeller of many rows fills one list again and again.
  explicit MetadataMembers(std::optional<std::string_view> text, CanonicalMemo* memo = nullptr,
                           CheckedTexts* checked = nullptr,
                           std::vector<JsonMemberSpan>* scratch = nullptr) {
    std::vector<JsonMemberSpan>* found = scratch ? scratch : &own_members_;
    members_ = found;
    if (!text) return;
    canonical_ =
        checked ? checked->check(*text, found, memo) : is_canonical_json(*text, found, memo);
    if (canonical_) return;
    if (Result<BlockMetadata> decoded = decode_block_metadata(*text); decoded.ok()) {
      decoded_ = std::move(decoded).value();
    }
  }
  // The members of a text already found in the stored form.
  explicit MetadataMembers(const std::vector<JsonMemberSpan>& stored)
      : canonical_(true), members_(&stored) {}
  MetadataMembers(const MetadataMembers&) = delete;
  MetadataMembers& operator=(const MetadataMembers&) = delete;

  // The string member `name` of an object, as block_metadata_text reads it.
  std::optional<std::string> text(std::string_view name) const {
    if (canonical_) {
      const auto span = find_member_span(*members_, name);
      return span ? canonical_string_value(*span) : std::nullopt;
    }
    if (!decoded_) return std::nullopt;
    return block_metadata_text(*decoded_, name);
  }

 private:
  bool canonical_ = false;
  std::vector<JsonMemberSpan> own_members_;
  const std::vector<JsonMemberSpan>* members_ = nullptr;
  std::optional<BlockMetadata> decoded_;
};

std::optional<std::string> metadata_text(const MetadataMembers& metadata, const char* name) {
  const std::optional<std::string> member = metadata.text(name);
  if (!member) return std::nullopt;
  std::string_view trimmed = trim_unicode_white_space(*member);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string lower(const std::optional<std::string>& text) {
  return text ? unicode_lower(*text) : std::string();
}

template <typename... Rest>
std::optional<std::string> first_of(std::optional<std::string> first, Rest&&... rest) {
  if (first) return first;
  if constexpr (sizeof...(rest) > 0) {
    return first_of(std::forward<Rest>(rest)...);
  } else {
    return std::nullopt;
  }
}

bool is_channel_detail(const std::optional<std::string>& detail_type) {
  return detail_type && (*detail_type == "conversation" || *detail_type == "channel");
}

std::optional<std::string> meeting_title_text(const ActivityBlock& block,
                                              const MetadataMembers& m) {
  return first_of(metadata_text(m, "contextTitle"), block.title);
}

}  // namespace

std::string_view workstream_kind_name(WorkstreamKind kind) {
  switch (kind) {
    case WorkstreamKind::kMeetingSeries:
      return "meeting_series";
    case WorkstreamKind::kChannelStream:
      return "channel_stream";
    case WorkstreamKind::kWorkspace:
      return "workspace";
    case WorkstreamKind::kWorkstream:
      return "workstream";
    case WorkstreamKind::kDomainStream:
      return "domain_stream";
  }
  return "workstream";
}

std::optional<WorkstreamKind> parse_workstream_kind(std::string_view text) {
  for (WorkstreamKind kind :
       {WorkstreamKind::kMeetingSeries, WorkstreamKind::kChannelStream, WorkstreamKind::kWorkspace,
        WorkstreamKind::kWorkstream, WorkstreamKind::kDomainStream}) {
    if (workstream_kind_name(kind) == text) return kind;
  }
  return std::nullopt;
}

namespace {

WorkstreamKind kind_of(const ActivityBlock& block, const MetadataMembers& m) {
  if (block.source_type == "meeting") return WorkstreamKind::kMeetingSeries;
  if (is_channel_detail(metadata_text(m, "detailType"))) return WorkstreamKind::kChannelStream;
  if (metadata_text(m, "identityAnchorKey")) return WorkstreamKind::kWorkstream;
  if (metadata_text(m, "appWorkspace") || metadata_text(m, "workspaceHint")) {
    return WorkstreamKind::kWorkspace;
  }
  if (block.domain) return WorkstreamKind::kDomainStream;
  return WorkstreamKind::kWorkstream;
}

std::string label_of(const ActivityBlock& block, const MetadataMembers& m) {
  const std::string app = block.app_name.value_or("");
  switch (kind_of(block, m)) {
    case WorkstreamKind::kWorkspace:
      return first_of(metadata_text(m, "identityAnchorName"),
                      metadata_text(m, "appWorkspace"), metadata_text(m, "contextTitle"),
                      metadata_text(m, "workspaceHint"))
          .value_or(app);
    case WorkstreamKind::kChannelStream:
      return fmt::format(
          "{}{}{}", metadata_text(m, "activeDetail").value_or(""), kMiddleDotSeparator,
          first_of(metadata_text(m, "appWorkspace"), metadata_text(m, "workspaceHint"))
              .value_or(app));
    case WorkstreamKind::kMeetingSeries:
      return first_of(metadata_text(m, "contextTitle"), block.title)
          .value_or(fmt::format("{} meeting", app));
    case WorkstreamKind::kWorkstream:
    case WorkstreamKind::kDomainStream:
      break;
  }
  return first_of(metadata_text(m, "identityAnchorName"), metadata_text(m, "contextTitle"),
                  metadata_text(m, "workspaceHint"), block.title, block.domain, block.app_name)
      .value_or("Recent work");
}

std::string key_of(const ActivityBlock& block, const MetadataMembers& m) {
  const std::string app = lower(block.app_name);
  if (block.source_type == "browser")
    return fmt::format("browser::{}::{}", app, lower(block.domain));
  if (auto anchor = metadata_text(m, "identityAnchorKey")) {
    return fmt::format(
        "native::{}::{}",
        unicode_lower(metadata_text(m, "identityAnchorType").value_or("artifact")),
        unicode_lower(*anchor));
  }
  const std::optional<std::string> app_workspace = metadata_text(m, "appWorkspace");
  const std::optional<std::string> workspace_hint = metadata_text(m, "workspaceHint");
  if (is_channel_detail(metadata_text(m, "detailType"))) {
    if (auto detail = metadata_text(m, "activeDetail")) {
      return fmt::format("channel::{}::{}::{}", app, lower(first_of(app_workspace, workspace_hint)),
                         unicode_lower(*detail));
    }
  }
  if (block.source_type == "meeting") {
    return fmt::format("meeting::{}::{}::{}", app, lower(meeting_title_text(block, m)),
                       local_day_key(static_cast<uint64_t>(block.started_at_ms)));
  }
  if (app_workspace) return fmt::format("workspace::{}::{}", app, unicode_lower(*app_workspace));
  return fmt::format(
      "{}::{}::{}", workstream_kind_name(kind_of(block, m)), app,
      workspace_hint ? unicode_lower(*workspace_hint) : lower(meeting_title_text(block, m)));
}

}  // namespace

WorkstreamKind workstream_kind(const ActivityBlock& block) {
  return kind_of(block, MetadataMembers(block));
}

std::string workstream_label(const ActivityBlock& block) {
  return label_of(block, MetadataMembers(block));
}

std::string WorkstreamLabels::label(const ActivityBlock& block,
                                    std::optional<MetadataTextView> metadata) {
  if (metadata && metadata->stored_members) {
    return label_of(block, MetadataMembers(*metadata->stored_members));
  }
  std::optional<std::string_view> text;
  if (metadata) text = metadata->text;
  return label_of(block, MetadataMembers(text, &memo_, checked_, &members_));
}

std::string workstream_key(const ActivityBlock& block) {
  return key_of(block, MetadataMembers(block));
}

std::vector<LocalWorkstream> build_local_workstreams(
    const std::vector<ActivityBlock>& blocks, const std::map<std::string, WorkstreamLink>& links) {
  // Ordered by the key's bytes, which is the order equal totals keep after the sort below.
  std::map<std::string, std::vector<const ActivityBlock*>> groups;
  for (const ActivityBlock& block : blocks) groups[workstream_key(block)].push_back(&block);

  std::vector<LocalWorkstream> built;
  built.reserve(groups.size());
  for (const auto& [key, members] : groups) {
    const ActivityBlock& first = *members.front();
    const ActivityBlock& last = *members.back();
    LocalWorkstream ws;
    ws.id = "local-ws-" + stable_hash_hex(key);
    ws.key = key;
    const MetadataMembers metadata(first);
    ws.kind = std::string(workstream_kind_name(kind_of(first, metadata)));
    ws.source_type = first.source_type;
    ws.app_name = first.app_name;
    ws.domain = first.domain;
    ws.last_title = last.title;
    ws.context_title = metadata_text(metadata, "contextTitle");
    ws.active_detail = metadata_text(metadata, "activeDetail");
    ws.detail_type = metadata_text(metadata, "detailType");
    ws.workspace_hint =
        first_of(metadata_text(metadata, "appWorkspace"), metadata_text(metadata, "workspaceHint"));
    ws.first_seen_at = now_iso8601_utc(static_cast<uint64_t>(first.started_at_ms));
    ws.last_seen_at = now_iso8601_utc(static_cast<uint64_t>(last.ended_at_ms));
    ws.block_count = static_cast<int64_t>(members.size());
    for (const ActivityBlock* member : members) {
      ws.total_minutes = saturating_add(ws.total_minutes, member->duration_minutes);
    }
    auto link = links.find(key);
    if (link != links.end()) ws.linked_project_id = link->second.linked_project_id;
    if (link != links.end() && link->second.custom_name) {
      ws.name = *link->second.custom_name;
      ws.name_source = "manual";
    } else {
      ws.name = label_of(first, metadata);
    }
    built.push_back(std::move(ws));
  }
  // The positions are sorted, not the records: a sort of the records writes their moves out
  // many times over, in this one unit that most of its compile.
  std::vector<size_t> order(built.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return built[a].total_minutes > built[b].total_minutes;
  });
  std::vector<LocalWorkstream> out;
  out.reserve(built.size());
  for (size_t at : order) out.push_back(std::move(built[at]));
  return out;
}

}  // namespace vesperly
