#include "context/context_assembler.h"

#include <algorithm>

#include "context/text_fold.h"
#include "base/unicode_lower.h"
#include "base/utf8.h"

namespace vesperly {
namespace {

constexpr float kDefaultSurfaceConfidence = 0.65f;
constexpr float kVoteCountWeight = 0.1f;
constexpr float kMeetingSeriesBonus = 0.18f;
constexpr float kThreadBonus = 0.14f;
constexpr float kArtifactIdentityBonus = 0.1f;
constexpr float kWorkspaceIdentityBonus = 0.06f;

float unit(float value) { return std::clamp(value, 0.0f, 1.0f); }

void append(std::vector<ResolutionStrategy>& to, const std::vector<ResolutionStrategy>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

bool is_workspace_container_kind(const std::optional<std::string>& kind) {
  if (!kind) return false;
  for (std::string_view k : {"repo", "site", "team", "board", "project", "workspace"}) {
    if (*kind == k) return true;
  }
  return false;
}

enum class Anchor { kNone, kMeetingSeries, kThread, kArtifact, kWorkspace };

}  // namespace

std::optional<VotedValue> vote_candidates(const CandidateFacts& facts, CandidateField field) {
  // A field has a few facts among a few dozen, so each group is summed from its first fact on,
  // without a table of groups to allocate: a fact whose value an earlier fact of the field had
  // belongs to a group already summed.
  const auto same_group = [field](const CandidateFact& fact, const std::string& value) {
    return fact.field == field && fact.value == value;
  };
  const auto begin = std::find_if(facts.begin(), facts.end(),
                                  [field](const CandidateFact& f) { return f.field == field; });
  if (begin == facts.end()) return std::nullopt;
  // Ties: groups are compared in the order of their first fact and a later group replaces the
  // best on an equal score, so among equal scores the group whose first fact came last wins.
  auto best = facts.end();
  float best_sum = 0;
  size_t best_count = 0;
  float best_score = 0;
  for (auto first = begin; first != facts.end(); ++first) {
    if (first->field != field) continue;
    if (std::any_of(begin, first, [&](const CandidateFact& f) { return same_group(f, first->value); })) {
      continue;
    }
    float sum = 0;
    size_t count = 0;
    for (auto it = first; it != facts.end(); ++it) {
      if (!same_group(*it, first->value)) continue;
      sum += it->confidence;
      ++count;
    }
    const float score = sum + kVoteCountWeight * static_cast<float>(count);
    if (best == facts.end() || score >= best_score) {
      best = first;
      best_sum = sum;
      best_count = count;
      best_score = score;
    }
  }
  VotedValue out{best->value, unit(best_sum / static_cast<float>(best_count)), {}};
  out.sources.reserve(best_count);
  for (auto it = best; it != facts.end(); ++it) {
    if (same_group(*it, best->value)) out.sources.push_back(it->source);
  }
  return out;
}

std::optional<VotedStructuredField> vote_structured_field(
    const CandidateFacts& facts, CandidateField kind_field, CandidateField name_field,
    std::optional<CandidateField> path_field) {
  auto kind = vote_candidates(facts, kind_field);
  auto name = vote_candidates(facts, name_field);
  auto path = path_field ? vote_candidates(facts, *path_field) : std::nullopt;
  if (!kind && !name && !path) return std::nullopt;
  VotedStructuredField out;
  out.sources.reserve((kind ? kind->sources.size() : 0) + (name ? name->sources.size() : 0) +
                      (path ? path->sources.size() : 0));
  float sum = 0;
  int votes = 0;
  for (const auto* vote : {&kind, &name, &path}) {
    if (!*vote) continue;
    sum += (*vote)->confidence;
    ++votes;
    append(out.sources, (*vote)->sources);
  }
  if (path) {
    out.field.key = path->value;
  } else if (name) {
    out.field.key = make_identity_key("field", name->value);
  }
  if (kind) out.field.kind = std::move(kind->value);
  if (name) out.field.name = std::move(name->value);
  if (path) out.field.path = std::move(path->value);
  out.field.confidence = unit(sum / static_cast<float>(votes));
  return out;
}

std::string make_identity_key(std::string_view prefix, std::string_view text) {
  const std::string lower = unicode_lower(text);
  std::string key(prefix);
  key += ':';
  const size_t slug_start = key.size();
  // Written as the slug comes, with the pass of "--" to "-" done on the way: a run of n dashes
  // keeps every other one, n / 2 rounded up.
  size_t run = 0;
  for (size_t at = 0; at < lower.size();) {
    const Utf8Step step = decode_utf8_at(lower, at);
    const char32_t c = step.code_point;
    if (step.valid && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      key += static_cast<char>(c);
      run = 0;
    } else if (run++ % 2 == 0) {
      key += '-';
    }
    at += step.length;
  }
  const size_t first = key.find_first_not_of('-', slug_start);
  if (first == std::string::npos) return std::string(prefix);
  key.erase(key.find_last_not_of('-') + 1);
  key.erase(slug_start, first - slug_start);
  return key;
}

std::optional<ResolvedIdentityField> identity_of_structured_field(
    std::string_view kind, const std::optional<ResolvedStructuredField>& field) {
  if (!field) return std::nullopt;
  ResolvedIdentityField identity;
  identity.name = field->name ? field->name : field->path;
  if (field->key) {
    identity.key = field->key;
  } else if (field->path) {
    identity.key = field->path;
  } else if (identity.name) {
    identity.key = make_identity_key(kind, *identity.name);
  }
  if (!identity.name && !identity.key) return std::nullopt;
  identity.kind = std::string(kind);
  identity.confidence = field->confidence;
  return identity;
}

ResolvedContext AssembleResolvedContext::assemble(const CandidateFacts& facts,
                                                  const RawAppSnapshot& snapshot,
                                                  SurfaceKind fallback_surface) const {
  ResolvedContext context;
  std::vector<ResolutionStrategy> strategies;
  // A fact is in at most one winning group, so the sources never outnumber the facts.
  strategies.reserve(facts.size());

  if (auto surface = vote_candidates(facts, CandidateField::kSurfaceKind)) {
    context.surface.value = surface_kind_from_name(surface->value).value_or(SurfaceKind::kUnknown);
    context.surface.confidence = surface->confidence;
    strategies = surface->sources;
  } else {
    context.surface.value = fallback_surface;
    context.surface.confidence = kDefaultSurfaceConfidence;
  }

  auto structured = [&](CandidateField kind, CandidateField name,
                        std::optional<CandidateField> path) {
    std::optional<ResolvedStructuredField> out;
    if (auto voted = vote_structured_field(facts, kind, name, path)) {
      append(strategies, voted->sources);
      out = std::move(voted->field);
    }
    return out;
  };
  context.container = structured(CandidateField::kContainerKind, CandidateField::kContainerName,
                                 CandidateField::kContainerPath);
  context.artifact = structured(CandidateField::kArtifactKind, CandidateField::kArtifactName,
                                CandidateField::kArtifactPath);
  context.focus = structured(CandidateField::kFocusKind, CandidateField::kFocusName, std::nullopt);

  if (auto thread = vote_candidates(facts, CandidateField::kThreadName)) {
    context.thread = ResolvedStructuredField{"thread", thread->value, std::nullopt,
                                             make_identity_key("thread", thread->value),
                                             thread->confidence};
    append(strategies, thread->sources);
  }

  const auto series_name = vote_candidates(facts, CandidateField::kMeetingSeriesName);
  const auto series_key = vote_candidates(facts, CandidateField::kMeetingSeriesKey);
  if (series_name || series_key) {
    ResolvedIdentityField series;
    series.kind = "meeting_series";
    float sum = 0;
    int votes = 0;
    if (series_name) {
      series.name = series_name->value;
      sum += series_name->confidence;
      ++votes;
      append(strategies, series_name->sources);
    }
    if (series_key) {
      series.key = series_key->value;
      sum += series_key->confidence;
      ++votes;
      append(strategies, series_key->sources);
    } else if (series.name) {
      series.key = make_identity_key("meeting_series", *series.name);
    }
    series.confidence = unit(sum / static_cast<float>(votes));
    context.meeting_series = std::move(series);
  }

  if (auto activity = vote_candidates(facts, CandidateField::kActivityKind)) {
    context.activity = ResolvedActivityField{
        activity_kind_from_name(activity->value).value_or(ActivityKind::kUnknown),
        activity->confidence};
    append(strategies, activity->sources);
  }

  context.artifact_identity = identity_of_structured_field("artifact", context.artifact);
  if (context.container && is_workspace_container_kind(context.container->kind)) {
    context.workspace_identity = identity_of_structured_field("workspace", context.container);
  }

  // The candidates are scored first and only the winner is copied; a later one wins a tie.
  Anchor best = Anchor::kNone;
  float best_score = 0;
  auto consider = [&](Anchor anchor, float score) {
    if (best == Anchor::kNone || score >= best_score) {
      best = anchor;
      best_score = score;
    }
  };
  if (context.meeting_series) {
    consider(Anchor::kMeetingSeries, context.meeting_series->confidence + kMeetingSeriesBonus);
  }
  if (context.thread) consider(Anchor::kThread, context.thread->confidence + kThreadBonus);
  if (context.artifact_identity) {
    consider(Anchor::kArtifact, context.artifact_identity->confidence + kArtifactIdentityBonus);
  }
  if (context.workspace_identity) {
    consider(Anchor::kWorkspace, context.workspace_identity->confidence + kWorkspaceIdentityBonus);
  }
  switch (best) {
    case Anchor::kNone:
      break;
    case Anchor::kMeetingSeries:
      context.identity_anchor = context.meeting_series;
      break;
    case Anchor::kThread:
      // The thread's own key is the identity key of its name.
      context.identity_anchor = ResolvedIdentityField{"thread", context.thread->name,
                                                      context.thread->key,
                                                      context.thread->confidence};
      break;
    case Anchor::kArtifact:
      context.identity_anchor = context.artifact_identity;
      break;
    case Anchor::kWorkspace:
      context.identity_anchor = context.workspace_identity;
      break;
  }

  context.app = ResolvedApp{snapshot.app_name, snapshot.process_name, snapshot.bundle_id};
  context.raw = RawContextEcho{snapshot.window_title, snapshot.url, snapshot.domain};

  for (ResolutionStrategy strategy : strategies) {
    if (std::find(context.source.strategies.begin(), context.source.strategies.end(), strategy) ==
        context.source.strategies.end()) {
      context.source.strategies.push_back(strategy);
    }
  }

  float sum = context.surface.confidence;
  int count = 1;
  auto count_in = [&](const auto& member) {
    if (member) {
      sum += member->confidence;
      ++count;
    }
  };
  count_in(context.container);
  count_in(context.artifact);
  count_in(context.focus);
  count_in(context.thread);
  count_in(context.meeting_series);
  count_in(context.artifact_identity);
  count_in(context.workspace_identity);
  count_in(context.identity_anchor);
  count_in(context.activity);
  context.source.overall_confidence = unit(sum / static_cast<float>(count));
  return context;
}

}  // namespace vesperly
