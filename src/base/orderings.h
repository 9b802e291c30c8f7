// The fixed orderings of in-memory record lists: stable ascending and descending orderings by
// one key (equal keys always keep their input order, descending included; a comparison with a
// NaN key counts as equal), the "confidence" key of JSON elements, the minutes-then-key ranking
// with its cut, and the two picks of a greatest element that settle equal keys in opposite ways.
// Thread-safety: pure functions over the caller's data; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesperly {

// Orders `items` so that a comes before b only when before(a, b), keeping the input order of
// elements neither of which goes before the other. A merge sort that only ever moves an element
// of the right half ahead when before(right, left) holds, so it stays stable and in bounds even
// for a comparison that is not a strict weak order (NaN keys).
template <typename T, typename Before>
void stable_order(std::vector<T>& items, Before before) {
  const size_t n = items.size();
  if (n < 2) return;
  std::vector<T> scratch;
  scratch.reserve(n);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t left = 0; left + width < n; left += 2 * width) {
      const size_t mid = left + width;
      const size_t right = std::min(n, left + 2 * width);
      scratch.clear();
      size_t i = left, j = mid;
      while (i < mid && j < right) {
        if (before(items[j], items[i])) {
          scratch.push_back(std::move(items[j++]));
        } else {
          scratch.push_back(std::move(items[i++]));
        }
      }
      while (i < mid) scratch.push_back(std::move(items[i++]));
      while (j < right) scratch.push_back(std::move(items[j++]));
      for (size_t k = 0; k < scratch.size(); ++k) items[left + k] = std::move(scratch[k]);
    }
  }
}

// Smallest key first; equal keys in input order.
template <typename T, typename KeyFn>
void stable_sort_ascending(std::vector<T>& items, KeyFn key) {
  stable_order(items, [&](const T& a, const T& b) { return key(a) < key(b); });
}

// Greatest key first: a goes before b only when key(a) > key(b). Not the reverse of the
// ascending order: equal keys still keep their input order.
template <typename T, typename KeyFn>
void stable_sort_descending(std::vector<T>& items, KeyFn key) {
  stable_order(items, [&](const T& a, const T& b) { return key(a) > key(b); });
}

// Keeps the first `n` elements.
template <typename T>
void cut_to(std::vector<T>& items, size_t n) {
  if (items.size() > n) items.erase(items.begin() + static_cast<std::ptrdiff_t>(n), items.end());
}

// The member "confidence" of an object when it holds a number (an integer as the nearest
// double); 0 for everything else, so an unreadable confidence is ranked, not dropped.
template <typename Json>
double confidence_key(const Json& element) {
  if (!element.is_object()) return 0.0;
  auto found = element.find("confidence");
  if (found == element.end() || !found->is_number()) return 0.0;
  return found->template get<double>();
}

// Highest confidence first (equal confidences in the order they were found), then the first n.
template <typename Json>
void sort_by_confidence_and_cut(std::vector<Json>& items, size_t n) {
  stable_sort_descending(items, [](const Json& e) { return confidence_key(e); });
  cut_to(items, n);
}

// Most minutes first, equal minutes by ascending key in byte order, then the first `n` (all
// when n is nothing). The key order does not rely on how the caller built the list.
template <typename T, typename MinutesFn, typename KeyFn>
void sort_by_minutes_then_key(std::vector<T>& items, MinutesFn minutes, KeyFn key,
                              std::optional<size_t> n = std::nullopt) {
  stable_order(items, [&](const T& a, const T& b) {
    const auto ma = minutes(a);
    const auto mb = minutes(b);
    if (ma != mb) return ma > mb;
    return std::string_view(key(a)) < std::string_view(key(b));
  });
  if (n) cut_to(items, *n);
}

// The two picks of a greatest element, as one step each so that a running pick can take new
// candidates as they arrive. With nothing picked yet every candidate is taken.
//
// First reached stays: a candidate replaces the current pick only when strictly greater.
template <typename Key>
bool first_reached_replaces(const std::optional<Key>& current, const Key& candidate) {
  return !current || candidate > *current;
}
// Last reached wins: a candidate replaces the current pick when at least as great.
template <typename Key>
bool last_reached_replaces(const std::optional<Key>& current, const Key& candidate) {
  return !current || candidate >= *current;
}

// The index of the greatest element by `key`, the first of equals; nothing for an empty list.
template <typename T, typename KeyFn>
std::optional<size_t> pick_greatest_first_reached(const std::vector<T>& items, KeyFn key) {
  std::optional<size_t> picked;
  std::optional<std::decay_t<decltype(key(items.front()))>> best;
  for (size_t i = 0; i < items.size(); ++i) {
    auto k = key(items[i]);
    if (first_reached_replaces(best, k)) {
      best = k;
      picked = i;
    }
  }
  return picked;
}

// The index of the greatest element by `key`, the last of equals; nothing for an empty list.
template <typename T, typename KeyFn>
std::optional<size_t> pick_greatest_last_reached(const std::vector<T>& items, KeyFn key) {
  std::optional<size_t> picked;
  std::optional<std::decay_t<decltype(key(items.front()))>> best;
  for (size_t i = 0; i < items.size(); ++i) {
    auto k = key(items[i]);
    if (last_reached_replaces(best, k)) {
      best = k;
      picked = i;
    }
  }
  return picked;
}

}  // namespace vesperly
