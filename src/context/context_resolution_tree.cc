// The resolution's outcome filled into the caller's metadata tree (resolve_context).
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "context/candidate_fact.h"
#include "context/context_resolution.h"
#include "context/window_resolution.h"
#include "metadata/json_members.h"
#include "metadata/resolved_context.h"

namespace vesperly {
namespace {

// The members filled into the caller's metadata tree.
class MetadataTree final : public ResolutionSink {
 public:
  explicit MetadataTree(nlohmann::json& metadata) : metadata_(metadata) {}

  const nlohmann::json& input() const override { return metadata_; }
  bool has(Member m) const override { return metadata_.contains(kResolutionMemberNames[m]); }
  void text(Member m, const std::string& value) override { at(m) = value; }
  void confidence(Member m, float value) override { at(m) = float_value(value); }
  using ResolutionSink::raw_context;
  void raw_context(const RawAppSnapshot& snapshot) override {
    at(kRawContext) = raw_app_snapshot_to_json(snapshot);
  }
  void facts(CandidateFacts* list) override {
    nlohmann::json facts = nlohmann::json::array();
    if (list != nullptr) {
      auto& items = facts.get_ref<nlohmann::json::array_t&>();
      items.reserve(list->size());
      for (const CandidateFact& fact : *list) {
        items.push_back(JsonMembers()
                            .add("confidence", float_value(fact.confidence))
                            .add("field", std::string(candidate_field_name(fact.field)))
                            .add("source", std::string(strategy_name(fact.source)))
                            .add("value", fact.value)
                            .take());
      }
    }
    at(kCandidateFacts) = std::move(facts);
  }
  void context(const ResolvedContext& context) override {
    at(kResolvedContext) = resolved_context_to_json(context);
    at(kResolutionMeta) = resolution_meta_to_json(context.source);
  }
  void finish() override {}

 protected:
  nlohmann::json& at(Member m) {
    auto& members = metadata_.get_ref<nlohmann::json::object_t&>();
    return members[std::string(kResolutionMemberNames[m])];
  }

  nlohmann::json& metadata_;
};

}  // namespace

ContextResolution resolve_context(const RawAppSnapshot& snapshot, std::string_view source_type,
                                  nlohmann::json& metadata,
                                  std::optional<std::string>& title_slot,
                                  ProjectLookups* lookups) {
  if (!metadata.is_object()) metadata = nlohmann::json::object();
  MetadataTree sink(metadata);
  return resolve_into_sink(snapshot, source_type, sink, title_slot, lookups);
}

}  // namespace vesperly
