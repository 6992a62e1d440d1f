// What ThreadSanitizer is told to leave alone in the test programs.
//
// The loopback servers run on cpp-httplib, which Debian ships as a compiled
// library (its header declares, the .so defines) built without
// ThreadSanitizer. Its worker threads hand requests to each other through
// atomics that ThreadSanitizer cannot see in uninstrumented code, so the
// memcpy and memcmp it makes on those requests look like races between the
// workers. "called_from_lib" drops only accesses that the library's own
// code makes through the sanitizer's interceptors; our handlers, which the
// library calls, are instrumented and still checked.
#if defined(__SANITIZE_THREAD__)
#define MORVELLIN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MORVELLIN_THREAD_SANITIZER 1
#endif
#endif

#ifdef MORVELLIN_THREAD_SANITIZER
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n";
}
#endif
