#include "views/workstream_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vesperly {
namespace {

TEST(WorkstreamNames, kind_and_label_follow_the_first_rule_that_applies) {
  struct Case {
    std::string source_type;
    std::optional<std::string> app, domain, title;
    nlohmann::json metadata;
    std::string kind, label;
  };
  const std::vector<Case> cases = {
      {"meeting", "Zoom", {}, {}, nlohmann::json::object(), "meeting_series", "Zoom meeting"},
      {"meeting", "Zoom", {}, "Standup", {{"contextTitle", "Weekly"}}, "meeting_series", "Weekly"},
      {"app",
       "Slack",
       {},
       {},
       {{"detailType", "channel"}, {"activeDetail", "#eng"}, {"appWorkspace", "Acme"}},
       "channel_stream",
       "#eng \u00b7 Acme"},
      {"app",
       "Code",
       {},
       "x",
       {{"identityAnchorKey", "k"}, {"identityAnchorName", "repo"}},
       "workstream",
       "repo"},
      {"app", "Figma", {}, {}, {{"workspaceHint", "Design"}}, "workspace", "Design"},
      {"browser", "Arc", "", "", nlohmann::json::object(), "domain_stream", ""},
      {"browser", "Arc", "docs.rs", {}, nlohmann::json::object(), "domain_stream", "docs.rs"},
      {"app", {}, {}, {}, {{"appWorkspace", 5}}, "workstream", "Recent work"},
  };
  for (const Case& c : cases) {
    ActivityBlock block;
    block.source_type = c.source_type;
    block.app_name = c.app;
    block.domain = c.domain;
    block.title = c.title;
    block.metadata = c.metadata;
    EXPECT_EQ(workstream_kind_of(block), c.kind) << c.metadata.dump();
    EXPECT_EQ(workstream_label_of(block), c.label) << c.metadata.dump();
  }
}

}  // namespace
}  // namespace vesperly
