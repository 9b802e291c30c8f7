// The eight fact extractors, each looking at a snapshot through one narrow window (the title,
// the breadcrumbs, the selected sidebar item, the selected tab, the focused element, the document
// path and working folder, the address, a keyword classifier) and tagging its facts with its own
// strategy. Listed in registry order, the order in which the resolver runs them.
// Thread-safety: state-free singletons; safe from any thread. Only DocumentPathExtractor touches
// the file system (project markers above the working folder).
#pragma once

#include "context/candidate_fact.h"

namespace vesperly {

class TitleParserExtractor final : public FactExtractor {
 public:
  CandidateFacts extract(const SnapshotView& snapshot, SurfaceKind surface) const override;
};

class BreadcrumbExtractor final : public FactExtractor {
 public:
  CandidateFacts extract(const SnapshotView& snapshot, SurfaceKind surface) const override;
};

class SidebarSelectionExtractor final : public FactExtractor {
 public:
  CandidateFacts extract(const SnapshotView& snapshot, SurfaceKind surface) const override;
};

class TabStripExtractor final : public FactExtractor {
 public:
  CandidateFacts extract(const SnapshotView& snapshot, SurfaceKind surface) const override;
};

class FocusedElementExtractor final : public FactExtractor {
 public:
  CandidateFacts extract(const SnapshotView& snapshot, SurfaceKind surface) const override;
};

class DocumentPathExtractor final : public FactExtractor {
 public:
  CandidateFacts extract(const SnapshotView& snapshot, SurfaceKind surface) const override;
};

class UrlParserExtractor final : public FactExtractor {
 public:
  CandidateFacts extract(const SnapshotView& snapshot, SurfaceKind surface) const override;
};

class ActivityClassifierExtractor final : public FactExtractor {
 public:
  CandidateFacts extract(const SnapshotView& snapshot, SurfaceKind surface) const override;
};

}  // namespace vesperly
