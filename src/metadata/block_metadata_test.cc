#include "metadata/block_metadata.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace vesperly {
namespace {

using nlohmann::json;

ResolvedContext small_context() {
  ResolvedContext context;
  context.app.name = "Zed";
  context.container = ResolvedStructuredField{"repo", "orbit-api", std::nullopt, "orbit-api", 0.85f};
  context.source.overall_confidence = 0.85f;
  return context;
}

std::string context_text() { return json_text(resolved_context_to_json(small_context())); }

TEST(BlockMetadataCodec, decode_then_encode_gives_every_stored_text_back) {
  const std::vector<std::string> texts = {
      "{}",
      // Typed members among members the program does not type, in the stored order.
      R"({"appBundle":"dev.zed","checkpointCount":4,"flushReason":"app_exit",)"
      R"("interactionConfidence":0.75,"interactionEvidence":{"keys":3},"isInterrupt":true,)"
      R"("surfaceKind":"editor","switchCount":3,"windowBounds":{"h":800,"w":1200,"x":0,"y":30},)"
      R"("workflowTags":["code","review"],"zoom":null})",
      // Values the typed form would write otherwise stay the text they came with.
      R"({"interactionConfidence":1,"switchCount":"3","workflowTags":["a",1]})",
      R"({"a\"b":1,"interactionMode":"typing"})",
      "{\"resolvedContext\":" + context_text() + "}",
      "{\"resolvedContext\":" + context_text().substr(0, context_text().size() - 1) +
          ",\"zExtra\":1}}",
      R"({"resolutionMeta":{"overallConfidence":"high"}})",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ASSERT_EQ(json_text(json::parse(text)), text) << "fixture not in the stored form";
    auto decoded = decode_block_metadata(text);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(encode_block_metadata(*decoded), text);
  }
}

TEST(BlockMetadataCodec, typed_parts_hold_the_values_and_the_rest_is_kept_in_order) {
  auto decoded = decode_block_metadata(
      R"({"b":[1],"flushReason":"idle_away","interactionConfidence":1,"isInterrupt":false,)"
      R"("resolvedContext":)" + context_text() + R"(,"switchCount":2,"z":"last"})");
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->flush.flush_reason, "idle_away");
  EXPECT_EQ(decoded->flush.switch_count, 2);
  EXPECT_EQ(decoded->flush.is_interrupt, false);
  ASSERT_TRUE(decoded->resolved_context.has_value());
  EXPECT_EQ(**decoded->resolved_context, small_context());
  // "1" would be written back as "1.0".
  EXPECT_FALSE(decoded->interaction.confidence.has_value());
  EXPECT_EQ(decoded->kept, (std::vector<KeptMember>{
                               {"b", "[1]"}, {"interactionConfidence", "1"}, {"z", "\"last\""}}));
}

TEST(BlockMetadataCodec, window_workspace_page_media_and_meeting_parts_are_typed) {
  const std::string text =
      R"({"activeDetail":"Pull request","browserName":"Safari","browserUrl":"https://x.dev/p",)"
      R"("cwd":"/src/orbit","detailType":"tab","displayId":"d1","documentPath":"/src/a.md",)"
      R"("extensionEnriched":true,"isFrontmost":true,"mediaAlbum":"Al","mediaArtist":"Ar",)"
      R"("mediaTitle":"Ti","meetingActive":true,"meetingAttributionSource":"calendar",)"
      R"("meetingOverlay":{"active":true,"confidence":0.8,"meetingTitle":null,)"
      R"("provider":"zoom","source":"hardware","startedAtMs":1700000000000},)"
      R"("meetingProvider":"zoom","processId":412,"screenIndex":0,"screenName":"Built-in",)"
      R"("tabGroupName":"Work","tabKey":"ab12","webAppContext":{"kind":"doc"},)"
      R"("windowBounds":{"h":800,"w":1200,"x":-10,"y":30},"windowIdentity":"412:d1",)"
      R"("windowTitle":"a.md","workspaceHint":"orbit","zoom":2})";
  ASSERT_EQ(json_text(json::parse(text)), text) << "fixture not in the stored form";
  auto decoded = decode_block_metadata(text);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->window.process_id, 412);
  EXPECT_EQ(decoded->window.bounds, (WindowBounds{-10, 30, 1200, 800}));
  EXPECT_EQ(decoded->window.title, "a.md");
  EXPECT_EQ(decoded->window.is_frontmost, true);
  EXPECT_EQ(decoded->workspace.hint, "orbit");
  EXPECT_EQ(decoded->page.browser_url, "https://x.dev/p");
  EXPECT_EQ(json::parse(decoded->page.web_app_context.value()), json({{"kind", "doc"}}));
  EXPECT_EQ(decoded->media.artist, "Ar");
  ASSERT_TRUE(decoded->meeting.overlay.has_value());
  EXPECT_EQ(*decoded->meeting.overlay,
            (MeetingOverlayPart{true, "zoom", std::nullopt, 0.8, "hardware", 1700000000000}));
  EXPECT_EQ(decoded->kept, (std::vector<KeptMember>{{"zoom", "2"}}));
  EXPECT_EQ(encode_block_metadata(*decoded), text);
}

TEST(BlockMetadataCodec, part_values_of_another_shape_stay_as_they_came) {
  const std::vector<std::string> texts = {
      R"({"windowBounds":{"h":1,"w":2,"x":3}})",
      R"({"windowBounds":{"h":1.5,"w":2,"x":3,"y":4}})",
      R"({"windowBounds":{"h":1,"w":2,"x":3,"y":4,"z":5}})",
      R"({"meetingOverlay":{"active":true,"provider":"zoom"}})",
      R"({"meetingOverlay":{"active":1,"confidence":null,"meetingTitle":"M","provider":"z",)"
      R"("source":"s","startedAtMs":1}})",
      R"({"processId":"412","screenName":null,"windowTitle":7})",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ASSERT_EQ(json_text(json::parse(text)), text) << "fixture not in the stored form";
    auto decoded = decode_block_metadata(text);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->window, WindowPart{});
    EXPECT_EQ(decoded->meeting, MeetingPart{});
    EXPECT_EQ(encode_block_metadata(*decoded), text);
  }
}

// The native input totals are typed whenever they are an object, each value as its text, so the
// odd totals an older build left (a fraction, a name with a quote) come back as they were.
TEST(BlockMetadataCodec, input_totals_are_typed_as_an_object_of_value_texts) {
  struct Case {
    std::string text;
    std::optional<std::vector<InputTotal>> totals;
  };
  const std::vector<Case> cases = {
      {R"({"interactionPrimitiveSummary":{"a\"b":1.5,"clickCount":3,"keypressCount":-2}})",
       std::vector<InputTotal>{{"a\"b", "1.5"}, {"clickCount", "3"}, {"keypressCount", "-2"}}},
      {R"({"interactionPrimitiveSummary":{}})", std::vector<InputTotal>{}},
      {R"({"interactionPrimitiveSummary":[1,2]})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(json_text(json::parse(c.text)), c.text) << "fixture not in the stored form";
    auto decoded = decode_block_metadata(c.text);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->input_totals, c.totals);
    EXPECT_EQ(decoded->kept.size(), c.totals ? 0u : 1u);
    EXPECT_EQ(encode_block_metadata(*decoded), c.text);
  }
}

TEST(BlockMetadataCodec, encode_places_typed_parts_among_kept_members_by_name) {
  BlockMetadata metadata;
  metadata.flush.flush_reason = "context_switch";
  metadata.flush.workflow_tags = std::vector<std::string>{"docs"};
  metadata.interaction.confidence = 0.5;
  metadata.surface_kind = "browser";
  metadata.kept = {{"appName", "\"Safari\""}, {"title", "\"T\""}};
  EXPECT_EQ(encode_block_metadata(metadata),
            R"({"appName":"Safari","flushReason":"context_switch","interactionConfidence":0.5,)"
            R"("surfaceKind":"browser","title":"T","workflowTags":["docs"]})");
}

TEST(BlockMetadataCodec, a_text_in_another_form_decodes_as_its_stored_form) {
  auto decoded = decode_block_metadata(R"({ "z" : 1, "flushReason" : "app_exit" })");
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(encode_block_metadata(*decoded), R"({"flushReason":"app_exit","z":1})");
}

TEST(BlockMetadataCodec, texts_that_are_no_metadata_object_fail) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[1,2]", "block_metadata: not an object"},
      {"\"text\"", "block_metadata: not an object"},
      {"{\"a\":", "block_metadata: not JSON"},
      {"{\"a\":\"\xff\"}", "block_metadata: invalid UTF-8"},
  };
  for (const auto& [text, error] : cases) {
    auto decoded = decode_block_metadata(text);
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_EQ(decoded.error(), error);
  }
}

TEST(BlockMetadataMembers, a_string_member_is_read_from_its_typed_part_or_as_kept) {
  // "workspaceHint" is a typed name held as a number, so it is kept and holds no string.
  auto decoded = decode_block_metadata(
      R"({"contextTitle":"PR 12","cwd":"/src/orbit","switchCount":3,"workspaceHint":7})");
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(block_metadata_text(*decoded, "cwd"), "/src/orbit");
  EXPECT_EQ(block_metadata_text(*decoded, "contextTitle"), "PR 12");
  EXPECT_EQ(block_metadata_text(*decoded, "switchCount"), std::nullopt);
  EXPECT_EQ(block_metadata_text(*decoded, "workspaceHint"), std::nullopt);
  EXPECT_EQ(block_metadata_text(*decoded, "absent"), std::nullopt);
  ASSERT_NE(find_kept_member(*decoded, "workspaceHint"), nullptr);
  EXPECT_EQ(find_kept_member(*decoded, "workspaceHint")->value, "7");
  EXPECT_EQ(find_kept_member(*decoded, "cwd"), nullptr);
}

TEST(BlockMetadataMembers, kept_members_are_set_and_erased_in_their_place_by_name) {
  auto decoded = decode_block_metadata(R"({"a":1,"m":2,"flushReason":"app_exit"})");
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  BlockMetadata metadata = std::move(decoded).value();
  set_kept_member(metadata, "g", R"({"x":[1]})");
  set_kept_member(metadata, "m", "true");
  set_kept_member(metadata, "z", "null");
  EXPECT_EQ(encode_block_metadata(metadata),
            R"({"a":1,"flushReason":"app_exit","g":{"x":[1]},"m":true,"z":null})");
  erase_kept_member(metadata, "a");
  erase_kept_member(metadata, "absent");
  EXPECT_EQ(encode_block_metadata(metadata),
            R"({"flushReason":"app_exit","g":{"x":[1]},"m":true,"z":null})");
}

TEST(BlockMetadataMembers, a_json_value_is_read_as_its_compact_text) {
  const json value = {{"windowTitle", "a.md"}, {"zoom", 2}, {"interactionEvidence", {1, 2}}};
  const BlockMetadata metadata = block_metadata_of_value(value);
  EXPECT_EQ(metadata.window.title, "a.md");
  EXPECT_EQ(metadata.interaction.evidence, "[1,2]");
  EXPECT_EQ(encode_block_metadata(metadata), json_text(value));
  EXPECT_EQ(block_metadata_of_value(json::array({1})), BlockMetadata{});
}

TEST(BlockMetadataReader, reads_only_the_parts_asked_for) {
  const std::string text = R"({"interactionShape":"burst","resolvedContext":)" + context_text() +
                           R"(,"surfaceKind":"editor"})";
  BlockMetadataReader reader;
  std::string rewritten;
  BlockMetadata only_surface;
  bool lifted = false;
  EXPECT_EQ(reader.read(text, {MetadataPart::kSurfaceKind}, rewritten, only_surface, lifted),
            MetadataReading::kStoredForm);
  EXPECT_TRUE(lifted);
  EXPECT_EQ(only_surface.surface_kind, "editor");
  EXPECT_FALSE(only_surface.resolved_context.has_value());
  EXPECT_FALSE(only_surface.interaction.shape.has_value());

  BlockMetadata all;
  EXPECT_EQ(reader.read(text, MetadataParts::all(), rewritten, all, lifted),
            MetadataReading::kStoredForm);
  ASSERT_TRUE(all.resolved_context.has_value());
  EXPECT_EQ(**all.resolved_context, small_context());
  EXPECT_EQ(all.interaction.shape, "burst");
  // Reading parts never keeps the untyped members: nothing of it is written back.
  EXPECT_TRUE(all.kept.empty());
}

// Rows that repeat a member text share its one record, unless the reading shares none; either
// way each row's records are those of its own text, whatever was read before it.
TEST(BlockMetadataReader, an_unshared_reading_reads_each_row_on_its_own) {
  const std::string text = "{\"resolvedContext\":" + context_text() + "}";
  ResolvedContext other_context = small_context();
  other_context.app.name = "Other";
  const std::string other =
      "{\"resolvedContext\":" + json_text(resolved_context_to_json(other_context)) + "}";
  // Each side the same reader's: reading the same text twice, then another one.
  const auto read = [](BlockMetadataReader& reader, const std::string& stored,
                       MetadataParts parts) {
    std::string rewritten;
    BlockMetadata out;
    bool lifted = false;
    EXPECT_EQ(reader.read(stored, parts, rewritten, out, lifted), MetadataReading::kStoredForm);
    EXPECT_TRUE(lifted);
    return out.resolved_context;
  };
  BlockMetadataReader reader;
  const auto shared_first = read(reader, text, MetadataParts::all());
  const auto unshared_first = read(reader, text, MetadataParts::all().unshared());
  const auto unshared_again = read(reader, text, MetadataParts::all().unshared());
  const auto unshared_other = read(reader, other, MetadataParts::all().unshared());
  const auto shared_again = read(reader, text, MetadataParts::all());
  ASSERT_TRUE(shared_first && unshared_first && unshared_again && unshared_other && shared_again);
  EXPECT_EQ(**shared_first, small_context());
  EXPECT_EQ(**unshared_first, small_context());
  EXPECT_EQ(**unshared_again, small_context());
  EXPECT_EQ(**unshared_other, other_context);
  EXPECT_EQ(&**shared_again, &**shared_first);
  EXPECT_NE(&**unshared_first, &**shared_first);
  EXPECT_NE(&**unshared_again, &**unshared_first);
}

TEST(BlockMetadataReader, tells_each_kind_of_stored_text_apart) {
  struct Case {
    std::string stored;
    MetadataReading reading;
    bool lifted;
    std::string rewritten;
  };
  const std::vector<Case> cases = {
      {R"({"surfaceKind":"x"})", MetadataReading::kStoredForm, true, ""},
      {"{}", MetadataReading::kStoredForm, false, ""},
      {"[1]", MetadataReading::kStoredForm, false, ""},
      {R"({ "surfaceKind" : "x" })", MetadataReading::kRewritten, true, R"({"surfaceKind":"x"})"},
      {"{ }", MetadataReading::kRewritten, true, "{}"},
      {"not json", MetadataReading::kNotJson, false, ""},
      {"{\"surfaceKind\":\"\xc3\"}", MetadataReading::kNotUtf8, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    BlockMetadataReader reader;
    std::string rewritten;
    BlockMetadata parts;
    bool lifted = false;
    EXPECT_EQ(reader.read(c.stored, MetadataParts::all(), rewritten, parts, lifted), c.reading);
    EXPECT_EQ(lifted, c.lifted);
    if (c.reading == MetadataReading::kRewritten) {
      EXPECT_EQ(rewritten, c.rewritten);
    }
  }
}

}  // namespace
}  // namespace vesperly
