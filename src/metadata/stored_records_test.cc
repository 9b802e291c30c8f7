#include "metadata/stored_records.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "base/canonical_json.h"
#include "base/json_text.h"
#include "metadata/metadata_lookups.h"

namespace vesperly {
namespace {

using nlohmann::json;

// A resolved context in the stored form, with `edit` applied to its value first.
json context_value(const std::function<void(json&)>& edit = nullptr) {
  json c = json::parse(R"({
    "activity": {"confidence": 0.6000000238418579, "kind": "coding"},
    "app": {"bundleId": "com.example.code", "name": "Code", "process": null},
    "artifact": {"confidence": 0.8999999761581421, "key": "/a/main.rs", "kind": "file",
                 "name": "main.rs", "path": "/a/main.rs"},
    "artifactIdentity": null,
    "container": {"confidence": 0.5, "key": null, "kind": "project", "name": "a", "path": null},
    "focus": null,
    "identityAnchor": {"confidence": 0.699999988079071, "key": "k", "kind": "repo", "name": "a"},
    "meetingSeries": null,
    "raw": {"domain": null, "url": null, "windowTitle": "main.rs \u2014 a"},
    "source": {"overallConfidence": 0.800000011920929,
               "strategies": ["title_parser", "app_enricher"]},
    "surface": {"confidence": 0.75, "value": "editor"},
    "thread": null,
    "workspaceIdentity": null
  })");
  if (edit) edit(c);
  return c;
}

json summary_value(const std::function<void(json&)>& edit = nullptr) {
  json s = {{"appName", "Code"},           {"domain", nullptr},
            {"isFrontmostWindow", true},    {"resolvedContext", context_value()},
            {"screenIndex", 0},             {"screenName", "Built-in"},
            {"sourceType", "window"},       {"surfaceKind", "editor"},
            {"title", "main.rs \u2014 a"}};
  if (edit) edit(s);
  return s;
}

// The stored text of `value`; the readers only ever see texts the stored-form check accepted.
std::string stored(const json& value) {
  std::string text = json_text(value);
  EXPECT_TRUE(is_canonical_json(text)) << text;
  return text;
}

// What the lookups make of the same member, which the direct reading must match whenever it
// answers.
template <typename Lookup>
auto looked_up(const char* member, const json& value, Lookup lookup) {
  const json metadata = {{member, value}};
  return lookup(&metadata);
}

struct Case {
  const char* name;
  json value;
  // Whether the direct reading answers itself; when not, the lookups decide.
  bool read_directly;
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

class StoredVisibleContexts : public ::testing::TestWithParam<Case> {};

TEST_P(StoredVisibleContexts, reads_what_the_lookups_read) {
  const Case& c = GetParam();
  const auto direct = read_stored_visible_contexts(stored(c.value));
  const auto expected = looked_up("visibleContexts", c.value, lookup_visible_contexts);
  EXPECT_EQ(direct.has_value(), c.read_directly);
  if (direct) {
    EXPECT_EQ(direct, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredVisibleContexts,
    ::testing::Values(
        Case{"as_capture_writes_it", json::array({summary_value(), summary_value([](json& s) {
                                                    s["isFrontmostWindow"] = false;
                                                    s["screenIndex"] = -1;
                                                    s["resolvedContext"] = nullptr;
                                                  })}),
             true},
        Case{"empty_list", json::array(), true},
        Case{"escapes_in_texts",
             json::array({summary_value([](json& s) {
               s["title"] = "say \"hi\" \\ back\\\"slash\nnext\ttab\x01\x1f end\\";
               s["resolvedContext"]["raw"]["windowTitle"] = "\"quoted\"";
               s["resolvedContext"]["app"]["name"] = "a\\";
             })}),
             true},
        // Texts are scanned many bytes at a time: an escape far into a long text, or in the
        // last byte of a stride, ends no text early.
        Case{"escapes_past_long_runs",
             json::array({summary_value([](json& s) {
               s["title"] = std::string(40, 't') + "\"" + std::string(14, 'u') + "\\" +
                            std::string(33, 'v');
               s["resolvedContext"]["raw"]["url"] = std::string(15, 'w') + "\"";
             })}),
             true},
        Case{"unicode_texts", json::array({summary_value([](json& s) {
               s["title"] = "Caf\u00e9 \u65e5\u672c \U0001F600";
               s["appName"] = "\u00c9diteur";
             })}),
             true},
        Case{"members_the_program_does_not_know",
             json::array({summary_value([](json& s) {
               s["aaa"] = {{"x", json::array({1, "]}\"", json::object()})}};
               s["zzz"] = "}";
               s["resolvedContext"]["extra"] = {{"nested", {{"deep", "[{"}}}};
               s["resolvedContext"]["app"]["version"] = 3;
               s["resolvedContext"]["source"]["zNote"] = nullptr;
             })}),
             true},
        Case{"absent_parts", json::array({summary_value([](json& s) {
               s.erase("appName");
               s.erase("title");
               s.erase("screenName");
               s.erase("surfaceKind");
               s.erase("resolvedContext");
             }),
                                           summary_value([](json& s) {
                                             json& c = s["resolvedContext"];
                                             c.erase("activity");
                                             c.erase("artifact");
                                             c.erase("container");
                                             c["activity"] = {{"confidence", 1}};
                                             c["raw"] = json::object();
                                             c["source"]["strategies"] = json::array();
                                           })}),
             true},
        Case{"integral_and_large_numbers", json::array({summary_value([](json& s) {
               s["screenIndex"] = 2147483647;
               s["resolvedContext"]["surface"]["confidence"] = 1;
               s["resolvedContext"]["source"]["overallConfidence"] = -3;
               s["resolvedContext"]["artifact"]["confidence"] = 1.0e-7;
             })}),
             true},
        // Refused by both readings.
        Case{"screen_index_out_of_range",
             json::array({summary_value([](json& s) { s["screenIndex"] = 2147483648LL; })}),
             false},
        Case{"fractional_screen_index",
             json::array({summary_value([](json& s) { s["screenIndex"] = 1.5; })}), false},
        Case{"one_unreadable_element", json::array({summary_value(), summary_value([](json& s) {
                                                      s.erase("sourceType");
                                                    })}),
             false},
        Case{"unknown_surface", json::array({summary_value([](json& s) {
               s["resolvedContext"]["surface"]["value"] = "hologram";
             })}),
             false},
        Case{"app_without_name", json::array({summary_value([](json& s) {
               s["resolvedContext"]["app"]["name"] = nullptr;
             })}),
             false},
        Case{"text_of_another_kind",
             json::array({summary_value([](json& s) { s["domain"] = 4; })}), false},
        Case{"not_a_list", summary_value(), false},
        // Forms only the lookups read.
        Case{"context_in_array_form", json::array({summary_value([](json& s) {
               json& c = s["resolvedContext"];
               c["surface"] = json::array({"editor", 0.75});
             })}),
             false},
        Case{"enumeration_as_an_object", json::array({summary_value([](json& s) {
               s["resolvedContext"]["surface"]["value"] = {{"editor", nullptr}};
             })}),
             false}),
    case_name);

TEST(StoredRecords, a_context_and_its_provenance_read_as_the_lookups_read_them) {
  for (const json& value :
       {context_value(), context_value([](json& c) {
          c["app"]["name"] = "Line\nbreak \u00e9";
          c["unknown"] = json::array({"]", {{"}", 1}}});
          c["thread"] = {{"confidence", 0.25}, {"kind", "pr"}};
        })}) {
    const auto direct = read_stored_resolved_context(stored(value));
    ASSERT_TRUE(direct) << value;
    EXPECT_EQ(direct, looked_up("resolvedContext", value, lookup_resolved_context));
    const auto meta = read_stored_resolution_meta(stored(value["source"]));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta, looked_up("resolutionMeta", value["source"], lookup_resolution_meta));
  }
  // A context missing a required part is nothing either way.
  const json without_raw = context_value([](json& c) { c.erase("raw"); });
  EXPECT_FALSE(read_stored_resolved_context(stored(without_raw)));
  EXPECT_FALSE(looked_up("resolvedContext", without_raw, lookup_resolved_context));
  const json unknown_strategy = {{"overallConfidence", 1}, {"strategies", {"guessing"}}};
  EXPECT_FALSE(read_stored_resolution_meta(stored(unknown_strategy)));
  EXPECT_FALSE(looked_up("resolutionMeta", unknown_strategy, lookup_resolution_meta));
}

}  // namespace
}  // namespace vesperly
