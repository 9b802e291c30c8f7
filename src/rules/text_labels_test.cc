#include "rules/text_labels.h"
#include "testing/case_names.h"

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vesperly {
namespace {

struct LabelsCase {
  const char* name;
  std::vector<std::string> labels;
  std::string reference;
  std::vector<std::string> expected;
};

void PrintTo(const LabelsCase& c, std::ostream* os) { *os << c.name; }

class RetainDistinctLabels : public ::testing::TestWithParam<LabelsCase> {};

TEST_P(RetainDistinctLabels, keeps_labels_that_add_to_the_reference) {
  EXPECT_EQ(retain_distinct_labels(GetParam().labels, GetParam().reference), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RetainDistinctLabels,
    ::testing::Values(
        LabelsCase{"equal_in_other_case_dropped", {"Inbox", "Drafts"}, "INBOX", {"Drafts"}},
        LabelsCase{
            "label_containing_reference_dropped", {"Inbox - Work", "Sent"}, "inbox", {"Sent"}},
        LabelsCase{"label_inside_reference_dropped", {"Work", "Mail"}, "Work Inbox", {"Mail"}},
        // A label of one or two bytes is kept even when the reference contains it.
        LabelsCase{"short_label_inside_reference_kept", {"In", "x", "Inb"}, "Inbox", {"In", "x"}},
        LabelsCase{
            "order_and_form_kept", {"Beta", "alpha", "Beta"}, "gamma", {"Beta", "alpha", "Beta"}},
        LabelsCase{"empty_reference_removes_all", {"a", "bcd"}, "", {}},
        LabelsCase{"empty_label_inside_any_reference_kept", {""}, "abc", {""}},
        LabelsCase{"non_ascii_compared_lower_case",
                   {"\xc3\x9c"
                    "bersicht",
                    "Plan"},
                   "\xc3\xbc"
                   "bersicht",
                   {"Plan"}},
        LabelsCase{"empty_list", {}, "abc", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SuffixCase {
  std::string text;
  char open;
  char close;
  std::string expected;
};

void PrintTo(const SuffixCase& c, std::ostream* os) { *os << test::case_text(c.text); }

class TrimBracketedSuffix : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(TrimBracketedSuffix, removes_only_a_numbered_marker) {
  const SuffixCase& c = GetParam();
  EXPECT_EQ(trim_bracketed_suffix(c.text, c.open, c.close), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Titles, TrimBracketedSuffix,
                         ::testing::Values(SuffixCase{"Notes (2)", '(', ')', "Notes"},
                                           SuffixCase{"Notes (final)", '(', ')', "Notes (final)"},
                                           SuffixCase{"Notes (2)  \n", '(', ')', "Notes"},
                                           SuffixCase{"Notes ()", '(', ')', "Notes"},
                                           SuffixCase{"(3)", '(', ')', ""},
                                           SuffixCase{"Report [12]", '(', ')', "Report [12]"},
                                           SuffixCase{"Report [12]", '[', ']', "Report"},
                                           SuffixCase{"Notes  ", '(', ')', "Notes"},
                                           SuffixCase{"", '(', ')', ""},
                                           SuffixCase{"No opening 2)", '(', ')', "No opening 2)"},
                                           SuffixCase{"Draft (1) copy", '(', ')', "Draft (1) copy"},
                                           // Only the last opening counts.
                                           SuffixCase{"Plan (a(7)", '(', ')', "Plan (a"},
                                           SuffixCase{"Plan (7 )", '(', ')', "Plan (7 )"},
                                           SuffixCase{"Notes\xc2\xa0(4)", '(', ')', "Notes"},
                                           SuffixCase{"Notes (2) (3)", '(', ')', "Notes (2)"}));

}  // namespace
}  // namespace vesperly
