// Local workstreams: the blocks of a range (or of today) grouped by the piece of work they
// belong to (one document or repository, one site in one browser, one chat channel, one
// meeting on one day, one application workspace), each group named and classified, with the
// user's own names and project links from local_workstream_links. Only the link rows are
// stored; the groups are recomputed on every call and known across calls by their key.
// Thread-safety: the block functions are pure; ws_query holds db_read_lock from its first
// statement to its end, update_ws_link db_write_lock for its one statement.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activity/activity_block.h"
#include "activity/block_queries.h"
#include "base/canonical_json.h"
#include "base/clock.h"
#include "base/result.h"
#include "platform/app_handle.h"

namespace vesperly {

enum class WorkstreamKind {
  kMeetingSeries,
  kChannelStream,
  kWorkspace,
  kWorkstream,
  kDomainStream
};

// "meeting_series", "channel_stream", "workspace", "workstream", "domain_stream".
std::string_view workstream_kind_name(WorkstreamKind kind);
std::optional<WorkstreamKind> parse_workstream_kind(std::string_view text);

WorkstreamKind workstream_kind(const ActivityBlock& block);
// The display name of the block's workstream.
std::string workstream_label(const ActivityBlock& block);
// Labels many blocks in turn, each with its metadata text given apart (see BlockViewSink; the
// block's own text is not read), keeping between them what checking the texts has taught.
// Thread-safety: one thread at a time.
// With `checked` (the connection's), a text an earlier reading found in the stored form is not
// checked again.
class WorkstreamLabels {
 public:
  explicit WorkstreamLabels(CheckedTexts* checked = nullptr) : checked_(checked) {}
  std::string label(const ActivityBlock& block, std::optional<MetadataTextView> metadata);

 private:
  CheckedTexts* checked_;
  CanonicalMemo memo_ = CanonicalMemo::numbers_only();
  std::vector<JsonMemberSpan> members_;
};
// The text that puts blocks of one workstream together; lower-cased wherever it takes a text.
std::string workstream_key(const ActivityBlock& block);

struct LocalWorkstream {
  std::string id;  // "local-ws-" and the stable hash of the key
  std::string key;
  std::string name;
  std::optional<std::string> name_source;  // "manual" when the link's custom name gave the name
  std::string kind;
  std::string source_type;
  std::optional<std::string> app_name;
  std::optional<std::string> domain;
  std::optional<std::string> last_title;
  std::optional<std::string> context_title;
  std::optional<std::string> active_detail;
  std::optional<std::string> detail_type;
  std::optional<std::string> workspace_hint;
  std::string first_seen_at;
  std::string last_seen_at;
  int64_t block_count = 0;
  int64_t total_minutes = 0;
  std::optional<std::string> linked_project_id;
  // linkedProject is always written as null.
};

// One row of local_workstream_links as the listing uses it (the project name is stored only).
struct WorkstreamLink {
  std::optional<std::string> custom_name;
  std::optional<std::string> linked_project_id;
  std::optional<std::string> linked_project_name;
};

// Groups blocks read in ascending start order; the list comes largest total first, equal totals
// in ascending key order.
std::vector<LocalWorkstream> build_local_workstreams(
    const std::vector<ActivityBlock>& blocks, const std::map<std::string, WorkstreamLink>& links);

// The reply text: one array of objects with all nineteen members in declared order, absent
// values as null.
std::string serialize_local_workstreams(const std::vector<LocalWorkstream>& workstreams);

// The list command's body: the blocks of [start, end] (both inclusive) without excluded ones, or
// today's blocks with the live block when no range is given.
Result<std::vector<LocalWorkstream>> ws_query(const AppHandle& app,
                                              const std::optional<RangeArgs>& range,
                                              const Clock& clock = system_clock());
Result<std::vector<LocalWorkstream>> list_local_workstreams_blocking(
    const AppHandle& app, const std::optional<RangeArgs>& range,
    const Clock& clock = system_clock());

struct UpdateWorkstreamLinkInput {
  std::string key;
  std::optional<std::string> custom_name;
  std::optional<std::string> linked_project_id;
  std::optional<std::string> linked_project_name;
};

// Replaces the whole link row of the key (a member left out clears it); any key is accepted.
Result<bool> update_ws_link(const AppHandle& app, const UpdateWorkstreamLinkInput& input,
                            const Clock& clock = system_clock());

}  // namespace vesperly
