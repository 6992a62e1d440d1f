// The command line of morvellin-lookup: what it asks for, and the help text.
// Plain functions, no state.
#ifndef MORVELLIN_APP_COMMAND_LINE_H_
#define MORVELLIN_APP_COMMAND_LINE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvellin {

// The longest pause that may be asked for: a day.
inline constexpr long kMaxPauseMs = 24L * 60 * 60 * 1000;

// What each looked-at line writes to standard output.
enum class OutputFormat {
  kText,   // "nickname ID"
  kJsonl,  // one JSON object with the line's outcome
};

struct CommandLine {
  bool help = false;
  bool version = false;
  std::optional<std::string> cookie_file;
  long pause_ms = 200;
  // Go on after an entry that needs a login instead of stopping there.
  bool keep_going = false;
  // The first input line that is looked up and written (1-based).
  size_t from_line = 1;
  OutputFormat format = OutputFormat::kText;
  std::vector<std::string> connect_to;
  std::string input = "-";  // "-": standard input
};

// Reads the arguments after the program name into `*command`. False with
// `err` saying what is wrong with them; `*command` is then unspecified.
bool ParseCommandLine(const std::vector<std::string_view>& args, CommandLine* command,
                      std::string* err);

// Standard input cannot be read twice, so it is held whole; this much at
// most.
inline constexpr size_t kMaxStandardInputBytes = size_t{512} << 20;

// What --help prints, its limits taken from the constants that set them.
std::string LookupHelp();

}  // namespace morvellin

#endif  // MORVELLIN_APP_COMMAND_LINE_H_
