#include "metadata/metadata_lookups.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vesperly {
namespace {

using nlohmann::json;

ResolvedContext sample_context() {
  ResolvedContext c;
  c.app.name = "Code";
  c.surface = ResolvedField{SurfaceKind::kEditor, 0.75f};
  c.artifact = ResolvedStructuredField{"file", "main.rs", "/a/main.rs", "/a/main.rs", 0.9f};
  c.source = ResolutionMeta{{ResolutionStrategy::kTitleParser}, 0.8f};
  return c;
}

VisibleContextSummary summary(int32_t index, bool with_context) {
  VisibleContextSummary s;
  s.source_type = "window";
  s.app_name = "Code";
  s.title = "main.rs - a";
  s.screen_index = index;
  s.is_frontmost_window = index == 0;
  s.surface_kind = "editor";
  if (with_context) s.resolved_context = sample_context();
  return s;
}

json list_of(std::initializer_list<VisibleContextSummary> summaries) {
  json out = json::array();
  for (const auto& s : summaries) out.push_back(visible_context_summary_to_json(s));
  return out;
}

TEST(MetadataLookups, written_summaries_read_back_equal) {
  const json metadata = {{"visibleContexts", list_of({summary(0, true), summary(-1, false)})}};
  const auto list = lookup_visible_contexts(&metadata);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<VisibleContextSummary>{summary(0, true), summary(-1, false)}));
}

TEST(MetadataLookups, surface_kind_is_any_text) {
  const json editor = {{"surfaceKind", "Editor"}};
  EXPECT_EQ(lookup_surface_kind(&editor), "Editor");
  const json empty = {{"surfaceKind", ""}};
  EXPECT_EQ(lookup_surface_kind(&empty), "");
  for (const json& bad : {json{{"surfaceKind", 3}}, json{{"surfaceKind", nullptr}}, json::object()}) {
    EXPECT_FALSE(lookup_surface_kind(&bad)) << bad;
  }
}

TEST(MetadataLookups, metadata_that_is_not_an_object_gives_nothing) {
  for (const json& metadata :
       {json::array({json{{"surfaceKind", "editor"}}}), json("text"), json(3), json(nullptr)}) {
    EXPECT_FALSE(lookup_surface_kind(&metadata));
    EXPECT_FALSE(lookup_resolution_meta(&metadata));
    EXPECT_FALSE(lookup_resolved_context(&metadata));
    EXPECT_FALSE(lookup_visible_contexts(&metadata));
  }
  EXPECT_FALSE(lookup_visible_contexts(nullptr));
}

TEST(MetadataLookups, lookups_are_independent) {
  json context = resolved_context_to_json(sample_context());
  context.erase("raw");
  const json metadata = {{"resolvedContext", context},
                         {"resolutionMeta", resolution_meta_to_json(sample_context().source)}};
  EXPECT_FALSE(lookup_resolved_context(&metadata));
  EXPECT_EQ(lookup_resolution_meta(&metadata), sample_context().source);
  const json good = {{"resolvedContext", resolved_context_to_json(sample_context())}};
  EXPECT_EQ(lookup_resolved_context(&good), sample_context());
}

struct ListCase {
  const char* name;
  std::function<void(json&)> spoil;  // applied to the second of three summaries
  bool readable;
};

class VisibleContextsList : public ::testing::TestWithParam<ListCase> {};

TEST_P(VisibleContextsList, one_bad_element_loses_the_whole_list) {
  json list = list_of({summary(0, true), summary(1, true), summary(2, false)});
  GetParam().spoil(list[1]);
  const json metadata = {{"visibleContexts", list}};
  const auto read = lookup_visible_contexts(&metadata);
  EXPECT_EQ(read.has_value(), GetParam().readable);
  if (read) {
    EXPECT_EQ(read->size(), 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VisibleContextsList,
    ::testing::Values(
        ListCase{"untouched", [](json&) {}, true},
        ListCase{"index_as_fraction", [](json& s) { s["screenIndex"] = 1.0; }, false},
        ListCase{"index_past_range", [](json& s) { s["screenIndex"] = 2147483648LL; }, false},
        ListCase{"index_at_minimum", [](json& s) { s["screenIndex"] = -2147483648LL; }, true},
        ListCase{"index_null", [](json& s) { s["screenIndex"] = nullptr; }, false},
        ListCase{"no_frontmost_flag", [](json& s) { s.erase("isFrontmostWindow"); }, false},
        ListCase{"frontmost_as_number", [](json& s) { s["isFrontmostWindow"] = 1; }, false},
        ListCase{"no_app_name", [](json& s) { s.erase("appName"); }, true},
        ListCase{"app_name_number", [](json& s) { s["appName"] = 4; }, false},
        ListCase{"no_source_type", [](json& s) { s.erase("sourceType"); }, false},
        ListCase{"context_null", [](json& s) { s["resolvedContext"] = nullptr; }, true},
        ListCase{"context_without_raw", [](json& s) { s["resolvedContext"].erase("raw"); }, false},
        ListCase{"not_an_object", [](json& s) { s = json::array(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MetadataLookups, visible_contexts_must_be_an_array) {
  const json empty = {{"visibleContexts", json::array()}};
  const auto list = lookup_visible_contexts(&empty);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  for (const json& bad : {json(nullptr), json::object(), json("x")}) {
    const json metadata = {{"visibleContexts", bad}};
    EXPECT_FALSE(lookup_visible_contexts(&metadata)) << bad;
  }
}

}  // namespace
}  // namespace vesperly
