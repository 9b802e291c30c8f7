// The six app enrichers: each knows one family of applications (editors, chat, meetings,
// terminals, issue trackers, design canvases), decides from a raw snapshot whether it speaks for
// the window, and then adds its facts (strategy app_enricher) behind the fact extractors'.
// Several may apply to one snapshot. Listed in registry order.
// Thread-safety: state-free singletons; safe from any thread. The editor and terminal enrichers
// look for project markers above the working folder.
#pragma once

#include "context/candidate_fact.h"

namespace vesperly {

class AppEnricher {
 public:
  virtual ~AppEnricher() = default;
  virtual bool applies(const SnapshotView& snapshot) const = 0;
  // Called only when applies() held for the same snapshot.
  virtual CandidateFacts enrich(const SnapshotView& snapshot) const = 0;
};

class EditorEnricher final : public AppEnricher {
 public:
  bool applies(const SnapshotView& snapshot) const override;
  CandidateFacts enrich(const SnapshotView& snapshot) const override;
};

class ChatEnricher final : public AppEnricher {
 public:
  bool applies(const SnapshotView& snapshot) const override;
  CandidateFacts enrich(const SnapshotView& snapshot) const override;
};

class MeetingEnricher final : public AppEnricher {
 public:
  bool applies(const SnapshotView& snapshot) const override;
  CandidateFacts enrich(const SnapshotView& snapshot) const override;
};

class TerminalEnricher final : public AppEnricher {
 public:
  bool applies(const SnapshotView& snapshot) const override;
  CandidateFacts enrich(const SnapshotView& snapshot) const override;
};

class TrackerEnricher final : public AppEnricher {
 public:
  bool applies(const SnapshotView& snapshot) const override;
  CandidateFacts enrich(const SnapshotView& snapshot) const override;
};

class DesignEnricher final : public AppEnricher {
 public:
  bool applies(const SnapshotView& snapshot) const override;
  CandidateFacts enrich(const SnapshotView& snapshot) const override;
};

// The series key of a meeting name: "series::" and the name lower-cased with every character
// that is not an ASCII letter or digit made a "-", one pass of "--" to "-", outer dashes cut.
std::string meeting_series_key(std::string_view name);

}  // namespace vesperly
