#include "rules/evidence_destination.h"
#include "base/json_text.h"
#include "testing/case_names.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace vesperly {
namespace {

struct BlockPlace {
  std::optional<nlohmann::json> metadata;
  std::optional<std::string> domain;
};

struct DestinationCase {
  const char* label;
  BlockPlace block;
  std::optional<std::string> expected;
};

BlockPlace with_metadata(nlohmann::json metadata, std::optional<std::string> domain = {}) {
  return {std::move(metadata), std::move(domain)};
}

BlockPlace with_domain(std::string domain) { return {std::nullopt, std::move(domain)}; }

class EvidenceDestinationKeyTest : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(EvidenceDestinationKeyTest, first_rule_that_yields_a_key) {
  EXPECT_EQ(evidence_destination_key(GetParam().block.metadata, GetParam().block.domain),
            GetParam().expected)
      << GetParam().label;
}

// The writer reads the rules' members from the stored text capture printed, in place.
TEST_P(EvidenceDestinationKeyTest, the_stored_text_gives_the_key_its_value_gives) {
  std::optional<std::string> text;
  if (GetParam().block.metadata) text = json_text(*GetParam().block.metadata);
  EXPECT_EQ(evidence_destination_key_of_text(text, GetParam().block.domain), GetParam().expected)
      << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, EvidenceDestinationKeyTest,
    ::testing::Values(
        DestinationCase{
            "project id unchanged",
            with_metadata({{"effectiveProjectId", "proj_42"}, {"workspaceHint", "x"}}, "a.test"),
            "proj_42"},
        DestinationCase{
            "empty project id falls to a host-like hint",
            with_metadata({{"effectiveProjectId", ""}, {"workspaceHint", "api.acme.io"}}),
            "domain:api.acme.io"},
        DestinationCase{"hint with a space", with_metadata({{"workspaceHint", "acme web.app"}}),
                        "workspace:acme web.app"},
        DestinationCase{"hint with a slash", with_metadata({{"workspaceHint", "acme/web.app"}}),
                        "workspace:acme/web.app"},
        DestinationCase{"hint without a dot", with_metadata({{"workspaceHint", "vesperly"}}),
                        "workspace:vesperly"},
        DestinationCase{"hint beginning with a dot", with_metadata({{"workspaceHint", ".config"}}),
                        "workspace:.config"},
        DestinationCase{"cwd last component", with_metadata({{"cwd", "/Users/me/src/engine"}}),
                        "workspace:engine"},
        DestinationCase{"cwd windows style", with_metadata({{"cwd", "C:\\work\\site.dev"}}),
                        "domain:site.dev"},
        DestinationCase{"cwd ending in a slash leaves it to the domain",
                        with_metadata({{"cwd", "/Users/me/src/"}}, "a.test"), "domain:a.test"},
        DestinationCase{
            "repository page",
            with_metadata({{"browserUrl", "https://github.com/acme/engine/pull/7"}}, "github.com"),
            "repo:acme/engine"},
        DestinationCase{
            "empty pieces are dropped",
            with_metadata({{"browserUrl", "https://github.com//acme//engine"}}, "github.com"),
            "repo:acme/engine"},
        DestinationCase{"one path piece only",
                        with_metadata({{"browserUrl", "https://github.com/acme"}}, "github.com"),
                        "domain:github.com"},
        DestinationCase{"code host without metadata", with_domain("github.com"),
                        "domain:github.com"},
        DestinationCase{"metadata that is not an object holds no rule",
                        with_metadata(nlohmann::json::array({"cwd"}), "github.com"),
                        "domain:github.com"},
        DestinationCase{
            "subdomain of the code host is a plain domain",
            with_metadata({{"browserUrl", "https://gist.github.com/a/b"}}, "gist.github.com"),
            "domain:gist.github.com"},
        DestinationCase{"empty domain", with_domain(""), std::nullopt},
        DestinationCase{"nothing at all", BlockPlace{}, std::nullopt},
        DestinationCase{"empty metadata and no domain", with_metadata(nlohmann::json::object()),
                        std::nullopt}),
    [](const auto& info) { return test::case_name(info.param.label); });

// Texts not in the printed form are read as their value; a text that is no JSON holds no member.
TEST(EvidenceDestinationKeyOfText, texts_in_another_form_are_read_as_their_value) {
  const struct {
    const char* label;
    const char* text;
    std::optional<std::string> expected;
  } kCases[] = {
      {"white space", R"({ "cwd" : "/Users/me/src/engine" })", "workspace:engine"},
      {"members out of order", R"({"workspaceHint":"vesperly","cwd":"/x/engine"})",
       "workspace:vesperly"},
      {"escaped member name", R"({"\u0063wd":"/x/engine"})", "workspace:engine"},
      {"not JSON", R"({"cwd":"/x/engine")", "domain:a.test"},
      {"a number where a text belongs", R"({"cwd":7})", "domain:a.test"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(evidence_destination_key_of_text(std::string(c.text), "a.test"), c.expected)
        << c.label;
  }
}

TEST(EvidenceContextKey, joins_app_and_domain_with_empty_texts_for_absent_members) {
  EXPECT_EQ(evidence_context_key("Safari", "a.test"), "Safari|a.test");
  EXPECT_EQ(evidence_context_key("Code", std::nullopt), "Code|");
  EXPECT_EQ(evidence_context_key(std::nullopt, std::nullopt), "|");
}

}  // namespace
}  // namespace vesperly
