#include "base/heap_policy.h"

#include <malloc.h>

#include <string>

namespace vesperly {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VESPERLY_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define VESPERLY_SANITIZER_ALLOCATOR 1
#endif
#endif

Status apply_heap_policy() {
#if defined(VESPERLY_SANITIZER_ALLOCATOR)
  return Ok();
#else
  struct Setting {
    int option;
    size_t bytes;
    const char* name;
  };
  // The mapping threshold first: the trim threshold is judged against heap that is not mapped.
  constexpr Setting kSettings[] = {
      {M_MMAP_THRESHOLD, kHeapMapThresholdBytes, "mapping threshold"},
      {M_TRIM_THRESHOLD, kHeapTrimThresholdBytes, "trim threshold"},
      {M_TOP_PAD, kHeapTopPadBytes, "top pad"},
  };
  for (const Setting& s : kSettings) {
    if (mallopt(s.option, static_cast<int>(s.bytes)) != 1) {
      return Error{std::string("heap policy: the allocator refused the ") + s.name + " of " +
                   std::to_string(s.bytes) + " bytes"};
    }
  }
  return Ok();
#endif
}

}  // namespace vesperly
