// Checks in one pass, without building a value, whether a JSON text is exactly the compact text
// json_text writes for the value it holds, so a stored text in that form can be copied into a
// reply as it is; and finds the members of a top-level object, so a reader can take one member
// without parsing the rest. Any doubt answers "not canonical": the caller then parses and writes
// the value again, which gives the same bytes the plain path always gave.
// Thread-safety: pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vesperly {

// One member of a top-level object: `name` is the raw text between the name's quotes, `value`
// the complete text of its value. With a memo, `known` names the value the memo holds with
// these very bytes (0 when it holds none), so a reader can key what it makes of the value by it
// instead of by the bytes.
struct JsonMemberSpan {
  std::string_view name;
  std::string_view value;
  uint64_t known = 0;
};

// The large member values of top-level objects found canonical by earlier checks, so a walk
// over many rows that repeat them (a day of blocks sharing a context) checks each once. Only a
// few are kept: a value seen again outlives those seen once, so the members unique to each row
// (its raw context) do not push out the contexts the rows share. Not shared between threads.
class CanonicalMemo {
 public:
  CanonicalMemo() = default;
  // A memo of the numbers only, for a walk that reads a few members of texts that never repeat
  // their large values: keeping those would only copy them.
  static CanonicalMemo numbers_only() {
    CanonicalMemo memo;
    memo.keeps_values_ = false;
    return memo;
  }

  // Keeps `value` when it is an object or array of at least kLeastBytes, and answers the name
  // it is kept by (never 0, never given to other bytes), or 0 when it is not kept.
  uint64_t remember(std::string_view value);
  // The name of a kept value with these very bytes (counted as met again), else remember's.
  uint64_t name_of(std::string_view value) {
    // Most members are too small or of a kind never kept: answered without a call.
    if (!keeps_values_ || value.size() < kLeastBytes ||
        (value.front() != '{' && value.front() != '[')) {
      return 0;
    }
    return name_of_kept_kind(value);
  }
  // The value at `index` of values() was met again; answers the name it is kept by.
  uint64_t matched(size_t index) {
    repeated_[index] = true;
    return names_[index];
  }
  const std::vector<std::string>& values() const { return values_; }
  // The first eight bytes of each value, so most values that differ are passed over without
  // comparing their bytes.
  const std::vector<uint64_t>& heads() const { return heads_; }

  // Fractional number texts found canonical before: the rows of a day repeat a few confidences,
  // and checking one means writing it again, so each is checked once.
  bool knows_number(std::string_view token) const;
  void remember_number(std::string_view token);

 private:
  static constexpr size_t kNumberSlots = 64;
  static constexpr size_t kLongestNumber = 24;
  static size_t number_slot(std::string_view token);
  std::array<std::array<char, kLongestNumber>, kNumberSlots> numbers_{};
  std::array<uint8_t, kNumberSlots> number_sizes_{};

  uint64_t name_of_kept_kind(std::string_view value);

  static constexpr size_t kLeastBytes = 64;
  static constexpr size_t kMostValues = 16;
  bool keeps_values_ = true;
  std::vector<std::string> values_;
  std::vector<uint64_t> heads_;
  std::vector<uint64_t> names_;
  std::vector<bool> repeated_;
  size_t next_ = 0;
  uint64_t last_name_ = 0;
};

// What checking texts for the stored form has taught, by a hash of each text's bytes, so a
// reader that goes over the same rows again (a day's listings and summary, each time the day is
// shown) checks each text once: a text met before answers at once, its members found again at
// the same places. Only texts found in the stored form are kept, and only a bounded number of
// them (the older half gives way). The hash is keyed afresh for each instance, so no text can be
// made to pass for another one that was checked.
// Thread-safety: one thread at a time (its owner's guard serialises the readers).
class CheckedTexts {
 public:
  // The most texts kept at once: a reading of more texts than this never meets its first ones
  // again, so it gains nothing by keeping them.
  static constexpr size_t kMostKeptTexts = 8192;

  CheckedTexts();
  ~CheckedTexts();
  CheckedTexts(const CheckedTexts&) = delete;
  CheckedTexts& operator=(const CheckedTexts&) = delete;
  // Assigning a fresh instance forgets every text kept (and takes a new key).
  CheckedTexts& operator=(CheckedTexts&&) noexcept;

  // As is_canonical_json, with the same verdict, members and names in `memo`.
  bool check(std::string_view text, std::vector<JsonMemberSpan>* members,
             CanonicalMemo* memo = nullptr);

 private:
  struct State;
  void rotate();
  std::unique_ptr<State> state_;
};

// True when `text` is one JSON value with no white space, object members in strictly ascending
// byte order of their names, and every string and number in the form json_text writes. When it
// is and the value is an object, `members` (when given) holds its members in order; otherwise
// `members` is left empty.
// With `memo`, member values it holds are taken as checked and new large ones are added to it.
bool is_canonical_json(std::string_view text, std::vector<JsonMemberSpan>* members = nullptr,
                       CanonicalMemo* memo = nullptr);

// The value text of the member named `name` (a plain name: no quote, backslash or control
// character), or nothing.
std::optional<std::string_view> find_member_span(const std::vector<JsonMemberSpan>& members,
                                                 std::string_view name);

// The value of a text is_canonical_json accepted, built without the library's lexer: the same
// value json::parse gives (integers unsigned when not negative). Nothing for any other text.
std::optional<nlohmann::json> canonical_json_value(std::string_view text);

// The same value of a text already found canonical, or of a member's value `members` gave for
// one: it is not checked again. Only for such texts; any other may be read wrongly.
std::optional<nlohmann::json> checked_canonical_value(std::string_view text);

// The text a canonical string value (quotes included) holds; nothing when `value` is no string.
std::optional<std::string> canonical_string_value(std::string_view value);

}  // namespace vesperly
