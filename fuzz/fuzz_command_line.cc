// Fuzz target for the command line of morvellin-lookup.
//
// Input: the arguments, separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvellin;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  // The loop runs while start is at most the input's size, so an empty input gives one empty
  // argument and a trailing NUL gives a last empty one: "a\0b" splits into "a" and "b", while
  // "a\0" splits into "a" and "".
  for (size_t start = 0; start <= input.size();) {
    size_t zero = input.find('\0', start);
    if (zero == std::string_view::npos) zero = input.size();
    args.push_back(input.substr(start, zero - start));
    start = zero + 1;
  }
  CommandLine command;
  std::string err;
  // A rejected command line must come with a non-empty message.
  if (!ParseCommandLine(args, &command, &err)) {
    FUZZ_CHECK(!err.empty());
    return 0;
  }
  FUZZ_CHECK(err.empty());
  // The bounds an accepted command keeps: a pause within 0 to kMaxPauseMs, a cookie file either
  // absent or named, and a first line numbered from 1.
  FUZZ_CHECK(command.pause_ms >= 0 && command.pause_ms <= kMaxPauseMs);
  FUZZ_CHECK(!command.cookie_file || !command.cookie_file->empty());
  FUZZ_CHECK(command.from_line >= 1);
  // Every value taken comes from the arguments.
  for (const std::string& entry : command.connect_to) {
    FUZZ_CHECK(input.find(entry) != std::string_view::npos);
  }
  FUZZ_CHECK(command.input == "-" || input.find(command.input) != std::string_view::npos);
  // The same arguments give the same command.
  CommandLine again;
  // A second parse must succeed and match field by field, so no state carries over between calls.
  FUZZ_CHECK(ParseCommandLine(args, &again, &err));
  FUZZ_CHECK(again.pause_ms == command.pause_ms && again.input == command.input &&
             again.cookie_file == command.cookie_file && again.keep_going == command.keep_going &&
             again.connect_to == command.connect_to && again.help == command.help &&
             again.from_line == command.from_line && again.format == command.format);
  return 0;
}
