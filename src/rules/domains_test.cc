#include "rules/domains.h"
#include "testing/case_names.h"

#include <cctype>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace vesperly {
namespace {

using Maybe = std::optional<std::string>;

struct DomainCase {
  const char* name;
  std::string input;
  Maybe expected;
};

void PrintTo(const DomainCase& c, std::ostream* os) { *os << c.name; }

std::string case_name(const ::testing::TestParamInfo<DomainCase>& info) { return info.param.name; }

class HostFromUrl : public ::testing::TestWithParam<DomainCase> {};

TEST_P(HostFromUrl, takes_the_host_part) {
  EXPECT_EQ(host_from_url(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, HostFromUrl,
    ::testing::Values(DomainCase{"scheme_and_path", "https://Example.com/path/page", "Example.com"},
                      DomainCase{"port_kept_and_blanks_trimmed", "  https://a.example:8080/x  ",
                                 "a.example:8080"},
                      DomainCase{"no_scheme_with_path", "example.com/path", "example.com"},
                      DomainCase{"no_scheme_no_path", "example.com", "example.com"},
                      DomainCase{"scheme_then_slash", "file:///Users/me/notes.txt", std::nullopt},
                      DomainCase{"empty", "", std::nullopt},
                      DomainCase{"only_blanks", " \t ", std::nullopt},
                      DomainCase{"second_scheme_marker_ends_the_part", "a://b://c", "b"},
                      DomainCase{"query_without_path", "https://example.com?q=1", "example.com"},
                      DomainCase{"fragment_without_path", "https://example.com#top", "example.com"},
                      DomainCase{"credentials_dropped", "https://user:secret@example.com/x",
                                 "example.com"},
                      DomainCase{"user_only_dropped", "ssh://git@example.com", "example.com"},
                      DomainCase{"at_sign_in_the_query_is_not_a_user",
                                 "https://example.com?next=a@b.c", "example.com"},
                      DomainCase{"at_sign_in_the_path_is_not_a_user",
                                 "https://example.com/@someone", "example.com"},
                      DomainCase{"credentials_and_nothing_else", "https://user@/x", std::nullopt},
                      DomainCase{"blanks_inside_the_part", "https:// spaced /x", "spaced"}),
    case_name);

class NormalizeDomain : public ::testing::TestWithParam<DomainCase> {};

TEST_P(NormalizeDomain, lowers_and_cuts_the_port) {
  EXPECT_EQ(normalize_domain(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Domains, NormalizeDomain,
    ::testing::Values(
        // Only dots at the very end of the text go, so the one before the port stays.
        DomainCase{"capitals_port_and_dot_before_port", "Example.COM.:8080", "example.com."},
        DomainCase{"every_trailing_dot", "Example.COM...", "example.com"},
        DomainCase{"blanks_around_trailing_dot", " a.example. ", "a.example"},
        DomainCase{"dot_behind_a_blank_kept", "a.example. . ", "a.example."},
        DomainCase{"only_dots", "...", std::nullopt},
        DomainCase{"only_blank_and_dot", " . ", std::nullopt},
        DomainCase{"empty", "", std::nullopt},
        // A leading ":" leaves an empty domain, which is a result, not nothing.
        DomainCase{"starts_with_colon", ":8080", ""},
        DomainCase{"non_ascii_lowered",
                   "\xc3\x9c"
                   "BER.Example",
                   "\xc3\xbc"
                   "ber.example"},
        DomainCase{"cyrillic_lowered",
                   "\xd0\x9f\xd0\xa0\xd0\x98\xd0\x9c\xd0\x95\xd0\xa0.\xd0\xa0\xd0\xa4",
                   "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80.\xd1\x80\xd1\x84"}),
    case_name);

class DomainWithoutWww : public ::testing::TestWithParam<DomainCase> {};

TEST_P(DomainWithoutWww, normalises_and_drops_leading_www_labels) {
  EXPECT_EQ(domain_without_www(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DomainWithoutWww,
    ::testing::Values(
        DomainCase{"address", "https://www.Example.com/path", "example.com"},
        DomainCase{"two_www_labels", "https://www.www.example.com", "example.com"},
        DomainCase{"bare_domain_in_capitals", "WWW.Example.COM.", "example.com"},
        DomainCase{"port_removed", "http://www.example.com:8080/x", "example.com"},
        DomainCase{"www_inside_a_label_kept", "wwwexample.com", "wwwexample.com"},
        DomainCase{"www_not_leading_kept", "app.www.example.com", "app.www.example.com"},
        DomainCase{"only_www_label", "www.", "www"},
        DomainCase{"only_www_labels", "www.www.", "www"}, DomainCase{"blank", "   ", std::nullopt},
        DomainCase{"only_a_port", ":443", std::nullopt},
        DomainCase{"credentials_never_kept", "https://me:pw@www.example.com", "example.com"},
        // The host is empty, so the whole text is normalised: the part before its ":".
        DomainCase{"scheme_then_slash_falls_back_to_the_text", "https:///x", "https"}),
    case_name);

struct KeyCase {
  std::string input;
  std::string expected;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << test::case_text(c.input); }

class AlnumLowerKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(AlnumLowerKey, keeps_ascii_letters_and_digits) {
  EXPECT_EQ(alnum_lower_key(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Names, AlnumLowerKey,
                         ::testing::Values(KeyCase{"Visual Studio Code", "visualstudiocode"},
                                           KeyCase{"Caf\xc3\xa9 2.0!", "caf20"}, KeyCase{"", ""},
                                           KeyCase{"\xe6\x97\xa5\xe6\x9c\xac", ""},
                                           KeyCase{"Z-z_9", "zz9"}));

}  // namespace
}  // namespace vesperly
