/*
 * Builds the messages morvellin-lookup writes to standard error: per-line messages for a failed
 * lookup or a stop for login or verification, the closing summary, and an escaping step that keeps
 * quoted text from acting as terminal controls.
 */
#include "app/run_report.h"

namespace morvellin {

std::string EscapeControls(std::string_view message) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(message.size());
  for (size_t i = 0; i < message.size(); ++i) {
    const auto byte = static_cast<unsigned char>(message[i]);
    // At the end `next` is 0, so a final lone C2 is copied unchanged.
    const auto next = i + 1 < message.size() ? static_cast<unsigned char>(message[i + 1]) : 0;
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      shown += "\\u00";
      shown += kHex[next >> 4];
      shown += kHex[next & 0xF];
      ++i;
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}

std::string SummaryMessage(const OutcomeCounts& counts) {
  return "summary: " + CountsText(counts, CountsReader::kCommand);
}

std::string LineName(size_t line, std::string_view nickname) {
  return "line " + std::to_string(line) + " \"" + std::string(nickname) + "\"";
}

std::string FailedMessage(size_t line, std::string_view nickname, std::string_view reason) {
  return LineName(line, nickname) + ": lookup failed: " + std::string(reason);
}

// Any status other than kVerification gets the login text, so callers pass only kLogin or
// kVerification.
std::string StopMessage(size_t line, std::string_view nickname, LookupStatus status) {
  const std::string from = std::to_string(line);
  if (status == LookupStatus::kVerification) {
    return LineName(line, nickname) +
           ": Taobao asks for a verification. Pass it in the window or in a browser, export "
           "the cookies again and run again with --from " + from + ".";
  }
  return LineName(line, nickname) +
         ": Taobao asks for a login; the cookies have lapsed. Log in, export the cookies again "
         "and run again from line " + from + " (--from " + from + ").";
}

}  // namespace morvellin
