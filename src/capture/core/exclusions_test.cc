#include "capture/core/exclusions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "store/schema.h"
#include "store/settings.h"
#include "testing/case_names.h"

namespace vesperly {
namespace {

struct MatchCase {
  std::optional<std::string> app;
  std::optional<std::string> domain;
  bool expected;
};

class IsExcludedTest : public ::testing::TestWithParam<MatchCase> {
 protected:
  ExclusionLists lists{
      {"  slack  ", "Ärger App", "  "},
      normalize_excluded_domains({"Example.COM", "https://www.news.test:8443/a", "http://"})};
};

TEST_P(IsExcludedTest, apps_fold_ascii_and_domains_match_themselves_and_subdomains) {
  const auto& c = GetParam();
  std::optional<std::string_view> app, domain;
  if (c.app) app = *c.app;
  if (c.domain) domain = *c.domain;
  EXPECT_EQ(is_excluded(app, domain, lists), c.expected)
      << c.app.value_or("<none>") << " / " << c.domain.value_or("<none>");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsExcludedTest,
    ::testing::Values(
        MatchCase{"Slack", std::nullopt, true}, MatchCase{" SLACK ", std::nullopt, true},
        MatchCase{"Slack Beta", std::nullopt, false}, MatchCase{"Ärger App", std::nullopt, true},
        MatchCase{"äRGER APP", std::nullopt, false},
        // An empty or blank name falls through to the domain.
        MatchCase{"   ", "example.com", true}, MatchCase{"", "other.test", false},
        MatchCase{std::nullopt, "example.com", true},
        MatchCase{std::nullopt, "WWW.Example.com", true},
        MatchCase{std::nullopt, "mail.example.com", true},
        MatchCase{std::nullopt, "notexample.com", false},
        MatchCase{std::nullopt, "news.test", true}, MatchCase{std::nullopt, "live.news.test", true},
        MatchCase{std::nullopt, "http", true}, MatchCase{std::nullopt, std::nullopt, false},
        MatchCase{"Safari", "", false}),
    [](const auto& info) {
      return std::to_string(info.index) + "_" +
             test::case_name(info.param.app.value_or("none") + "_" + info.param.domain.value_or("none"));
    });

struct Sampled {
  std::optional<std::string> app_name;
  std::optional<std::string> domain;
  int tag = 0;
};

TEST(NameInExclusionList, keeps_an_allowed_snapshot_and_drops_an_excluded_or_missing_one) {
  ExclusionLists lists{{"Slack"}, {"example.com"}};
  auto kept = name_in_exclusion_list(std::optional<Sampled>(Sampled{"Safari", "a.test", 7}), lists);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->tag, 7);
  EXPECT_FALSE(
      name_in_exclusion_list(std::optional<Sampled>(Sampled{"slack", std::nullopt}), lists));
  EXPECT_FALSE(name_in_exclusion_list(
      std::optional<Sampled>(Sampled{std::nullopt, "www.example.com"}), lists));
  EXPECT_FALSE(name_in_exclusion_list(std::optional<Sampled>(), lists));
  EXPECT_TRUE(is_block_excluded(Sampled{"  SLACK", std::nullopt}, lists));
}

TEST(NormalizeExcludedDomains, same_host_from_url_and_from_capitals_with_trailing_dot) {
  EXPECT_EQ(normalize_excluded_domains({"https://www.Example.com/path", "EXAMPLE.com.", "", "  "}),
            (std::vector<std::string>{"example.com", "example.com"}));
}

TEST(NormalizeExcludedDomains, keeps_the_first_64_that_normalise) {
  std::vector<std::string> entries{"", " "};
  for (int i = 0; i < 70; ++i) entries.push_back("site" + std::to_string(i) + ".test");
  auto kept = normalize_excluded_domains(entries);
  ASSERT_EQ(kept.size(), 64u);
  EXPECT_EQ(kept.front(), "site0.test");
  EXPECT_EQ(kept.back(), "site63.test");
}

struct ListCase {
  std::string stored;
  std::vector<std::string> expected;
};

class ParseExclusionListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ParseExclusionListTest, keeps_text_elements_of_an_array) {
  EXPECT_EQ(parse_exclusion_list(GetParam().stored), GetParam().expected) << GetParam().stored;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseExclusionListTest,
    ::testing::Values(ListCase{R"(["Slack","Mail"])", {"Slack", "Mail"}},
                      // A stray value keeps the names around it.
                      ListCase{R"(["Slack",3,null,"Mail"])", {"Slack", "Mail"}},
                      ListCase{R"("Slack")", {}}, ListCase{R"({"a":"b"})", {}},
                      ListCase{"not json", {}}, ListCase{"", {}}, ListCase{"[]", {}}),
    [](const auto& info) {
      return std::to_string(info.index) + "_" + test::case_name(info.param.stored);
    });

class ReadExclusionListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(opened.ok());
    db = std::move(opened).value();
    ASSERT_TRUE(init_schema(db).ok());
  }
  Connection db;
};

TEST_F(ReadExclusionListsTest, apps_as_stored_and_domains_normalised) {
  ASSERT_TRUE(set_setting_value(db, "excludedApps", R"([" Slack ","Mail"])").ok());
  ASSERT_TRUE(set_setting_value(db, "excludedDomains", R"(["https://WWW.Example.com/x",""])").ok());
  auto lists = read_exclusion_lists(db);
  ASSERT_TRUE(lists.ok()) << lists.error();
  EXPECT_EQ(lists->apps, (std::vector<std::string>{" Slack ", "Mail"}));
  EXPECT_EQ(lists->domains, (std::vector<std::string>{"example.com"}));
}

TEST_F(ReadExclusionListsTest, missing_keys_read_as_empty_lists) {
  ASSERT_TRUE(db.exec("DELETE FROM local_settings").ok());
  auto lists = read_exclusion_lists(db);
  ASSERT_TRUE(lists.ok());
  EXPECT_TRUE(lists->apps.empty());
  EXPECT_TRUE(lists->domains.empty());
}

TEST_F(ReadExclusionListsTest, a_settings_read_error_passes_up_unchanged) {
  ASSERT_TRUE(db.exec("DROP TABLE local_settings").ok());
  EXPECT_EQ(read_exclusion_lists(db).error(),
            "get_setting_string prepare excludedApps: no such table: local_settings");
}

}  // namespace
}  // namespace vesperly
