#include "activity/destination_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "activity/key_list.h"
#include "store/database.h"
#include "testing/case_names.h"
#include "testing/fake_clock.h"
#include "testing/store_sql.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using ::testing::ElementsAre;

constexpr int64_t kT0 = 1'700'000'000'000;

struct StoredEntry {
  std::string label;
  std::optional<std::string> aliases;
  std::string kind;
  int64_t created_at_ms = 0;
  int64_t updated_at_ms = 0;
};

class DestinationRegistryTest : public ::testing::Test {
 protected:
  void exec(const std::string& sql) { vesperly::test::exec_sql(app_, sql); }

  // An entry as another writer would have left it; `aliases` is the stored text itself.
  void insert_entry(const std::string& key, const std::string& aliases, int64_t updated = 1,
                    const std::string& label = "Label", const std::string& kind = "project") {
    auto db = db_write_lock(app_);
    ASSERT_TRUE(db.ok()) << db.error();
    auto stmt = (*db)->prepare(
        "INSERT INTO destination_registry(canonical_key, label, aliases, kind, created_at_ms, "
        "updated_at_ms) VALUES(?1, ?2, ?3, ?4, 1, ?5)");
    ASSERT_TRUE(stmt.ok()) << stmt.error();
    ASSERT_TRUE(stmt->bind_text(1, key).ok());
    ASSERT_TRUE(stmt->bind_text(2, label).ok());
    ASSERT_TRUE(stmt->bind_text(3, aliases).ok());
    ASSERT_TRUE(stmt->bind_text(4, kind).ok());
    ASSERT_TRUE(stmt->bind_int64(5, updated).ok());
    ASSERT_TRUE(stmt->run().ok());
  }

  std::optional<StoredEntry> stored(const std::string& key) {
    auto db = db_write_lock(app_);
    EXPECT_TRUE(db.ok()) << db.error();
    auto stmt = (*db)->prepare(
        "SELECT label, aliases, kind, created_at_ms, updated_at_ms FROM destination_registry "
        "WHERE canonical_key = ?1");
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    EXPECT_TRUE(stmt->bind_text(1, key).ok());
    auto row = stmt->step();
    if (!row.ok() || !*row) return std::nullopt;
    return StoredEntry{stmt->column_text(0), stmt->column_optional_text(1), stmt->column_text(2),
                       stmt->column_int64(3), stmt->column_int64(4)};
  }

  std::vector<std::string> aliases_of(const std::string& key) {
    auto entry = stored(key);
    EXPECT_TRUE(entry && entry->aliases) << key;
    return entry && entry->aliases ? parse_key_list(*entry->aliases) : std::vector<std::string>{};
  }

  void register_alias(const std::string& raw, const std::string& canonical,
                      std::optional<std::string> label = std::nullopt,
                      std::optional<std::string> kind = std::nullopt) {
    auto done = register_alias_blocking(app_, raw, canonical, label, kind, clock_);
    ASSERT_TRUE(done.ok()) << done.error();
  }

  std::optional<std::string> resolve(const std::string& raw) {
    auto key = resolve_canonical_blocking(app_, raw);
    EXPECT_TRUE(key.ok()) << key.error();
    return key.ok() ? *key : std::nullopt;
  }

  test::TempHome home_;
  AppHandle app_;
  test::FakeClock clock_{kT0};
};

TEST_F(DestinationRegistryTest, equal_keys_change_nothing) {
  register_alias("repo:o/r", "repo:o/r", "Repo");
  EXPECT_FALSE(stored("repo:o/r"));
}

TEST_F(DestinationRegistryTest, missing_canonical_entry_is_created_holding_only_the_key) {
  register_alias("domain:a.com", "proj-1");
  auto entry = stored("proj-1");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->label, "proj-1");
  EXPECT_EQ(entry->kind, "standalone");
  EXPECT_EQ(entry->aliases, R"(["domain:a.com"])");
  EXPECT_EQ(entry->created_at_ms, kT0);
  EXPECT_EQ(entry->updated_at_ms, kT0);

  register_alias("x", "proj-2", "Project Two", "learned");
  EXPECT_EQ(stored("proj-2")->label, "Project Two");
  EXPECT_EQ(stored("proj-2")->kind, "learned");
}

TEST_F(DestinationRegistryTest, entry_keyed_by_the_alias_folds_into_the_canonical_entry) {
  insert_entry("canon", R"(["A"])");
  insert_entry("raw", R"(["B","A"])");
  clock_.advance_ms(10);
  register_alias("raw", "canon");
  EXPECT_THAT(aliases_of("canon"), ElementsAre("A", "raw", "B"));
  EXPECT_FALSE(stored("raw"));
  EXPECT_EQ(stored("canon")->updated_at_ms, kT0 + 10);
}

TEST_F(DestinationRegistryTest, entry_holding_the_alias_folds_into_a_third_entry) {
  insert_entry("canon", R"(["A"])");
  insert_entry("holder", R"(["raw","C","canon"])");
  insert_entry("longer", R"(["raw-longer"])");
  register_alias("raw", "canon");
  EXPECT_THAT(aliases_of("canon"), ElementsAre("A", "raw", "holder", "C"));
  EXPECT_FALSE(stored("holder"));
  EXPECT_THAT(aliases_of("longer"), ElementsAre("raw-longer"));
}

TEST_F(DestinationRegistryTest, key_whose_quoted_form_sits_inside_another_element_has_no_holder) {
  // The stored text holds "raw" in quotes, but only as the tail of another element.
  insert_entry("canon", "[]");
  insert_entry("lookalike", key_list_text({"x\"raw"}));
  register_alias("raw", "canon");
  EXPECT_THAT(aliases_of("canon"), ElementsAre("raw"));
  EXPECT_TRUE(stored("lookalike"));
}

TEST_F(DestinationRegistryTest, crafted_key_cannot_span_two_elements) {
  insert_entry("canon", "[]");
  insert_entry("pair", R"(["a","b"])");
  register_alias("a\",\"b", "canon");
  EXPECT_THAT(aliases_of("canon"), ElementsAre("a\",\"b"));
  EXPECT_THAT(aliases_of("pair"), ElementsAre("a", "b"));
  EXPECT_EQ(resolve("a\",\"b"), "canon");
}

TEST_F(DestinationRegistryTest, absent_canonical_entry_leaves_the_source_entry_alone) {
  insert_entry("raw", R"(["B"])");
  register_alias("raw", "canon");
  EXPECT_THAT(aliases_of("canon"), ElementsAre("raw"));
  EXPECT_THAT(aliases_of("raw"), ElementsAre("B"));
}

TEST_F(DestinationRegistryTest, existing_entry_keeps_its_label_and_kind) {
  insert_entry("canon", "[]", 1, "Original", "project");
  register_alias("raw", "canon", "New label", "learned");
  EXPECT_EQ(stored("canon")->label, "Original");
  EXPECT_EQ(stored("canon")->kind, "project");
}

TEST_F(DestinationRegistryTest, registering_a_held_alias_again_rewrites_the_list_without_own_key) {
  insert_entry("canon", R"(["x","canon","y"])");
  clock_.advance_ms(7);
  register_alias("x", "canon");
  EXPECT_EQ(stored("canon")->aliases, R"(["x","y"])");
  EXPECT_EQ(stored("canon")->updated_at_ms, kT0 + 7);
}

TEST_F(DestinationRegistryTest, unreadable_canonical_list_is_rebuilt_from_the_new_keys) {
  insert_entry("canon", "oops");
  insert_entry("raw", R"(["B"])");
  register_alias("raw", "canon");
  EXPECT_THAT(aliases_of("canon"), ElementsAre("raw", "B"));
}

TEST_F(DestinationRegistryTest, null_alias_list_fails_registering_to_that_entry) {
  exec(
      "INSERT INTO destination_registry(canonical_key, label, aliases, kind, created_at_ms, "
      "updated_at_ms) VALUES('canon', 'L', NULL, 'k', 1, 1)");
  auto done = register_alias_blocking(app_, "raw", "canon", std::nullopt, std::nullopt, clock_);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(),
            "register_alias canonical query: column aliases (index 0): expected text, found null");
}

TEST_F(DestinationRegistryTest, failed_delete_rolls_back_the_fold) {
  insert_entry("canon", R"(["A"])");
  insert_entry("raw", R"(["B"])");
  exec(
      "CREATE TRIGGER pin_raw BEFORE DELETE ON destination_registry "
      "BEGIN SELECT RAISE(ABORT, 'entry pinned'); END");
  auto done = register_alias_blocking(app_, "raw", "canon", std::nullopt, std::nullopt, clock_);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "register_alias delete: entry pinned");
  EXPECT_THAT(aliases_of("canon"), ElementsAre("A"));
  EXPECT_TRUE(stored("raw"));
}

struct ResolveCase {
  std::string raw;
  std::optional<std::string> expected;
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << test::case_text(c.raw); }

class ResolveCanonicalTest : public DestinationRegistryTest,
                             public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveCanonicalTest, resolves_keys_and_aliases) {
  insert_entry("repo:Org/App", R"(["domain:app.io","workspace:app"])");
  insert_entry("tricky", key_list_text({"x\"hidden", "a_b", "50%"}));
  EXPECT_EQ(resolve(GetParam().raw), GetParam().expected) << GetParam().raw;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ResolveCanonicalTest,
    ::testing::Values(ResolveCase{"repo:Org/App", "repo:Org/App"},
                      ResolveCase{"repo:org/app", std::nullopt},  // the direct lookup is exact
                      ResolveCase{"domain:app.io", "repo:Org/App"},
                      ResolveCase{"DOMAIN:APP.IO", std::nullopt},  // letter case is bytes too
                      ResolveCase{"domain:app", std::nullopt},       // part of an alias
                      ResolveCase{"domain:app.io\",\"workspace:app", std::nullopt},
                      ResolveCase{"hidden",
                                  std::nullopt},  // quoted form only inside another element
                      ResolveCase{"domain:%", std::nullopt},  // no wildcards
                      ResolveCase{"a_b", "tricky"}, ResolveCase{"aXb", std::nullopt},
                      ResolveCase{"50%", "tricky"}, ResolveCase{"unknown", std::nullopt}));

TEST_F(DestinationRegistryTest, list_is_newest_first_and_reads_bad_lists_as_empty) {
  insert_entry("older", R"(["a"])", 100);
  insert_entry("newer", "not a list", 200);
  exec(
      "INSERT INTO destination_registry(canonical_key, label, aliases, kind, created_at_ms, "
      "updated_at_ms) VALUES('null_aliases', 'L', NULL, 'k', 1, 300)");
  auto entries = get_destination_registry_blocking(app_);
  ASSERT_TRUE(entries.ok()) << entries.error();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].canonical_key, "newer");
  EXPECT_TRUE((*entries)[0].aliases.empty());
  EXPECT_EQ(destination_registry_entry_text((*entries)[1]),
            R"({"aliases":["a"],"canonicalKey":"older","createdAtMs":1,"kind":"project",)"
            R"("label":"Label","projectId":null,"updatedAtMs":100})");
}

TEST(AliasLikePatternTest, escapes_wildcards_and_the_escape_character) {
  EXPECT_EQ(alias_like_pattern("a_b%c"), "%\"a\\_b\\%c\"%");
  EXPECT_EQ(alias_like_pattern("q\"b\\"), "%\"q\\\\\"b\\\\\\\\\"%");
}

TEST(RemoveAliasEntryTest, removes_every_equal_element_keeping_order) {
  EXPECT_THAT(remove_alias_entry({"a", "k", "b", "k"}, "k"), ElementsAre("a", "b"));
  EXPECT_THAT(remove_alias_entry({"K", "kk"}, "k"), ElementsAre("K", "kk"));
}

}  // namespace
}  // namespace vesperly
