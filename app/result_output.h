// What morvellin-lookup writes as it goes: the result lines on standard
// output and the progress bar on standard error. Main thread only.
#ifndef MORVELLIN_APP_RESULT_OUTPUT_H_
#define MORVELLIN_APP_RESULT_OUTPUT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "lookup/lookup_outcome.h"

namespace morvellin {

// Writes "nickname ID" and a LF to standard output, in UTF-8, and flushes it,
// so that a reader sees each line as it is found. `nickname` is as the input
// had it, UTF-8 when `utf8`, GBK otherwise; `id` is GBK. A long GBK nickname
// is converted a block at a time, never whole. False with `err` set when
// standard output cannot be written.
bool WriteResultLine(std::string_view nickname, bool utf8, std::string_view id,
                     std::string* err);

// Writes one JSON object and a LF for input line `line` to standard output,
// in UTF-8, and flushes it: {"line": N, "nickname": "...", "id": "...",
// "status": "...", "reason": "..."}, the reason left out for found and
// not_found. `nickname` as for WriteResultLine; the outcome's ID is GBK.
bool WriteJsonLine(size_t line, std::string_view nickname, bool utf8,
                   const LookupOutcome& outcome, std::string* err);

// The same lines in parts, for a nickname too long to hold: the line's
// beginning (nothing for a text line), the nickname's pieces in order, each
// ending at a character boundary, and the line's end with the outcome.
// `json` escapes a piece for a JSON string.
bool WriteNicknamePiece(std::string_view piece, bool utf8, bool json, std::string* err);
bool EndResultLine(std::string_view id, std::string* err);
bool BeginJsonLine(size_t line, std::string* err);
bool EndJsonLine(const LookupOutcome& outcome, std::string* err);

// "[####      ] done/total" on standard error, redrawn in place; drawn only
// when `shown` (standard error is a terminal).
class ProgressBar {
 public:
  ProgressBar(bool shown, size_t total) : shown_(shown), total_(total) {}

  void Draw(size_t done) const;
  // Clears the bar's line, so that what is written next to the same terminal
  // starts at its left edge.
  void Clear() const;
  // Ends the bar's line.
  void Finish() const;

 private:
  bool shown_;
  size_t total_;
};

}  // namespace morvellin

#endif  // MORVELLIN_APP_RESULT_OUTPUT_H_
