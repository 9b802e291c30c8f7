// The sanitizers' default options for the test programs of a sanitizer build, compiled into each
// program (cmake/vesperly.cmake adds this file to them), so a case fails however it is started:
// by ctest, by scripts, or by hand. ASAN_OPTIONS, UBSAN_OPTIONS and TSAN_OPTIONS still override
// any of these. Thread-safety: the runtimes read these once, before main.

// gcc names the sanitizer in a macro, clang through __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESPERLY_ASAN_BUILD 1
#endif
#if __has_feature(thread_sanitizer)
#define VESPERLY_TSAN_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VESPERLY_ASAN_BUILD 1
#endif
#if defined(__SANITIZE_THREAD__)
#define VESPERLY_TSAN_BUILD 1
#endif

#if defined(VESPERLY_ASAN_BUILD)
// The store's key derivation allocates and frees a small block on every one of its rounds; with
// the default quarantine of 256 MB each store open walks a quarter of a gigabyte of fresh pages,
// which doubled the time and tripled the memory of every case that opens a store. 64 MB still
// holds every block freed in the last tens of thousands of allocations.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=64:detect_leaks=1";
}

// Undefined behaviour fails the case instead of printing a line and carrying on.
extern "C" const char* __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1";
}
#endif

#if defined(VESPERLY_TSAN_BUILD)
// A race fails the case at exit (the runtime's own exit code); both stacks of a lock-order
// report are printed.
extern "C" const char* __tsan_default_options() {
  return "second_deadlock_stack=1";
}
#endif
