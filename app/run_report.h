// What morvellin-lookup says on standard error about the outcomes of a run:
// a line for each failed lookup, the line that stops the run at a login or a
// verification, and the summary that ends every run. Plain functions and a
// plain counter; main thread only.
#ifndef MORVELLIN_APP_RUN_REPORT_H_
#define MORVELLIN_APP_RUN_REPORT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "lookup/lookup_outcome.h"

namespace morvellin {

// `message` as it may go to a terminal: each control byte (below 0x20, and
// 0x7F) written as \xNN and each C1 control in UTF-8 (U+0080 to U+009F) as
// \u00NN, so that a nickname or a file name in a message cannot drive the
// terminal it is shown on. Everything else stays as it is.
std::string EscapeControls(std::string_view message);

// "summary: found 2, not found 1, failed 0, skipped 0", followed by
// ", login 1" and ", verification 1" where there were any.
std::string SummaryMessage(const OutcomeCounts& counts);

// `line` and `nickname` (UTF-8) as the messages name an input line.
std::string LineName(size_t line, std::string_view nickname);

// The message of a failed lookup: where, and the engine's reason.
std::string FailedMessage(size_t line, std::string_view nickname, std::string_view reason);

// The message of a run stopped by a kLogin or kVerification outcome: where,
// what Taobao asks for, and how to go on from that line.
std::string StopMessage(size_t line, std::string_view nickname, LookupStatus status);

}  // namespace morvellin

#endif  // MORVELLIN_APP_RUN_REPORT_H_
