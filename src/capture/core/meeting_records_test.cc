#include "capture/core/meeting_records.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace vesperly {
namespace {

using nlohmann::json;

MeetingOverlayInfo zoom_call() { return {true, "Zoom", "Standup", 0.85, "fused", 1700000000000}; }

TEST(MeetingOverlay, text_form_in_declared_order) {
  EXPECT_EQ(serialize_meeting_overlay_info(zoom_call()),
            R"({"active":true,"provider":"Zoom","meetingTitle":"Standup","confidence":0.85,)"
            R"("source":"fused","startedAtMs":1700000000000})");
  MeetingOverlayInfo cooldown{true, "Zoom", std::nullopt, NAN, "cooldown", 0};
  EXPECT_EQ(serialize_meeting_overlay_info(cooldown),
            R"({"active":true,"provider":"Zoom","meetingTitle":null,"confidence":null,)"
            R"("source":"cooldown","startedAtMs":0})");
}

TEST(MeetingOverlay, value_form_reads_back) {
  const json metadata = {{"meetingOverlay", serialize_live_meeting(zoom_call())}};
  EXPECT_EQ(metadata["meetingOverlay"].begin().key(), "active");
  EXPECT_EQ(deserialize_meeting_overlay_info(metadata), zoom_call());
}

struct ReadCase {
  const char* name;
  json metadata;
  bool readable;
};

class OverlayReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(OverlayReader, requires_every_member_but_the_title) {
  EXPECT_EQ(deserialize_meeting_overlay_info(GetParam().metadata).has_value(), GetParam().readable);
}

json overlay_without(const char* member) {
  json overlay = serialize_live_meeting(zoom_call());
  overlay.erase(member);
  return {{"meetingOverlay", overlay}};
}

json overlay_with(const char* member, json value) {
  json overlay = serialize_live_meeting(zoom_call());
  overlay[member] = std::move(value);
  return {{"meetingOverlay", overlay}};
}

INSTANTIATE_TEST_SUITE_P(
    Members, OverlayReader,
    ::testing::Values(ReadCase{"complete", overlay_with("confidence", 1), true},
                      ReadCase{"no_title", overlay_without("meetingTitle"), true},
                      ReadCase{"null_title", overlay_with("meetingTitle", nullptr), true},
                      ReadCase{"numeric_title", overlay_with("meetingTitle", 3), false},
                      ReadCase{"no_provider", overlay_without("provider"), false},
                      ReadCase{"text_confidence", overlay_with("confidence", "0.5"), false},
                      ReadCase{"null_confidence", overlay_with("confidence", nullptr), false},
                      ReadCase{"fractional_start", overlay_with("startedAtMs", 1.5), false},
                      ReadCase{"text_active", overlay_with("active", "true"), false},
                      ReadCase{"no_source", overlay_without("source"), false},
                      ReadCase{"not_an_object", json{{"meetingOverlay", "x"}}, false},
                      ReadCase{"metadata_array", json::array({1}), false},
                      ReadCase{"no_member", json::object(), false}),
    [](const auto& info) { return std::string(info.param.name); });

// The overlay's "active" is read without building the value, by a scan of the plain forms and the
// parser for the rest; every text must answer as the value read from it does: an object whose
// top-level "active" is true, the last of repeats.
TEST(StoredOverlay, active_only_when_the_value_read_would_say_so) {
  const auto by_value = [](std::string_view text) {
    const json overlay = json::parse(text, nullptr, false);
    if (overlay.is_discarded() || !overlay.is_object()) return false;
    auto active = overlay.find("active");
    return active != overlay.end() && active->is_boolean() && active->get<bool>();
  };
  const std::string written = serialize_meeting_overlay_info(zoom_call());
  MeetingOverlayInfo ended = zoom_call();
  ended.active = false;
  const std::string written_ended = serialize_meeting_overlay_info(ended);
  const std::string cases[] = {
      written,
      written_ended,
      R"( {"active" : true} )",
      R"({"provider":"Zoom","active":true})",
      R"({"active":true,"active":false})",
      R"({"active":false,"active":true})",
      R"({"active":true,"active":null})",
      R"({"inner":{"active":true}})",
      R"({"active":{"active":true}})",
      R"({"active":[true]})",
      R"({"list":[{"active":true}],"active":false})",
      R"({"list":[{"active":true}]})",
      R"([{"active":true}])",
      R"({"active":1})",
      R"({"active":"true"})",
      R"({"active":true)",
      R"({"active":true}x)",
      R"({"active":true} {"active":true})",
      R"({"active":true,})",
      R"({"active":true,"title":"\ud800"})",
      "{\"active\":true,\"title\":\"\xff\"}",
      R"({"ac\u0074ive":true})",
      R"({"active":true,"confidence":1e400})",
      R"({"active":true,"confidence":1e-400})",
      R"({"active":true,"confidence":0.85e2})",
      R"({"active":true,"confidence":-0})",
      R"({"active":true,"confidence":01})",
      R"({"active":true,"confidence":1.})",
      R"({"active":true,"confidence":-})",
      R"({"active":true,"startedAtMs":)" + std::string(400, '9') + "}",
      R"({"active":true,"meetingTitle":"Caf\u00e9 \"one\"\\\/\n"})",
      R"({"active":true,"meetingTitle":"say \"hi\" \\ \/ \b\f\n\r\t"})",
      "{\"active\":true,\"meetingTitle\":\"Caf\xc3\xa9 \xe2\x80\xa2 \xf0\x9f\x93\x85\"}",
      "{\"active\":true,\"meetingTitle\":\"\xc0\xaf\"}",
      "{\"active\":true,\"meetingTitle\":\"\xed\xa0\x80\"}",
      "{\"active\":true,\"meetingTitle\":\"\xf4\x90\x80\x80\"}",
      "{\"active\":true,\"meetingTitle\":\"tab\there\"}",
      "\xef\xbb\xbf{\"active\":true}",
      "\t{\"active\":\ntrue}\r\n",
      R"({"active":tru})",
      R"({"active":true,"n":[1,[2,[3,{"active":false}]],"x",null,false]})",
      std::string(40, '[') + std::string(40, ']'),
      R"({"deep":)" + std::string(40, '[') + std::string(40, ']') + R"(,"active":true})",
      R"({"active":true,"deep":)" + std::string(40, '[') + std::string(39, ']') + "}",
      "true",
      "",
      "not json",
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(stored_overlay_is_active(text), by_value(text)) << text;
  }
  EXPECT_TRUE(stored_overlay_is_active(written));
  EXPECT_FALSE(stored_overlay_is_active(written_ended));
}

TEST(MeetingPhaseJson, each_phase_in_its_member_order) {
  EXPECT_EQ(meeting_phase_json(MeetingInactive{}).dump(), R"({"state":"inactive"})");
  EXPECT_EQ(meeting_phase_json(MeetingSuspected{"Zoom", 5, 0.55}).dump(),
            R"({"state":"suspected","provider":"Zoom","since_ms":5,"confidence":0.55})");
  EXPECT_EQ(meeting_phase_json(MeetingActive{"", std::nullopt, 7, 1.0, 9}).dump(),
            R"({"state":"active","provider":"","title":null,"started_at_ms":7,)"
            R"("confidence":1.0,"last_confirmed_at_ms":9})");
  EXPECT_EQ(meeting_phase_json(MeetingCooldown{"Teams", 11}).dump(),
            R"({"state":"cooldown","provider":"Teams","ended_at_ms":11})");
}

TEST(MeetingPhaseCell, starts_inactive_and_keeps_the_stored_phase) {
  AppHandle app;
  EXPECT_EQ(read_meeting_state(app), MeetingPhase(MeetingInactive{}));
  store_meeting_state(app, MeetingCooldown{"Zoom", 3});
  EXPECT_EQ(read_meeting_state(app), MeetingPhase(MeetingCooldown{"Zoom", 3}));
}

}  // namespace
}  // namespace vesperly
