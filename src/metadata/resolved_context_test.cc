#include "metadata/resolved_context.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>

#include "base/json_text.h"

namespace vesperly {
namespace {

using nlohmann::json;

ResolvedContext worked_context() {
  ResolvedContext c;
  c.app = {"VS Code", "Code", "com.microsoft.VSCode"};
  c.surface = {SurfaceKind::kEditor, 0.85f};
  c.container = ResolvedStructuredField{"repo", "vesperly", "/src/vesperly", std::nullopt, 0.82f};
  c.artifact =
      ResolvedStructuredField{"file", "main.cc", "/src/vesperly/main.cc", std::nullopt, 0.95f};
  c.workspace_identity = ResolvedIdentityField{"repo", "vesperly", "repo::vesperly", 0.7f};
  c.activity = ResolvedActivityField{ActivityKind::kCoding, 0.58f};
  c.raw = {"main.cc — vesperly", std::nullopt, std::nullopt};
  c.source = {{ResolutionStrategy::kTitleParser, ResolutionStrategy::kDocumentPath}, 0.9f};
  return c;
}

TEST(ResolvedContextJson, value_form_reads_back_equal_with_32_bit_confidences) {
  const ResolvedContext c = worked_context();
  json value = resolved_context_to_json(c);
  EXPECT_EQ(value.size(), 13u);
  EXPECT_TRUE(value["focus"].is_null());
  EXPECT_TRUE(value["container"]["key"].is_null());
  EXPECT_EQ(value["surface"]["value"], "editor");
  EXPECT_EQ(value["surface"]["confidence"].get<double>(), 0.8500000238418579);
  auto read = read_resolved_context(value);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, c);
  // And through stored text, as metadata holds it.
  auto reread = read_resolved_context(json::parse(json_text(value)));
  ASSERT_TRUE(reread.ok()) << reread.error();
  EXPECT_EQ(*reread, c);
  EXPECT_EQ(clone_resolved_context(c), c);
}

TEST(ResolvedContextJson, text_form_keeps_declared_order_and_shortest_floats) {
  std::string out = "[";
  write_resolved_context(worked_context(), out);
  EXPECT_EQ(out,
            "["
            R"({"app":{"name":"VS Code","process":"Code","bundleId":"com.microsoft.VSCode"},)"
            R"("surface":{"value":"editor","confidence":0.85},)"
            R"("container":{"kind":"repo","name":"vesperly","path":"/src/vesperly","key":null,)"
            R"("confidence":0.82},)"
            R"("artifact":{"kind":"file","name":"main.cc","path":"/src/vesperly/main.cc",)"
            R"("key":null,"confidence":0.95},)"
            R"("focus":null,"thread":null,"meetingSeries":null,"artifactIdentity":null,)"
            R"("workspaceIdentity":{"kind":"repo","name":"vesperly","key":"repo::vesperly",)"
            R"("confidence":0.7},"identityAnchor":null,)"
            R"("activity":{"kind":"coding","confidence":0.58},)"
            R"("raw":{"windowTitle":"main.cc — vesperly","url":null,"domain":null},)"
            R"("source":{"strategies":["title_parser","document_path"],"overallConfidence":0.9}})");
}

TEST(ResolutionMetaJson, text_and_value_forms_of_a_confidence) {
  std::string text;
  write_resolution_meta({{ResolutionStrategy::kTitleParser, ResolutionStrategy::kUrlParser}, 0.5f},
                        text);
  EXPECT_EQ(text, R"({"strategies":["title_parser","url_parser"],"overallConfidence":0.5})");

  text.clear();
  write_resolution_meta({{}, 0.4f}, text);
  EXPECT_EQ(text, R"({"strategies":[],"overallConfidence":0.4})");
  EXPECT_EQ(json_text(resolution_meta_to_json({{}, 0.4f})),
            R"({"overallConfidence":0.4000000059604645,"strategies":[]})");
}

TEST(ResolvedContextJson, non_finite_confidence_is_null_and_no_longer_reads) {
  ResolvedContext c = worked_context();
  c.surface.confidence = std::numeric_limits<float>::quiet_NaN();
  c.source.overall_confidence = std::numeric_limits<float>::infinity();
  std::string text;
  write_resolved_context(c, text);
  EXPECT_NE(text.find(R"("surface":{"value":"editor","confidence":null})"), std::string::npos);
  EXPECT_NE(text.find(R"("overallConfidence":null})"), std::string::npos);
  json value = resolved_context_to_json(c);
  EXPECT_TRUE(value["surface"]["confidence"].is_null());
  EXPECT_FALSE(read_resolved_context(value).ok());
  EXPECT_FALSE(read_resolved_context(json::parse(text)).ok());
}

TEST(ResolvedContextRead, optional_members_null_or_missing_read_as_absent) {
  json minimal = {{"app", {{"name", "Finder"}}},
                  {"surface", {{"value", "unknown"}, {"confidence", 0}}},
                  {"raw", json::object()},
                  {"source", {{"strategies", json::array()}, {"overallConfidence", 0}}}};
  auto missing = read_resolved_context(minimal);
  ASSERT_TRUE(missing.ok()) << missing.error();
  for (const char* name : {"container", "artifact", "focus", "thread", "meetingSeries",
                           "artifactIdentity", "workspaceIdentity", "identityAnchor", "activity"}) {
    minimal[name] = nullptr;
  }
  auto nulls = read_resolved_context(minimal);
  ASSERT_TRUE(nulls.ok()) << nulls.error();
  EXPECT_EQ(*missing, *nulls);
  EXPECT_FALSE(nulls->container || nulls->activity || nulls->identity_anchor);
  EXPECT_EQ(nulls->app, (ResolvedApp{"Finder", std::nullopt, std::nullopt}));
  EXPECT_EQ(nulls->surface.value, SurfaceKind::kUnknown);
  EXPECT_TRUE(nulls->source.strategies.empty());
  EXPECT_EQ(nulls->source.overall_confidence, 0.0f);
}

TEST(ResolvedContextRead, activity_kind_may_be_absent_but_confidence_may_not) {
  json value = resolved_context_to_json(worked_context());
  value["activity"] = {{"kind", nullptr}, {"confidence", 0.4}};
  auto with_null_kind = read_resolved_context(value);
  ASSERT_TRUE(with_null_kind.ok()) << with_null_kind.error();
  EXPECT_EQ(with_null_kind->activity, (ResolvedActivityField{std::nullopt, 0.4f}));
  value["activity"] = {{"confidence", 0.4}};
  EXPECT_EQ(read_resolved_context(value)->activity, (ResolvedActivityField{std::nullopt, 0.4f}));
  value["activity"] = {{"kind", "coding"}};
  EXPECT_FALSE(read_resolved_context(value).ok());
}

// One change to a well-formed stored context, and whether it still reads.
struct ResolvedReadRow {
  std::string label;
  std::function<void(json&)> change;
  bool reads;
};

void PrintTo(const ResolvedReadRow& row, std::ostream* os) { *os << row.label; }

class ResolvedContextStrictRead : public ::testing::TestWithParam<ResolvedReadRow> {};

TEST_P(ResolvedContextStrictRead, fails_the_whole_record_on_one_bad_member) {
  json value = resolved_context_to_json(worked_context());
  GetParam().change(value);
  auto read = read_resolved_context(value);
  EXPECT_EQ(read.ok(), GetParam().reads) << (read.ok() ? "" : read.error());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ResolvedContextStrictRead,
    ::testing::Values(
        ResolvedReadRow{"unchanged", [](json&) {}, true},
        ResolvedReadRow{"extra_top_member", [](json& v) { v["later"] = true; }, true},
        ResolvedReadRow{"extra_inner_member", [](json& v) { v["container"]["extra"] = 1; }, true},
        ResolvedReadRow{"whole_number_confidence", [](json& v) { v["surface"]["confidence"] = 1; }, true},
        ResolvedReadRow{"negative_confidence", [](json& v) { v["surface"]["confidence"] = -0.5; }, true},
        ResolvedReadRow{"empty_text_stays", [](json& v) { v["container"]["key"] = ""; }, true},
        ResolvedReadRow{"surface_as_single_member_object",
                [](json& v) {
                  v["surface"]["value"] = {{"chat", nullptr}};
                },
                true},
        ResolvedReadRow{"surface_in_other_case", [](json& v) { v["surface"]["value"] = "Editor"; }, false},
        ResolvedReadRow{"surface_value_missing", [](json& v) { v["surface"].erase("value"); }, false},
        ResolvedReadRow{"confidence_as_text", [](json& v) { v["surface"]["confidence"] = "0.5"; }, false},
        ResolvedReadRow{"confidence_missing", [](json& v) { v["artifact"].erase("confidence"); }, false},
        ResolvedReadRow{"app_name_null", [](json& v) { v["app"]["name"] = nullptr; }, false},
        ResolvedReadRow{"app_null", [](json& v) { v["app"] = nullptr; }, false},
        ResolvedReadRow{"raw_missing", [](json& v) { v.erase("raw"); }, false},
        ResolvedReadRow{"source_missing", [](json& v) { v.erase("source"); }, false},
        ResolvedReadRow{"process_as_number", [](json& v) { v["app"]["process"] = 3; }, false},
        ResolvedReadRow{"container_as_text", [](json& v) { v["container"] = "repo"; }, false},
        ResolvedReadRow{"unknown_activity_kind", [](json& v) { v["activity"]["kind"] = "napping"; }, false},
        ResolvedReadRow{"unknown_strategy",
                [](json& v) { v["source"]["strategies"].push_back("guessing"); }, false},
        ResolvedReadRow{"strategies_not_array", [](json& v) { v["source"]["strategies"] = "url_parser"; },
                false},
        ResolvedReadRow{"not_an_object", [](json& v) { v = 5; }, false}),
    [](const auto& info) { return info.param.label; });

TEST(ResolutionMetaRead, both_members_required) {
  auto read = read_resolution_meta(json{{"strategies", {"tab_strip"}}, {"overallConfidence", 1}});
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, (ResolutionMeta{{ResolutionStrategy::kTabStrip}, 1.0f}));
  EXPECT_FALSE(read_resolution_meta(json{{"strategies", json::array()}}).ok());
  EXPECT_FALSE(read_resolution_meta(json{{"overallConfidence", 0.5}}).ok());
  EXPECT_FALSE(read_resolution_meta(nullptr).ok());
}

}  // namespace
}  // namespace vesperly
