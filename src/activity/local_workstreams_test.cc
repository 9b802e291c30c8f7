// The workstream a block belongs to (its kind, label and key, whatever form its metadata takes),
// the grouping of blocks into workstreams and the reply's text.
#include "activity/local_workstreams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/stable_hash.h"
#include "testing/local_workstreams_test_support.h"

namespace vesperly {
namespace {

using ::testing::ElementsAre;
using test::keys_of;
using test::kWorkstreamDay;
using test::kWorkstreamMinute;
using test::kWorkstreamT0;

struct BlockSpec {
  std::string source_type = "app";
  std::optional<std::string> app_name;
  std::optional<std::string> domain;
  std::optional<std::string> title;
  nlohmann::json metadata;  // null: no metadata
  int64_t started_at_ms = kWorkstreamT0;
  int64_t duration_minutes = 5;
};

ActivityBlock make_block(const BlockSpec& spec) {
  ActivityBlock b;
  b.local_block_id = "b" + std::to_string(spec.started_at_ms);
  b.started_at_ms = spec.started_at_ms;
  b.ended_at_ms = spec.started_at_ms + spec.duration_minutes * kWorkstreamMinute;
  b.duration_minutes = spec.duration_minutes;
  b.source_type = spec.source_type;
  b.app_name = spec.app_name;
  b.domain = spec.domain;
  b.title = spec.title;
  b.capture_level = "deep_context";
  if (!spec.metadata.is_null()) set_block_metadata(b, spec.metadata);
  return b;
}

std::string meeting_day() { return local_day_key(static_cast<uint64_t>(kWorkstreamT0)); }

struct KindCase {
  std::string name;
  BlockSpec block;
  std::string kind;
  std::string label;
  std::string key;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class WorkstreamOfBlockTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(WorkstreamOfBlockTest, kind_label_and_key) {
  const auto& c = GetParam();
  const ActivityBlock block = make_block(c.block);
  EXPECT_EQ(workstream_kind_name(workstream_kind(block)), c.kind);
  EXPECT_EQ(workstream_label(block), c.label);
  EXPECT_EQ(workstream_key(block), c.key);
}

// Blocks made by hand or by an older writer may hold their metadata in another form (spaces,
// members unsorted): the members are the same, so are the kind, label and key.
TEST_P(WorkstreamOfBlockTest, metadata_in_another_form_gives_the_same_kind_label_and_key) {
  const auto& c = GetParam();
  if (c.block.metadata.is_null()) GTEST_SKIP() << "no metadata";
  ActivityBlock block = make_block(c.block);
  const std::string spaced = c.block.metadata.dump(1);
  // The members in descending order: no longer the stored form.
  std::vector<std::string> names;
  for (const auto& member : c.block.metadata.items()) names.push_back(member.key());
  nlohmann::ordered_json reversed = nlohmann::ordered_json::object();
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    reversed[*name] = nlohmann::ordered_json(c.block.metadata[*name]);
  }
  for (const std::string& text : {spaced, reversed.dump()}) {
    SCOPED_TRACE(text);
    block.metadata_json = text;
    EXPECT_EQ(workstream_kind_name(workstream_kind(block)), c.kind);
    EXPECT_EQ(workstream_label(block), c.label);
    EXPECT_EQ(workstream_key(block), c.key);
  }
}

using nlohmann::json;

const KindCase kWorkstreamOfBlockTestCases[] = {
    // The browser rule comes before the identity anchor.
    KindCase{"browser_with_anchor",
             {"browser", "Google Chrome", "GitHub.com", "Pull request",
              json{{"identityAnchorKey", "repo:acme/app"}}},
             "workstream",
             "Pull request",
             "browser::google chrome::github.com"},
    KindCase{"browser_without_domain",
             {"browser", "Safari", std::nullopt, std::nullopt, json()},
             "workstream",
             "Safari",
             "browser::safari::"},
    KindCase{"anchor_without_type",
             {"app", "Code", std::nullopt, "main.cc",
              json{{"identityAnchorKey", "Repo/App"}, {"identityAnchorName", "App"}}},
             "workstream",
             "App",
             "native::artifact::repo/app"},
    KindCase{"anchor_with_type",
             {"app", "Code", std::nullopt, "main.cc",
              json{{"identityAnchorKey", "K"}, {"identityAnchorType", "Repository"}}},
             "workstream",
             "main.cc",
             "native::repository::k"},
    KindCase{"chat_channel",
             {"app", "Slack", std::nullopt, "Slack",
              json{{"detailType", "channel"},
                   {"activeDetail", "#General"},
                   {"appWorkspace", "Acme"}}},
             "channel_stream",
             "#General \u00b7 Acme",
             "channel::slack::acme::#general"},
    // Without an active detail the channel rule gives way to the last one.
    KindCase{"chat_channel_without_detail",
             {"app", "Slack", std::nullopt, "Slack",
              json{{"detailType", "channel"}, {"workspaceHint", "Acme HQ"}}},
             "channel_stream",
             " \u00b7 Acme HQ",
             "channel_stream::slack::acme hq"},
    KindCase{"chat_conversation_bare",
             {"app", "Slack", std::nullopt, "Bob", json{{"detailType", "conversation"}}},
             "channel_stream",
             " \u00b7 Slack",
             "channel_stream::slack::bob"},
    KindCase{"meeting",
             {"meeting", "zoom.us", std::nullopt, "Zoom Meeting",
              json{{"contextTitle", "Daily Standup"}}},
             "meeting_series",
             "Daily Standup",
             "meeting::zoom.us::daily standup::" + meeting_day()},
    KindCase{"meeting_without_title",
             {"meeting", "Zoom", std::nullopt, std::nullopt, json()},
             "meeting_series",
             "Zoom meeting",
             "meeting::zoom::::" + meeting_day()},
    KindCase{"meeting_with_empty_title",
             {"meeting", "Zoom", std::nullopt, "", json()},
             "meeting_series",
             "",
             "meeting::zoom::::" + meeting_day()},
    KindCase{"app_workspace",
             {"app", "Xcode", std::nullopt, "AppDelegate.swift",
              json{{"appWorkspace", "MyApp"}, {"contextTitle", "Project"}}},
             "workspace",
             "MyApp",
             "workspace::xcode::myapp"},
    // A workspace hint alone lands in the same workstream as the app workspace above.
    KindCase{"workspace_hint",
             {"app", "Xcode", std::nullopt, "x", json{{"workspaceHint", "MyApp"}}},
             "workspace",
             "MyApp",
             "workspace::xcode::myapp"},
    KindCase{"plain_app",
             {"app", "Preview", std::nullopt, "Report.PDF", json()},
             "workstream",
             "Report.PDF",
             "workstream::preview::report.pdf"},
    KindCase{"empty_domain_counts",
             {"app", std::nullopt, "", std::nullopt, json()},
             "domain_stream",
             "",
             "domain_stream::::"},
    KindCase{"nothing_known",
             {"app", std::nullopt, std::nullopt, std::nullopt, json()},
             "workstream",
             "Recent work",
             "workstream::::"},
    KindCase{"white_space_metadata_is_absent",
             {"app", "Notes", std::nullopt, "Todo",
              json{{"appWorkspace", "  "},
                   {"identityAnchorKey", "\t"},
                   {"contextTitle", "\u3000"},
                   {"detailType", " channel "}}},
             "channel_stream",
             " \u00b7 Notes",
             "channel_stream::notes::todo"},
    KindCase{"metadata_of_another_kind",
             {"app", "Notes", std::nullopt, "Todo", json{{"appWorkspace", 7}}},
             "workstream",
             "Todo",
             "workstream::notes::todo"},
    KindCase{"full_lower_case",
             {"app", "ÉDITEUR", std::nullopt, std::nullopt, json{{"appWorkspace", " ÇA "}}},
             "workspace",
             "ÇA",
             "workspace::éditeur::ça"},
};

INSTANTIATE_TEST_SUITE_P(
    Blocks, WorkstreamOfBlockTest, ::testing::ValuesIn(kWorkstreamOfBlockTestCases),
    [](const ::testing::TestParamInfo<KindCase>& info) { return info.param.name; });

TEST(BuildLocalWorkstreamsTest, browser_blocks_differing_in_case_form_one_group) {
  const auto first = make_block({"browser", "Google Chrome", "GitHub.com", "One", json(), kWorkstreamT0, 4});
  const auto second =
      make_block({"browser", "GOOGLE CHROME", "github.com", "Two", json(), kWorkstreamT0 + 10 * kWorkstreamMinute, 6});
  auto list = build_local_workstreams({first, second}, {});
  ASSERT_EQ(list.size(), 1u);
  const LocalWorkstream& ws = list[0];
  EXPECT_EQ(ws.key, "browser::google chrome::github.com");
  EXPECT_EQ(ws.id, "local-ws-" + stable_hash_hex(ws.key));
  EXPECT_EQ(ws.app_name, "Google Chrome");
  EXPECT_EQ(ws.domain, "GitHub.com");
  EXPECT_EQ(ws.last_title, "Two");
  EXPECT_EQ(ws.name, "One");
  EXPECT_EQ(ws.kind, "domain_stream");
  EXPECT_EQ(ws.block_count, 2);
  EXPECT_EQ(ws.total_minutes, 10);
  EXPECT_EQ(ws.first_seen_at, "2023-11-14T22:13:20.000Z");
  EXPECT_EQ(ws.last_seen_at, "2023-11-14T22:29:20.000Z");
  EXPECT_FALSE(ws.name_source);
  EXPECT_FALSE(ws.linked_project_id);
}

TEST(BuildLocalWorkstreamsTest, one_meeting_title_groups_per_local_day) {
  const json meta{{"contextTitle", "Weekly sync"}};
  auto list = build_local_workstreams(
      {make_block({"meeting", "Zoom", std::nullopt, "z", meta, kWorkstreamT0}),
       make_block({"meeting", "Zoom", std::nullopt, "z", meta, kWorkstreamT0 + 30 * kWorkstreamMinute}),
       make_block({"meeting", "Zoom", std::nullopt, "z", meta, kWorkstreamT0 + 2 * kWorkstreamDay})},
      {});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].block_count, 2);
  EXPECT_EQ(list[1].block_count, 1);
}

TEST(BuildLocalWorkstreamsTest, largest_total_first_equal_totals_in_key_order) {
  auto list = build_local_workstreams(
      {make_block({"app", "Zed", std::nullopt, "z", json(), kWorkstreamT0, 5}),
       make_block({"app", "Alpha", std::nullopt, "a", json(), kWorkstreamT0 + kWorkstreamMinute, 5}),
       make_block({"app", "Mid", std::nullopt, "m", json(), kWorkstreamT0 + 2 * kWorkstreamMinute, 9}),
       make_block({"app", "Beta", std::nullopt, "b", json(), kWorkstreamT0 + 3 * kWorkstreamMinute, 5})},
      {});
  EXPECT_THAT(keys_of(list), ElementsAre("workstream::mid::m", "workstream::alpha::a",
                                         "workstream::beta::b", "workstream::zed::z"));
}

TEST(BuildLocalWorkstreamsTest, link_rows_give_the_users_name_and_project) {
  const auto block = [](const std::string& app) {
    return make_block({"app", app, std::nullopt, "t", json()});
  };
  std::map<std::string, WorkstreamLink> links{
      {"workstream::named::t", {"My name", "p1", "Project One"}},
      {"workstream::project::t", {std::nullopt, "p2", std::nullopt}},
      {"workstream::empty::t", {"", std::nullopt, std::nullopt}},
      {"workstream::NAMED::t", {"not this one", std::nullopt, std::nullopt}},
  };
  auto list = build_local_workstreams({block("Named"), block("Project"), block("Empty")}, links);
  ASSERT_EQ(list.size(), 3u);
  std::map<std::string, LocalWorkstream> by_key;
  for (const auto& ws : list) by_key[ws.key] = ws;
  EXPECT_EQ(by_key["workstream::named::t"].name, "My name");
  EXPECT_EQ(by_key["workstream::named::t"].name_source, "manual");
  EXPECT_EQ(by_key["workstream::named::t"].linked_project_id, "p1");
  EXPECT_EQ(by_key["workstream::project::t"].name, "t");
  EXPECT_FALSE(by_key["workstream::project::t"].name_source);
  EXPECT_EQ(by_key["workstream::project::t"].linked_project_id, "p2");
  EXPECT_EQ(by_key["workstream::empty::t"].name, "");
  EXPECT_EQ(by_key["workstream::empty::t"].name_source, "manual");
  EXPECT_FALSE(by_key["workstream::empty::t"].linked_project_id);
}

TEST(BuildLocalWorkstreamsTest, reply_text_has_all_members_in_order) {
  auto list = build_local_workstreams(
      {make_block(
          {"app", "Slack", std::nullopt, "General",
           json{{"detailType", "channel"}, {"activeDetail", "#dev"}, {"workspaceHint", "Acme"}},
           kWorkstreamT0, 3})},
      {});
  EXPECT_EQ(
      serialize_local_workstreams(list),
      R"([{"id":"local-ws-)" + stable_hash_hex("channel::slack::acme::#dev") +
          R"(","key":"channel::slack::acme::#dev","name":"#dev · Acme","nameSource":null,)"
          R"("kind":"channel_stream","sourceType":"app","appName":"Slack","domain":null,)"
          R"("lastTitle":"General","contextTitle":null,"activeDetail":"#dev",)"
          R"("detailType":"channel","workspaceHint":"Acme",)"
          R"("firstSeenAt":"2023-11-14T22:13:20.000Z","lastSeenAt":"2023-11-14T22:16:20.000Z",)"
          R"("blockCount":1,"totalMinutes":3,"linkedProjectId":null,"linkedProject":null}])");
  EXPECT_EQ(serialize_local_workstreams({}), "[]");
}

}  // namespace
}  // namespace vesperly
