#include "app/run_report.h"

namespace morvellin {

std::string SummaryMessage(const OutcomeCounts& counts) {
  auto count = [&](LookupStatus status) { return std::to_string(counts.Of(status)); };
  std::string summary = "summary: found " + count(LookupStatus::kFound) + ", not found " +
                        count(LookupStatus::kNotFound) + ", failed " +
                        count(LookupStatus::kFailed) + ", skipped " +
                        count(LookupStatus::kSkipped);
  if (counts.Of(LookupStatus::kLogin) > 0) summary += ", login " + count(LookupStatus::kLogin);
  if (counts.Of(LookupStatus::kVerification) > 0) {
    summary += ", verification " + count(LookupStatus::kVerification);
  }
  return summary;
}

std::string LineName(size_t line, std::string_view nickname) {
  return "line " + std::to_string(line) + " \"" + std::string(nickname) + "\"";
}

std::string FailedMessage(size_t line, std::string_view nickname, std::string_view reason) {
  return LineName(line, nickname) + ": lookup failed: " + std::string(reason);
}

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
