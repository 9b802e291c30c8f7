// ResolvedContext: the resolver's answer for one raw window observation (application, surface,
// container, artifact, focus, thread, meeting series, identities, activity, the raw echo and the
// provenance in ResolutionMeta), with its two JSON forms: the value form placed into metadata and
// reply objects (members sorted, confidences as 64-bit widenings) and the compact text form of
// the reply writers (declared member order, shortest 32-bit confidences); and the strict readers.
// Thread-safety: plain values owning every text and sub-record; the functions are pure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/json_text.h"
#include "base/result.h"
#include "metadata/vocabulary.h"

namespace vesperly {

struct ResolvedApp {
  std::string name;
  std::optional<std::string> process;
  std::optional<std::string> bundle_id;

  bool operator==(const ResolvedApp&) const = default;
};

struct ResolvedField {
  SurfaceKind value = SurfaceKind::kUnknown;
  float confidence = 0;

  bool operator==(const ResolvedField&) const = default;
};

// The container, artifact, focus and thread.
struct ResolvedStructuredField {
  std::optional<std::string> kind;
  std::optional<std::string> name;
  std::optional<std::string> path;
  std::optional<std::string> key;
  float confidence = 0;

  bool operator==(const ResolvedStructuredField&) const = default;
};

// The meeting series, artifact identity, workspace identity and identity anchor.
struct ResolvedIdentityField {
  std::optional<std::string> kind;
  std::optional<std::string> name;
  std::optional<std::string> key;
  float confidence = 0;

  bool operator==(const ResolvedIdentityField&) const = default;
};

struct ResolvedActivityField {
  std::optional<ActivityKind> kind;
  float confidence = 0;

  bool operator==(const ResolvedActivityField&) const = default;
};

// The raw window title, address and domain the context was resolved from.
struct RawContextEcho {
  std::optional<std::string> window_title;
  std::optional<std::string> url;
  std::optional<std::string> domain;

  bool operator==(const RawContextEcho&) const = default;
};

struct ResolutionMeta {
  std::vector<ResolutionStrategy> strategies;
  float overall_confidence = 0;

  bool operator==(const ResolutionMeta&) const = default;
};

struct ResolvedContext {
  ResolvedApp app;
  ResolvedField surface;
  std::optional<ResolvedStructuredField> container;
  std::optional<ResolvedStructuredField> artifact;
  std::optional<ResolvedStructuredField> focus;
  std::optional<ResolvedStructuredField> thread;
  std::optional<ResolvedIdentityField> meeting_series;
  std::optional<ResolvedIdentityField> artifact_identity;
  std::optional<ResolvedIdentityField> workspace_identity;
  std::optional<ResolvedIdentityField> identity_anchor;
  std::optional<ResolvedActivityField> activity;
  RawContextEcho raw;
  ResolutionMeta source;

  // Defined in resolved_context_record.cc: a context's copies and moves reach into its eleven
  // fields' texts, code every unit that holds a context by value would write again.
  ResolvedContext();
  ResolvedContext(const ResolvedContext&);
  ResolvedContext(ResolvedContext&&) noexcept;
  ResolvedContext& operator=(const ResolvedContext&);
  ResolvedContext& operator=(ResolvedContext&&) noexcept;
  ~ResolvedContext();

  bool operator==(const ResolvedContext&) const;
};

// A member-by-member deep copy, for holders that keep a context beyond the call that made it.
ResolvedContext clone_resolved_context(const ResolvedContext& context);

// Value forms: every member written, absent ones as null; confidences as the 64-bit widening of
// the 32-bit value (null when not finite).
nlohmann::json resolved_context_to_json(const ResolvedContext& context);
nlohmann::json resolution_meta_to_json(const ResolutionMeta& meta);
// The texts of the value forms, appended to `out`: the bytes json_text writes for
// resolved_context_to_json and resolution_meta_to_json of the same records. `numbers` is the
// memo of the whole text being written.
void append_resolved_context_value(const ResolvedContext& context, std::string& out,
                                   JsonNumberMemo& numbers);
void append_resolution_meta_value(const ResolutionMeta& meta, std::string& out,
                                  JsonNumberMemo& numbers);

// Text forms, appended to `out`: compact, members in declared order, confidences as the
// shortest text that reads back to the same 32-bit value (null when not finite).
void write_resolution_meta(const ResolutionMeta& meta, std::string& out);
void write_resolved_context(const ResolvedContext& context, std::string& out);

// Strict readers of either form (and of the array form of each record); any failing member
// fails the whole record. The error only describes the first problem met.
Result<ResolvedContext> read_resolved_context(const nlohmann::json& value);
Result<ResolutionMeta> read_resolution_meta(const nlohmann::json& value);

}  // namespace vesperly
