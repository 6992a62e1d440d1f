// Reading the arguments of morvellin-lookup.
#include "app/command_line.h"

#include <cctype>
#include <cstdint>

#include "lookup/buyer_id.h"
#include "lookup/fetch_options.h"
#include "lookup/member_lookup.h"

namespace morvellin {

// The limits in the text come from the constants and defaults that enforce them, so the help
// follows any change to them: kMaxStandardInputBytes is 512 << 20, and shifting it right by 20
// prints "512"; the pause default comes from a fresh CommandLine, which is 200.
std::string LookupHelp() {
  const std::string input_mib = std::to_string(kMaxStandardInputBytes >> 20);
  // A default FetchOptions is built only to read its connect and idle time-outs, so the text shows
  // whatever values FetchOptions starts with.
  const FetchOptions fetch;
  return
    "Usage: morvellin-lookup [--cookies FILE] [--pause MS] [--keep-going] [FILE]\n"
    "\n"
    "Looks up the buyer ID behind each Taobao Wangwang nickname on the\n"
    "seller-side trade card of the Taobao instant-messaging service.\n"
    "\n"
    "Nicknames are read from FILE, or from standard input when FILE is absent\n"
    "or \"-\", one per line; lines end in CR LF or LF. The text is taken as\n"
    "UTF-8 when it is valid UTF-8 (a byte-order mark is dropped), as GBK\n"
    "otherwise. It ends at a byte 0x00 or 0x1A. Nothing is trimmed: an empty\n"
    "line in the middle is a nickname of its own; a final line break adds none.\n"
    "Standard input is read whole before the first lookup, " + input_mib + " MiB at most; a\n"
    "larger input is refused (exit status 2). A FILE may be of any size.\n"
    "\n"
    "For each nickname one line goes to standard output, in UTF-8: the\n"
    "nickname, one space, and the ID, which is empty when none was found.\n"
    "The trade card takes GBK nicknames only: a nickname of a UTF-8 file that\n"
    "holds a character GBK cannot encode is not looked up; its line is written\n"
    "as it stood, with an empty ID, and standard error says so. A nickname\n"
    "that comes again in the same run is not looked up again: its later lines\n"
    "repeat the ID, or the empty ID, that Taobao gave (a failed lookup is tried\n"
    "again).\n"
    "\n"
    "Each lookup ends in one outcome: found, not found (a complete answer\n"
    "without an ID), failed (no connection, a name that does not resolve, a\n"
    "time-out, a page cut short or at its size limit, an HTTP error status),\n"
    "skipped (not looked up), login or verification. A failed lookup writes\n"
    "its line with an empty ID and one line on standard error with the line\n"
    "number, the nickname and the reason.\n"
    "\n"
    "A line longer than the longest address a lookup can send (" +
    std::to_string(kMaxLookupAddressBytes) + " bytes)\n"
    "is read past without being held; it is skipped, and standard error says\n"
    "so. A data-buyerId value longer than " + std::to_string(kMaxBuyerIdBytes) +
    " bytes is no ID: the lookup\n"
    "failed, with that reason.\n"
    "\n"
    "When Taobao answers a lookup by sending it to its login page, the login\n"
    "in the cookies has lapsed: the run stops before that nickname's line and\n"
    "says which it is (exit status 3). Log in again, export the cookies again\n"
    "and run again from that line with --from N. When Taobao asks for a\n"
    "verification instead (it judged the traffic automated), the run stops\n"
    "the same way with exit status 4: pass the verification in the window or\n"
    "in a browser, export the cookies again and run again with --from N.\n"
    "\n"
    "The last line on standard error of every run is a summary that counts\n"
    "the outcomes:\n"
    "found, not found, failed and skipped, and login and verification where\n"
    "there were any.\n"
    "\n"
    "Options:\n"
    "  --cookies FILE  Load the cookies of your Taobao login from FILE before\n"
    "                  the first lookup, and write the cookies back to FILE\n"
    "                  when the run ends, with those that the responses set\n"
    "                  or deleted (like curl's -b FILE -c FILE). FILE is a\n"
    "                  Netscape cookie file, as curl and browser cookie\n"
    "                  exporters write it; it is created when missing. A line\n"
    "                  that cannot be read, or a cookie that a browser would\n"
    "                  refuse, is skipped with a warning and kept in FILE as it\n"
    "                  stands. When FILE is a symbolic link, the file it leads\n"
    "                  to is written and the link stays (in a sticky folder\n"
    "                  such as /tmp, only a link of yours or of the folder's\n"
    "                  owner is followed). Runs that share FILE at once lose\n"
    "                  nothing: each writes back only its own changes, under a\n"
    "                  lock, over what FILE holds by then; of two changes to one\n"
    "                  cookie, that of the run that ends last stays.\n"
    "  --pause MS      Wait MS milliseconds after each lookup (default " +
    std::to_string(CommandLine().pause_ms) + ").\n"
    "  --keep-going    Do not stop at a nickname that needs a login or a\n"
    "                  verification: write its line with an empty ID and go on\n"
    "                  with the next.\n"
    "  --from N        Start at input line N (from 1): the lines before it are\n"
    "                  read but neither looked up nor written. N past the end\n"
    "                  does nothing.\n"
    "  --format FORMAT text (the default): \"nickname ID\" lines. jsonl: one JSON\n"
    "                  object per line looked at, in order, such as\n"
    "                  {\"line\": 12, \"nickname\": \"...\", \"id\": \"...\",\n"
    "                  \"status\": \"failed\", \"reason\": \"...\"}; status is found,\n"
    "                  not_found, failed, skipped, login or verification, and\n"
    "                  reason is left out for found and not_found. A login or\n"
    "                  verification that stops the run gets its object first.\n"
    "  --connect-to HOST:PORT:HOST2:PORT2\n"
    "                  Testing aid, as in curl: a request for HOST:PORT\n"
    "                  connects to HOST2:PORT2 instead. Both hosts are given\n"
    "                  (an IPv6 address in brackets), both ports are numbers\n"
    "                  from 1 to 65535; anything else is a bad option. May be\n"
    "                  repeated.\n"
    "  -h, --help      Show this text.\n"
    "  --version       Show the program's version.\n"
    "\n"
    "A progress bar is drawn on standard error when it is a terminal. A request\n"
    "gives up connecting after " + std::to_string(fetch.connect_timeout_seconds) +
    " s and ends with what arrived when nothing\n"
    "comes for " + std::to_string(fetch.idle_timeout_seconds) +
    " s. Ctrl-C, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2 and SIGALRM stop\n"
    "the run; the cookie file is still written.\n"
    "\n"
    "Exit status:\n"
    "  0    the run went to its end and no lookup failed\n"
    "  1    the results or the cookie file could not be written\n"
    "  2    a bad option, a missing or unreadable input file, standard input\n"
    "       over " + input_mib + " MiB, or a cookie file that cannot be read or\n"
    "       written (not a regular file, no cookie file at all, read-only,\n"
    "       another user's in a sticky folder); no file is changed\n"
    "  3    a nickname needed a login: the run stopped before its line\n"
    "  4    a nickname needed a verification: the run stopped before its line\n"
    "  5    the run went to its end and some lookups failed\n"
    "  130  interrupted\n"
    "A stop (1, 3, 4, 130) wins over 5; skipped lines, and login or\n"
    "verification lines that --keep-going passed over, do not change it.\n";
}

namespace {

// Accepts decimal digits only, so a sign, a space or a unit makes the pause invalid. Leading zeros
// are allowed: "007" gives 7. On failure `*pause_ms` is left as it was.
bool ParsePause(std::string_view text, long* pause_ms) {
  // At most nine digits keeps the value under 10^9, which fits even a 32-bit long (up to
  // 2,147,483,647), so the loop cannot overflow before the cap below is checked.
  if (text.empty() || text.size() > 9) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // The cap is a day, 86,400,000 ms: "86400001" has eight digits, passes the length test and fails
  // here.
  if (value > kMaxPauseMs) return false;
  *pause_ms = value;
  return true;
}

// A host of --connect-to: a name of letters, digits, "-", "." and "_", or
// an IPv6 address in brackets.
bool IsConnectHost(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    for (char c : host.substr(1, host.size() - 2)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    return true;
  }
  // The empty host fails; an empty field from "::1:b:2" gets here.
  if (host.empty()) return false;
  for (char c : host) {
    // The cast to unsigned char keeps bytes of 0x80 and above defined for isalnum; such bytes fail
    // the test.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') {
      return false;
    }
  }
  return true;
}

// A positive whole number. One past any line a file can hold reads as the
// largest: a start past the end does nothing, however far past it is.
bool ParseFromLine(std::string_view text, size_t* line) {
  // Digits only, so "+3" and "3 " fail. On failure `*line` is left as it was.
  if (text.empty()) return false;
  size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const size_t digit = static_cast<size_t>(c - '0');
    // value * 10 + digit fits in size_t exactly when value <= (SIZE_MAX - digit) / 10, so a larger
    // value saturates to SIZE_MAX instead of wrapping. Once there it stays, because SIZE_MAX
    // exceeds that bound for every digit. So "99999999999999999999999" becomes SIZE_MAX, a start
    // past every file's end.
    value = value > (SIZE_MAX - digit) / 10 ? SIZE_MAX : value * 10 + digit;
  }
  // Line numbers start at 1, so "0" and "000" are refused.
  if (value == 0) return false;
  *line = value;
  return true;
}

// The match is exact and case-sensitive: "JSONL" or "text " fail and leave `*format` unchanged.
bool ParseFormat(std::string_view text, OutputFormat* format) {
  if (text == "text") {
    *format = OutputFormat::kText;
  } else if (text == "jsonl") {
    *format = OutputFormat::kJsonl;
  } else {
    return false;
  }
  return true;
}

// A port of --connect-to: 1 to 65535, in decimal digits only.
bool IsConnectPort(std::string_view port) {
  // Five digits at most keeps the value at 99999 or below, so the sum cannot overflow. "0" and
  // "65536" fail the range, and leading zeros pass: "00080" is port 80.
  if (port.empty() || port.size() > 5) return false;
  long value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

// HOST:PORT:HOST2:PORT2, as IsConnectHost and IsConnectPort take them.
bool IsConnectTo(std::string_view value) {
  std::string_view fields[4];
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      // A value that ran out early fails here: for "a:1:b" the fourth field finds nothing left, so
      // no ':' follows.
      if (!value.starts_with(':')) return false;
      value.remove_prefix(1);
    }
    // npos makes substr take the rest of the value, which is what the last field needs.
    size_t end = value.find(':');
    if (i % 2 == 0 && value.starts_with('[')) {
      end = value.find(']');
      if (end == std::string_view::npos) return false;
      // The ']' belongs to the host field; without this step the next loop would see ']' where it
      // wants ':'.
      ++end;
    }
    fields[i] = value.substr(0, end);
    value.remove_prefix(fields[i].size());
  }
  // Anything left after the fourth field, such as ":9" in "a:1:b:2:9", makes the whole value
  // invalid.
  return value.empty() && IsConnectHost(fields[0]) && IsConnectPort(fields[1]) &&
         IsConnectHost(fields[2]) && IsConnectPort(fields[3]);
}

// The options that say which lines are looked up and how they are written.
bool ParseRunOption(std::string_view name, std::string_view value, CommandLine* command,
                    std::string* err) {
  // Only --from and --format reach this function, so every name other than --from is handled as
  // --format. On failure `err` names the value and what was expected.
  if (name == "--from") {
    if (ParseFromLine(value, &command->from_line)) return true;
    *err = "invalid line number '" + std::string(value) + "': expected a whole number from 1";
  } else {
    if (ParseFormat(value, &command->format)) return true;
    *err = "invalid format '" + std::string(value) + "': expected text or jsonl";
  }
  return false;
}

// The options whose value comes after '=' or as the next argument. ParseCommandLine relies on this
// list to leave only --connect-to for its last branch.
bool TakesValue(std::string_view name) {
  return name == "--cookies" || name == "--pause" || name == "--connect-to" ||
         name == "--from" || name == "--format";
}

// Options that take no value; one written with '=' fails later as unknown, because TakesValue does
// not list it.
bool IsFlag(std::string_view name) {
  return name == "--help" || name == "--version" || name == "--keep-going";
}

}  // namespace

// Reads the arguments in one pass. A later option of the same name overrides an earlier one,
// except --connect-to, whose values accumulate in order. "--" ends the options, after which every
// argument, even "--help" or "-x", names the input file.
bool ParseCommandLine(const std::vector<std::string_view>& args, CommandLine* command,
                      std::string* err) {
  bool options_ended = false;
  bool input_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // The size test keeps "--" itself out of this branch; it is handled further down.
    if (!options_ended && arg.starts_with("--") && arg.size() > 2) {
      std::string_view name = arg;
      std::optional<std::string_view> value;
      // The split is at the first '=', so "--cookies=a=b" names the file "a=b", and "--pause="
      // gives an empty value, which ParsePause refuses.
      if (size_t equals = arg.find('='); equals != std::string_view::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
      }
      // A flag counts only without '='; "--keep-going=yes" goes on to the unknown-option error.
      if (IsFlag(name) && !value) {
        if (name == "--help") command->help = true;
        if (name == "--version") command->version = true;
        if (name == "--keep-going") command->keep_going = true;
        continue;
      }
      if (!TakesValue(name)) {
        *err = "unknown option '" + std::string(arg) + "'";
        return false;
      }
      // The next argument is taken as the value whatever it looks like: "--cookies --pause" names
      // a cookie file "--pause". The ++i keeps that argument from being read again as an option.
      if (!value) {
        if (i + 1 >= args.size()) {
          *err = "option '" + std::string(name) + "' needs a value";
          return false;
        }
        value = args[++i];
      }
      if (name == "--cookies") {
        // The check covers both "--cookies=" and an empty next argument.
        if (value->empty()) {
          *err = "option '--cookies' needs a file name";
          return false;
        }
        command->cookie_file = std::string(*value);
      } else if (name == "--pause") {
        if (!ParsePause(*value, &command->pause_ms)) {
          *err = "invalid pause '" + std::string(*value) +
                 "': expected milliseconds from 0 to " + std::to_string(kMaxPauseMs);
          return false;
        }
      } else if (name == "--from" || name == "--format") {
        if (!ParseRunOption(name, *value, command, err)) return false;
      } else {
        if (!IsConnectTo(*value)) {
          *err = "invalid --connect-to '" + std::string(*value) +
                 "': expected HOST:PORT:HOST2:PORT2 with ports from 1 to 65535";
          return false;
        }
        // The value is stored as given; checking it above is all that is done with it here.
        command->connect_to.emplace_back(*value);
      }
    } else if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (!options_ended && arg == "-h") {
      command->help = true;
    } else if (!options_ended && arg.size() > 1 && arg.front() == '-') {
      *err = "unknown option '" + std::string(arg) + "'";
      return false;
    } else {
      // A second input is refused even when it is "-" or comes after "--".
      if (input_given) {
        *err = "more than one input file given";
        return false;
      }
      input_given = true;
      command->input = std::string(arg);
    }
  }
  return true;
}

}  // namespace morvellin
