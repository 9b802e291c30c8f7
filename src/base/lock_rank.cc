#include "base/lock_rank.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vesperly {
namespace {

// The ranked locks the calling thread holds, in the order taken (a diagnostic, not state).
std::vector<LockRank>& held_ranks() {
  thread_local std::vector<LockRank> held;
  return held;
}

}  // namespace

std::string_view lock_rank_name(LockRank rank) {
  for (const LockRankEntry& entry : kLockRanks) {
    if (entry.rank == rank) return entry.name;
  }
  return "unknown";
}

HeldRank::HeldRank(LockRank rank) : rank_(rank) {
  if (rank_ == LockRank::kNone) return;
  std::vector<LockRank>& held = held_ranks();
  for (LockRank other : held) {
    if (other >= rank_) {
      const std::string_view taking = lock_rank_name(rank_);
      const std::string_view holding = lock_rank_name(other);
      std::fprintf(stderr, "lock order: taking %.*s while holding %.*s\n",
                   static_cast<int>(taking.size()), taking.data(),
                   static_cast<int>(holding.size()), holding.data());
      std::abort();
    }
  }
  held.push_back(rank_);
}

HeldRank::HeldRank(HeldRank&& other) noexcept : rank_(other.rank_) {
  other.rank_ = LockRank::kNone;
}

HeldRank::~HeldRank() {
  if (rank_ == LockRank::kNone) return;
  std::vector<LockRank>& held = held_ranks();
  // Guards may be released out of order; drop the newest entry of this rank.
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    if (*it == rank_) {
      held.erase(std::next(it).base());
      return;
    }
  }
}

}  // namespace vesperly
