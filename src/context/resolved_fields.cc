// The resolved fields' choices the resolution and the detail extractors share: the stronger of
// two structured fields, and the identity a field stands for.
#include <optional>
#include <string>
#include <string_view>

#include "base/unicode_lower.h"
#include "context/context_resolution.h"
#include "context/detail_extractors.h"

namespace vesperly {
namespace {

size_t present_parts(const ResolvedStructuredField& f) {
  return (f.name ? 1 : 0) + (f.path ? 1 : 0) + (f.key ? 1 : 0);
}

}  // namespace

std::optional<ResolvedIdentityField> identity_from_field(
    std::string_view kind, const std::optional<ResolvedStructuredField>& field) {
  if (!field || (!field->name && !field->path && !field->key)) return std::nullopt;
  ResolvedIdentityField identity;
  identity.kind = std::string(kind);
  identity.name = field->name ? field->name : field->path;
  if (field->key) {
    identity.key = field->key;
  } else if (field->path) {
    identity.key = field->path;
  } else if (identity.name) {
    identity.key = unicode_lower(collapse_whitespace(*identity.name));
  }
  identity.confidence = field->confidence;
  return identity;
}

std::optional<ResolvedStructuredField> keep_stronger_field(
    const std::optional<ResolvedStructuredField>& first,
    const std::optional<ResolvedStructuredField>& second) {
  if (!first) return second;
  if (!second) return first;
  if (first->confidence > second->confidence && present_parts(*first) >= present_parts(*second)) {
    return first;
  }
  return second;
}

}  // namespace vesperly
