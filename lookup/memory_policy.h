// How the programs ask the C library to treat the memory of large pages.
#ifndef MORVELLIN_LOOKUP_MEMORY_POLICY_H_
#define MORVELLIN_LOOKUP_MEMORY_POLICY_H_

namespace morvellin {

// A lookup reads and re-encodes its page in buffers of up to half a
// megabyte, made anew for each lookup. Keeps freed memory in the heap for the
// next lookup instead of handing it back to the system and faulting it in
// again. Call once, at the start of a program.
void KeepFreedMemoryForLookups();

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_MEMORY_POLICY_H_
