// How much freed memory the allocator keeps for the program's next use. A long-running program
// that reads the day again every few seconds should not hand the heap a listing has just freed
// back to the system only to fault the same pages in on the next listing (a first touch of a
// page costs tens of microseconds on a virtual machine, thousands of them a listing), nor keep
// the hundreds of megabytes a month's reply took once it is gone. glibc's own thresholds move
// with the largest mapped block freed so far, so which listings paid depended on what the
// process had freed before; fixed ones make every run alike.
// Thread-safety: call from the set-up, before the program's threads allocate much; calling it
// again sets the same values.
#pragma once

#include <cstddef>

#include "base/result.h"

namespace vesperly {

// A block this large or larger is mapped on its own and unmapped as soon as it is freed: a month's
// range reply (some 290 MB) or its list. Smaller ones, a day's list and reply included (3-10 MB at
// 800 blocks), come from the heap and are reused. glibc accepts no higher value.
inline constexpr size_t kHeapMapThresholdBytes = size_t{32} << 20;
// The heap gives its free top back to the system only once the top holds more than this: a day's
// listing at four times a busy day (some 14 MB freed at the top) stays for the next one.
inline constexpr size_t kHeapTrimThresholdBytes = size_t{32} << 20;
// What a trim leaves at the top, and the extra taken from the system each time the heap grows:
// after something larger is freed, the next day's listing still finds its pages at hand.
inline constexpr size_t kHeapTopPadBytes = size_t{16} << 20;

// Sets the three thresholds above (setting any of them turns glibc's moving thresholds off).
// Under a sanitizer the allocator is the sanitizer's own and nothing is set. Fails with the
// threshold the allocator refused.
Status apply_heap_policy();

}  // namespace vesperly
