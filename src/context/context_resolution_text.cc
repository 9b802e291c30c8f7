// The resolution's outcome streamed as the text of the metadata object, without building the
// tree (resolve_context_text), and the candidate facts' text that capture's records write too.
#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "context/candidate_fact.h"
#include "context/context_resolution.h"
#include "context/raw_app_snapshot.h"
#include "context/window_resolution.h"
#include "metadata/json_members.h"
#include "metadata/resolved_context.h"

namespace vesperly {

void append_candidate_facts(const CandidateFacts* list, std::string& out, JsonNumberMemo& numbers) {
  out += '[';
  if (list != nullptr) {
    bool first = true;
    for (const CandidateFact& fact : *list) {
      if (!first) out += ',';
      first = false;
      ValueTextWriter(out, numbers)
          .confidence("confidence", fact.confidence)
          .text("field", candidate_field_name(fact.field))
          .text("source", strategy_name(fact.source))
          .text("value", fact.value)
          .close();
    }
  }
  out += ']';
}

namespace {

// The resolution's members written as text into one scratch buffer as they come, one slot per
// member (a later write replaces an earlier one, as in the tree), then merged in name order with
// the caller's members into the metadata object's text.
class MetadataText final : public ResolutionSink {
 public:
  // Anything but an object is taken as an empty one, as the tree form replaces it by one.
  MetadataText(const nlohmann::json& input, std::string& out)
      : input_(input.is_object() ? input : empty_), out_(out) {
    scratch_.reserve(4096);
  }

  MetadataText(const MetadataText&) = delete;
  MetadataText& operator=(const MetadataText&) = delete;

  const nlohmann::json& input() const override { return input_; }
  bool has(Member m) const override { return input_.contains(kResolutionMemberNames[m]); }
  void text(Member m, const std::string& value) override {
    begin(m);
    append_json_string(value, scratch_);
    end(m);
  }
  void confidence(Member m, float value) override {
    begin(m);
    numbers_.append(static_cast<double>(value), scratch_);
    end(m);
  }
  using ResolutionSink::raw_context;
  void raw_context(const RawAppSnapshot& snapshot) override {
    begin(kRawContext);
    append_raw_app_snapshot_value(snapshot, scratch_);
    end(kRawContext);
  }
  void facts(CandidateFacts* list) override {
    begin(kCandidateFacts);
    append_candidate_facts(list, scratch_, numbers_);
    end(kCandidateFacts);
  }
  void context(const ResolvedContext& context) override {
    begin(kResolvedContext);
    append_resolved_context_value(context, scratch_, numbers_);
    end(kResolvedContext);
    begin(kResolutionMeta);
    append_resolution_meta_value(context.source, scratch_, numbers_);
    end(kResolutionMeta);
  }

  void finish() override {
    out_.reserve(out_.size() + scratch_.size() + 1024);
    out_ += '{';
    bool first = true;
    auto write_name = [&](std::string_view name) {
      if (!first) out_ += ',';
      first = false;
      append_json_string(name, out_);
      out_ += ':';
    };
    const auto& given = input_.get_ref<const nlohmann::json::object_t&>();
    auto theirs = given.begin();
    for (size_t m = 0; m < kMemberCount; ++m) {
      const Slot& slot = slots_[m];
      if (!slot.written) continue;
      const std::string_view name = kResolutionMemberNames[m];
      for (; theirs != given.end() && std::string_view(theirs->first) < name; ++theirs) {
        write_name(theirs->first);
        append_json_value(theirs->second, out_);
      }
      if (theirs != given.end() && std::string_view(theirs->first) == name) ++theirs;
      write_name(name);
      out_.append(scratch_, slot.begin, slot.end - slot.begin);
    }
    for (; theirs != given.end(); ++theirs) {
      write_name(theirs->first);
      append_json_value(theirs->second, out_);
    }
    out_ += '}';
  }

 private:
  struct Slot {
    size_t begin = 0;
    size_t end = 0;
    bool written = false;
  };

  // A rewritten member leaves its earlier text unused in the scratch buffer.
  void begin(Member m) { slots_[m] = Slot{scratch_.size(), 0, true}; }
  void end(Member m) { slots_[m].end = scratch_.size(); }

  // Declared before input_, which may refer to it.
  const nlohmann::json empty_ = nlohmann::json::object();
  const nlohmann::json& input_;
  std::string& out_;
  std::string scratch_;
  JsonNumberMemo numbers_;
  std::array<Slot, kMemberCount> slots_{};
};

}  // namespace

ContextResolution resolve_context_text(const RawAppSnapshot& snapshot,
                                       std::string_view source_type,
                                       const nlohmann::json& metadata,
                                       std::optional<std::string>& title_slot,
                                       std::string& metadata_text, ProjectLookups* lookups) {
  MetadataText sink(metadata, metadata_text);
  return resolve_into_sink(snapshot, source_type, sink, title_slot, lookups);
}

}  // namespace vesperly
