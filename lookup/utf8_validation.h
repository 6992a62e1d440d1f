// The two ways IsValidUtf8 (charset.h) checks UTF-8: byte by byte, and 32
// bytes at a time with AVX2 on processors that have it. Both give the same
// answer for every input; IsValidUtf8 takes the faster one the processor
// runs. They are declared here so that tests and benchmarks can hold each
// against the other. Plain functions, safe on any thread.
#ifndef MORVELLIN_LOOKUP_UTF8_VALIDATION_H_
#define MORVELLIN_LOOKUP_UTF8_VALIDATION_H_

#include <string_view>

namespace morvellin {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no sequence cut short. Zero bytes are characters
// like any other ASCII byte, and the empty string is valid.
bool IsValidUtf8Bytewise(std::string_view bytes);

// True when this processor runs IsValidUtf8Avx2.
bool CanValidateUtf8WithAvx2();

// The same answer as IsValidUtf8Bytewise, 32 bytes at a time where
// CanValidateUtf8WithAvx2(), byte by byte elsewhere.
bool IsValidUtf8Avx2(std::string_view bytes);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_UTF8_VALIDATION_H_
