#include "metadata/stored_records.h"

#include <string.h>

#include <cstdint>
#include <limits>
#include <utility>

#include "base/canonical_cursor.h"
#include "metadata/vocabulary.h"

namespace vesperly {
namespace {

// Every reader below answers false both for a record the lookups refuse and for a form it does
// not read itself; the caller cannot tell them apart and reads the text the general way.

// Missing and null are the same for an optional text; any other kind than a string fails.
bool optional_text(CanonicalCursor& c, std::optional<std::string>& out) {
  if (c.null()) {
    out.reset();
    return true;
  }
  return c.string(out.emplace());
}

// Any number, as the library's double narrowed to 32 bits.
bool float32(CanonicalCursor& c, float& out, bool& seen) {
  const char first = c.peek();
  if (first != '-' && (first < '0' || first > '9')) return false;
  std::string_view token;
  bool is_integer = false;
  double value = 0;
  if (!c.number(token, is_integer) || !canonical_number_as_double(token, is_integer, value)) {
    return false;
  }
  out = static_cast<float>(value);
  seen = true;
  return true;
}

template <typename Enum>
bool enumeration(CanonicalCursor& c, Enum& out, std::optional<Enum> (*from_name)(std::string_view)) {
  std::string_view text;
  std::string scratch;
  if (!c.string_view(text, scratch)) return false;
  const std::optional<Enum> value = from_name(text);
  if (!value) return false;
  out = *value;
  return true;
}

// An optional sub-record: missing and null give none.
// Reads an object member by member: `member` reads the value of a name it knows, skips any other
// (members the program does not know are kept in the text, not in the record) and answers whether
// the value could be read.
template <typename Member>
bool members(CanonicalCursor& c, Member member) {
  if (!c.open_object()) return false;
  std::string_view name;
  while (c.next_member(name)) {
    if (!member(name)) return false;
  }
  return true;
}

template <typename Field, typename Read>
bool optional_record(CanonicalCursor& c, std::optional<Field>& out, Read read) {
  if (c.null()) {
    out.reset();
    return true;
  }
  return read(c, out.emplace());
}

// A structured or an identity field: the same members, a structured one with a path besides.
template <typename Field>
bool keyed_field(CanonicalCursor& c, Field& f) {
  bool confidence = false;
  return members(c, [&](std::string_view name) {
    if (name == "confidence") return float32(c, f.confidence, confidence);
    if (name == "key") return optional_text(c, f.key);
    if (name == "kind") return optional_text(c, f.kind);
    if (name == "name") return optional_text(c, f.name);
    if constexpr (requires { f.path; }) {
      if (name == "path") return optional_text(c, f.path);
    }
    c.skip();
    return true;
  }) && confidence;
}

bool structured(CanonicalCursor& c, ResolvedStructuredField& f) { return keyed_field(c, f); }
bool identity(CanonicalCursor& c, ResolvedIdentityField& f) { return keyed_field(c, f); }

bool activity(CanonicalCursor& c, ResolvedActivityField& f) {
  bool confidence = false;
  return members(c, [&](std::string_view name) {
    bool ok = true;
    if (name == "confidence") {
      ok = float32(c, f.confidence, confidence);
    } else if (name == "kind") {
      if (c.null()) {
        f.kind.reset();
      } else {
        ok = enumeration(c, f.kind.emplace(), activity_kind_from_name);
      }
    } else {
      c.skip();
    }
    return ok;
  }) && confidence;
}

bool app(CanonicalCursor& c, ResolvedApp& app) {
  bool named = false;
  return members(c, [&](std::string_view name) {
    bool ok = true;
    if (name == "bundleId") {
      ok = optional_text(c, app.bundle_id);
    } else if (name == "name") {
      ok = named = c.string(app.name);
    } else if (name == "process") {
      ok = optional_text(c, app.process);
    } else {
      c.skip();
    }
    return ok;
  }) && named;
}

bool surface(CanonicalCursor& c, ResolvedField& surface) {
  bool confidence = false, value = false;
  return members(c, [&](std::string_view name) {
    bool ok = true;
    if (name == "confidence") {
      ok = float32(c, surface.confidence, confidence);
    } else if (name == "value") {
      ok = value = enumeration(c, surface.value, surface_kind_from_name);
    } else {
      c.skip();
    }
    return ok;
  }) && confidence && value;
}

bool raw(CanonicalCursor& c, RawContextEcho& raw) {
  return members(c, [&](std::string_view name) {
    bool ok = true;
    if (name == "domain") {
      ok = optional_text(c, raw.domain);
    } else if (name == "url") {
      ok = optional_text(c, raw.url);
    } else if (name == "windowTitle") {
      ok = optional_text(c, raw.window_title);
    } else {
      c.skip();
    }
    return ok;
  });
}

constexpr size_t kRoomForStrategies = 16;

bool meta(CanonicalCursor& c, ResolutionMeta& meta) {
  bool overall = false, strategies = false;
  return members(c, [&](std::string_view name) {
    bool ok = true;
    if (name == "overallConfidence") {
      ok = float32(c, meta.overall_confidence, overall);
    } else if (name == "strategies") {
      if (!c.open_array()) return false;
      meta.strategies.clear();
      // Room for every strategy at once: a list names a few of them, and growing it one
      // element at a time took up to four allocations for each context read.
      meta.strategies.reserve(kRoomForStrategies);
      while (ok && c.next_element()) {
        ok = enumeration(c, meta.strategies.emplace_back(), strategy_from_name);
      }
      strategies = ok;
    } else {
      c.skip();
    }
    return ok;
  }) && overall && strategies;
}

bool context(CanonicalCursor& c, ResolvedContext& out) {
  bool has_app = false, has_surface = false, has_raw = false, has_source = false;
  return members(c, [&](std::string_view name) {
    bool ok = true;
    // The names in the order the stored form holds them.
    if (name == "activity") {
      ok = optional_record(c, out.activity, activity);
    } else if (name == "app") {
      ok = has_app = app(c, out.app);
    } else if (name == "artifact") {
      ok = optional_record(c, out.artifact, structured);
    } else if (name == "artifactIdentity") {
      ok = optional_record(c, out.artifact_identity, identity);
    } else if (name == "container") {
      ok = optional_record(c, out.container, structured);
    } else if (name == "focus") {
      ok = optional_record(c, out.focus, structured);
    } else if (name == "identityAnchor") {
      ok = optional_record(c, out.identity_anchor, identity);
    } else if (name == "meetingSeries") {
      ok = optional_record(c, out.meeting_series, identity);
    } else if (name == "raw") {
      ok = has_raw = raw(c, out.raw);
    } else if (name == "source") {
      ok = has_source = meta(c, out.source);
    } else if (name == "surface") {
      ok = has_surface = surface(c, out.surface);
    } else if (name == "thread") {
      ok = optional_record(c, out.thread, structured);
    } else if (name == "workspaceIdentity") {
      ok = optional_record(c, out.workspace_identity, identity);
    } else {
      c.skip();
    }
    return ok;
  }) && has_app && has_surface && has_raw && has_source;
}

bool summary(CanonicalCursor& c, VisibleContextSummary& s) {
  bool has_source = false, has_index = false, has_front = false;
  return members(c, [&](std::string_view name) {
    bool ok = true;
    if (name == "appName") {
      ok = optional_text(c, s.app_name);
    } else if (name == "domain") {
      ok = optional_text(c, s.domain);
    } else if (name == "isFrontmostWindow") {
      ok = has_front = c.boolean(s.is_frontmost_window);
    } else if (name == "resolvedContext") {
      ok = optional_record(c, s.resolved_context, context);
    } else if (name == "screenIndex") {
      std::string_view token;
      bool is_integer = false;
      int64_t index = 0;
      const char first = c.peek();
      ok = (first == '-' || (first >= '0' && first <= '9')) && c.number(token, is_integer) &&
           canonical_number_as_int64(token, is_integer, index) &&
           index >= std::numeric_limits<int32_t>::min() &&
           index <= std::numeric_limits<int32_t>::max();
      s.screen_index = static_cast<int32_t>(index);
      has_index = ok;
    } else if (name == "screenName") {
      ok = optional_text(c, s.screen_name);
    } else if (name == "sourceType") {
      ok = has_source = c.string(s.source_type);
    } else if (name == "surfaceKind") {
      ok = optional_text(c, s.surface_kind);
    } else if (name == "title") {
      ok = optional_text(c, s.title);
    } else {
      c.skip();
    }
    return ok;
  }) && has_source && has_index && has_front;
}

// About how many summaries a list's text holds, to make room for them before reading: each has
// one member "isFrontmostWindow" and its context has none, so counting that name spares walking
// the whole list an extra time. The name inside a string (its quote escaped) or a summary
// without it only costs spare room or a move as the list grows.
size_t summaries_in(std::string_view list) {
  static constexpr std::string_view kName = "\"isFrontmostWindow\":";
  size_t count = 0;
  const char* p = list.data();
  const char* const end = p + list.size();
  while (const void* at = memmem(p, static_cast<size_t>(end - p), kName.data(), kName.size())) {
    ++count;
    p = static_cast<const char*>(at) + kName.size();
  }
  return count;
}

template <typename Record, typename Read>
std::optional<Record> read_whole(std::string_view value, Read read) {
  CanonicalCursor c(value);
  std::optional<Record> out(std::in_place);
  if (!read(c, *out) || !c.at_end()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<ResolvedContext> read_stored_resolved_context(std::string_view value) {
  return read_whole<ResolvedContext>(value, context);
}

std::optional<ResolutionMeta> read_stored_resolution_meta(std::string_view value) {
  return read_whole<ResolutionMeta>(value, meta);
}

std::optional<std::vector<VisibleContextSummary>> read_stored_visible_contexts(
    std::string_view value) {
  return read_whole<std::vector<VisibleContextSummary>>(
      value, [value](CanonicalCursor& c, std::vector<VisibleContextSummary>& list) {
        // Each summary is large: filled where it stays, not moved as the list grows.
        list.reserve(summaries_in(value));
        if (!c.open_array()) return false;
        while (c.next_element()) {
          if (!summary(c, list.emplace_back())) return false;
        }
        return true;
      });
}

}  // namespace vesperly
