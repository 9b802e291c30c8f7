#include "capture/segment/native_input.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/guarded.h"
#include "base/json_text.h"
#include "capture/probes/input_permission.h"

namespace vesperly {
namespace {

// Scrolling and dragging are counted in events; these turn them into the summary's distance and
// duration estimates.
constexpr uint64_t kScrollDistancePerEvent = 120;
constexpr uint64_t kDragMsPerEvent = 120;
constexpr uint64_t kScrollEventsPerBurst = 4;
constexpr uint64_t kKeysPerTypingBurst = 24;

struct NativeInputBaseline {
  std::string signature;
  int64_t started_at_ms = 0;
  InputCounters counters;
};

// The counters at the previous run and the segment they belong to. Lock order: after
// open_segment_slot; nothing is taken while it is held.
struct NativeInputAccumulator {
  Guarded<std::optional<NativeInputBaseline>> baseline{LockRank::kNativeInputBaseline};
};

Guarded<std::optional<NativeInputBaseline>>& native_input_accumulator(const AppHandle& app) {
  return app.managed<NativeInputAccumulator>()->baseline;
}

// A counter that went down (the window server reset it) contributes nothing.
uint32_t growth(uint32_t current, uint32_t baseline) {
  return current >= baseline ? current - baseline : 0;
}

uint64_t ceil_div(uint64_t value, uint64_t divisor) {
  return value / divisor + (value % divisor != 0 ? 1 : 0);
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

// A total the program wrote: a non-negative whole number.
std::optional<uint64_t> count_of(const InputTotal& total) {
  uint64_t count = 0;
  const std::string& text = total.value;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return count;
}

constexpr std::string_view kSummaryMember = "interactionPrimitiveSummary";
constexpr std::string_view kSourceMember = "interactionSource";
constexpr std::string_view kVersionMember = "nativeInputAccumulatorVersion";

bool described_by_extension(const std::optional<BlockMetadata>& metadata) {
  if (!metadata) return false;
  if (metadata->page.extension_enriched == true) return true;
  return block_metadata_text(*metadata, kSourceMember) == "browser_events";
}

bool has_source(const BlockMetadata& metadata) {
  return metadata.interaction.source || find_kept_member(metadata, kSourceMember) != nullptr;
}

void set_native_source(BlockMetadata& metadata) {
  metadata.interaction.source = std::string(kNativeInputSource);
  erase_kept_member(metadata, kSourceMember);
}

void set_version(BlockMetadata& metadata) {
  std::string text;
  append_json_string(kNativeInputAccumulatorVersion, text);
  set_kept_member(metadata, kVersionMember, std::move(text));
}

// The new counts of one run by their names, each present only when it is not 0.
using InputCounts = std::vector<std::pair<std::string_view, uint64_t>>;

InputCounts counts_between(const InputCounters& now, const InputCounters& before) {
  const uint32_t left = growth(now.left_mouse_down, before.left_mouse_down);
  const uint32_t right = growth(now.right_mouse_down, before.right_mouse_down);
  const uint32_t other = growth(now.other_mouse_down, before.other_mouse_down);
  const uint32_t scroll = growth(now.scroll_wheel, before.scroll_wheel);
  const uint32_t keys = growth(now.key_down, before.key_down);
  // Sums of counters wrap in 32 bits, as the counters themselves do.
  const uint32_t clicks = left + other;
  const uint32_t drags = growth(now.left_mouse_dragged, before.left_mouse_dragged) +
                         growth(now.right_mouse_dragged, before.right_mouse_dragged) +
                         growth(now.other_mouse_dragged, before.other_mouse_dragged);

  InputCounts counts;
  if (clicks != 0) counts.emplace_back("clickCount", uint64_t{clicks});
  if (right != 0) counts.emplace_back("rightClickCount", uint64_t{right});
  if (scroll != 0) {
    counts.emplace_back("scrollDistance", uint64_t{scroll} * kScrollDistancePerEvent);
    counts.emplace_back("scrollBurstCount", ceil_div(scroll, kScrollEventsPerBurst));
  }
  if (drags != 0) {
    counts.emplace_back("dragCount", uint64_t{drags});
    counts.emplace_back("dragDurationMs", uint64_t{drags} * kDragMsPerEvent);
  }
  if (keys != 0) {
    counts.emplace_back("keypressCount", uint64_t{keys});
    counts.emplace_back("typingBurstCount", ceil_div(keys, kKeysPerTypingBurst));
  }
  return counts;
}

void add_counts(BlockMetadata& metadata, const InputCounts& counts) {
  // Totals that are no object are replaced.
  if (!metadata.input_totals) {
    metadata.input_totals.emplace();
    erase_kept_member(metadata, kSummaryMember);
  }
  std::vector<InputTotal>& totals = *metadata.input_totals;
  for (const auto& [name, count] : counts) {
    auto it = std::lower_bound(
        totals.begin(), totals.end(), name,
        [](const InputTotal& total, std::string_view n) { return total.name < n; });
    if (it == totals.end() || it->name != name) {
      it = totals.insert(it, InputTotal{std::string(name), "0"});
    }
    // A total that is not a count (a fraction, a negative number) is not built on.
    it->value = std::to_string(saturating_add(count_of(*it).value_or(0), count));
  }
  set_native_source(metadata);
  set_version(metadata);
}

bool has_summary(const BlockMetadata& metadata) {
  return metadata.input_totals && !metadata.input_totals->empty();
}

}  // namespace

void native_input_summary(const AppHandle& app, OpenSegment& segment, InputCounterSource* counters,
                          const Clock& clock) {
  if (!input_monitoring_granted(app, clock)) return;
  if (described_by_extension(segment.metadata)) return;
  if (counters == nullptr) return;
  const std::optional<InputCounters> current = counters->read_counters();
  if (!current) return;

  auto accumulator = native_input_accumulator(app).lock("native input accumulator");
  if (!accumulator.ok()) return;
  if (segment.foreign_metadata) return;
  if (!segment.metadata) segment.metadata.emplace();
  BlockMetadata& metadata = *segment.metadata;

  std::optional<NativeInputBaseline>& baseline = **accumulator;
  if (baseline && baseline->signature == segment.signature &&
      baseline->started_at_ms == segment.started_at_ms) {
    const InputCounts counts = counts_between(*current, baseline->counters);
    baseline->counters = *current;
    add_counts(metadata, counts);
    return;
  }

  // Events before a segment's first run are not its own; this run only sets the baseline.
  if (has_summary(metadata)) {
    if (!has_source(metadata)) set_native_source(metadata);
    set_version(metadata);
  }
  baseline = NativeInputBaseline{segment.signature, segment.started_at_ms, *current};
}

void carry_interaction_summary(const std::optional<BlockMetadata>& previous,
                               std::optional<BlockMetadata>& next) {
  if (!previous || !previous->input_totals) return;
  if (!next) next.emplace();
  if (!next->input_totals && find_kept_member(*next, kSummaryMember) == nullptr) {
    next->input_totals = previous->input_totals;
  }
  const KeptMember* version = find_kept_member(*previous, kVersionMember);
  if (version != nullptr && find_kept_member(*next, kVersionMember) == nullptr) {
    set_kept_member(*next, kVersionMember, version->value);
  }
  if (!has_source(*next)) {
    if (previous->interaction.source) {
      next->interaction.source = previous->interaction.source;
    } else if (const KeptMember* source = find_kept_member(*previous, kSourceMember)) {
      set_kept_member(*next, kSourceMember, source->value);
    }
  }
}

void install_native_input_part(const AppHandle& app) { app.install_part<NativeInputAccumulator>(); }

}  // namespace vesperly
