// The resolver pipeline: one raw snapshot in, the surface kind decided from weighted evidence,
// the claims of the eight fact extractors and the applicable app enrichers, their vote into one
// resolved context, and that context cut back to what the snapshot's privacy mode and capture
// level allow. The facts list is returned whole (the cut does not touch it).
// Thread-safety: safe from any thread; the registry is built once on first use and only read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "context/app_enrichers.h"
#include "context/candidate_fact.h"
#include "context/context_assembler.h"
#include "context/raw_app_snapshot.h"
#include "context/snapshot_view.h"
#include "metadata/resolved_context.h"

namespace vesperly {

// The process-wide set of resolver objects, in the order in which they run.
struct ResolverRegistry {
  std::vector<std::unique_ptr<FactExtractor>> extractors;
  std::vector<std::unique_ptr<AppEnricher>> enrichers;
  std::unique_ptr<ContextAssembler> assembler;

  // Built on the first call (thread-safe), kept until the process ends.
  static const ResolverRegistry& instance();
};

struct SurfaceCandidate {
  SurfaceKind kind = SurfaceKind::kUnknown;
  float score = 0;
  float max = 0;
};

struct SurfaceDecision {
  SurfaceKind kind = SurfaceKind::kUnknown;
  float confidence = 0;
};

struct ResolverOutput {
  CandidateFacts facts;
  ResolvedContext context;
};

// Lower-cased, single-space join of title, address, domain, labels, headings, selected sidebar
// items, breadcrumbs, selected tabs and menu items.
std::string surface_search_text(const RawAppSnapshot& snapshot);

// The nine candidates with their scores, in the order they are compared: editor, terminal,
// canvas, tracker, document, table, chat, media, browser.
std::vector<SurfaceCandidate> score_surface_candidates(const SnapshotView& snapshot);

// The highest raw score wins, a later candidate on a tie; no signal at all gives unknown at 0.
SurfaceDecision decide_surface(const SnapshotView& snapshot);

// Drops what the privacy mode or the capture level does not allow.
void cut_to_capture_level(ResolvedContext& context, const RawAppSnapshot& snapshot);

ResolverOutput run_resolver(const SnapshotView& snapshot);

}  // namespace vesperly
