#include "base/unicode_lower.h"

#include <algorithm>
#include <vector>

#include "base/utf8.h"

namespace vesperly {
namespace {

struct LowerRun {
  char32_t first;
  char32_t last;
  int delta;
  int stride;  // 1: every code point of the run maps; 2: every other one, from `first`
};

struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "base/unicode_lower_table.inc"

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kFinalSigma = 0x03C2;
constexpr char32_t kSmallSigma = 0x03C3;

// Marks and word-inner punctuation that the final-sigma rule looks through: the combining
// blocks of the common scripts, the apostrophes and dots of Word_Break MidLetter/MidNumLet, the
// soft hyphen and the zero-width format characters.
bool is_case_ignorable(char32_t cp) {
  switch (cp) {
    case 0x0027:
    case 0x002E:
    case 0x003A:
    case 0x005E:
    case 0x0060:
    case 0x00A8:
    case 0x00AD:
    case 0x00AF:
    case 0x00B4:
    case 0x00B7:
    case 0x00B8:
    case 0x0387:
    case 0x055F:
    case 0x05F4:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFE13:
    case 0xFE52:
    case 0xFE55:
    case 0xFF07:
    case 0xFF0E:
    case 0xFF1A:
      return true;
    default:
      break;
  }
  return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x0483 && cp <= 0x0489) ||
         (cp >= 0x02B0 && cp <= 0x02FF) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
         (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x20D0 && cp <= 0x20FF) ||
         (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFE20 && cp <= 0xFE2F) || cp == 0xFEFF;
}

// Σ becomes ς at the end of a word: a cased letter comes before it and none after it, looking
// through case-ignorable characters on both sides.
bool is_final_sigma(const std::vector<char32_t>& text, size_t at) {
  bool cased_before = false;
  for (size_t i = at; i-- > 0;) {
    if (is_case_ignorable(text[i])) continue;
    cased_before = is_cased(text[i]);
    break;
  }
  if (!cased_before) return false;
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (is_case_ignorable(text[i])) continue;
    return !is_cased(text[i]);
  }
  return true;
}

}  // namespace

char32_t simple_lower(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  auto run = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), cp,
                              [](char32_t value, const LowerRun& r) { return value < r.first; });
  if (run == std::begin(kLowerRuns)) return cp;
  --run;
  if (cp > run->last || (cp - run->first) % run->stride != 0) return cp;
  return static_cast<char32_t>(static_cast<int64_t>(cp) + run->delta);
}

bool is_cased(char32_t cp) {
  auto range = std::upper_bound(std::begin(kCasedRanges), std::end(kCasedRanges), cp,
                                [](char32_t value, const CodeRange& r) { return value < r.first; });
  if (range == std::begin(kCasedRanges)) return false;
  --range;
  return cp <= range->last;
}

std::string unicode_lower(std::string_view text) {
  // Most texts are ASCII: they need neither the decoded code points nor the tables.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
  }
  std::vector<char32_t> code_points;
  code_points.reserve(text.size());
  bool ascii = true;
  for (size_t at = 0; at < text.size();) {
    const Utf8Step step = decode_utf8_at(text, at);
    code_points.push_back(step.code_point);
    ascii = ascii && step.valid && step.code_point < 0x80;
    at += step.length;
  }
  std::string out;
  out.reserve(text.size());
  if (ascii) {
    for (char32_t cp : code_points) out += static_cast<char>(simple_lower(cp));
    return out;
  }
  for (size_t i = 0; i < code_points.size(); ++i) {
    const char32_t cp = code_points[i];
    if (cp == 0x0130) {
      out += 'i';
      append_utf8(out, 0x0307);
    } else if (cp == kCapitalSigma) {
      append_utf8(out, is_final_sigma(code_points, i) ? kFinalSigma : kSmallSigma);
    } else {
      append_utf8(out, simple_lower(cp));
    }
  }
  return out;
}

}  // namespace vesperly
