// Reading the arguments of morvellin-lookup.
#include "app/command_line.h"

namespace morvellin {

const char kLookupHelp[] =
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
    "\n"
    "For each nickname one line goes to standard output, in UTF-8: the\n"
    "nickname, one space, and the ID, which is empty when none was found.\n"
    "The trade card takes GBK nicknames only: a nickname of a UTF-8 file that\n"
    "holds a character GBK cannot encode is not looked up; its line is written\n"
    "as it stood, with an empty ID, and standard error says so.\n"
    "\n"
    "When Taobao answers a lookup by sending it to its login page, the login\n"
    "in the cookies has lapsed: the run stops before that nickname's line and\n"
    "says which it is (exit status 3). Log in again, export the cookies again\n"
    "and run again from that line.\n"
    "\n"
    "Options:\n"
    "  --cookies FILE  Load the cookies of your Taobao login from FILE before\n"
    "                  the first lookup, and write the cookies back to FILE\n"
    "                  when the run ends, with those that the responses set\n"
    "                  or deleted (like curl's -b FILE -c FILE). FILE is a\n"
    "                  Netscape cookie file, as curl and browser cookie\n"
    "                  exporters write it; it is created when missing. When\n"
    "                  FILE is a symbolic link, the file it leads to is written\n"
    "                  and the link stays.\n"
    "  --pause MS      Wait MS milliseconds after each nickname (default 200).\n"
    "  --keep-going    Do not stop at a nickname that needs a login: write its\n"
    "                  line with an empty ID and go on with the next.\n"
    "  --connect-to HOST:PORT:HOST2:PORT2\n"
    "                  Testing aid, as in curl: a request for HOST:PORT\n"
    "                  connects to HOST2:PORT2 instead. May be repeated.\n"
    "  -h, --help      Show this text.\n"
    "  --version       Show the program's version.\n"
    "\n"
    "A progress bar is drawn on standard error when it is a terminal. A request\n"
    "gives up connecting after 30 s and ends with what arrived when nothing\n"
    "comes for 60 s. Ctrl-C, SIGTERM and SIGHUP stop the run; the cookie file\n"
    "is still written.\n"
    "\n"
    "Exit status: 0 when the run ended; 2 on a bad option, a missing or\n"
    "unreadable input file, or a cookie file that cannot be read, parsed or\n"
    "written (not a regular file, read-only), with no file changed; 3 when a\n"
    "nickname needed a login; 1 when the results or the cookie file could not\n"
    "be written; 130 when interrupted.\n";

namespace {

bool ParsePause(std::string_view text, long* pause_ms) {
  if (text.empty() || text.size() > 9) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > kMaxPauseMs) return false;
  *pause_ms = value;
  return true;
}

bool TakesValue(std::string_view name) {
  return name == "--cookies" || name == "--pause" || name == "--connect-to";
}

bool IsFlag(std::string_view name) {
  return name == "--help" || name == "--version" || name == "--keep-going";
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string_view>& args, CommandLine* command,
                      std::string* err) {
  bool options_ended = false;
  bool input_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (!options_ended && arg.starts_with("--") && arg.size() > 2) {
      std::string_view name = arg;
      std::optional<std::string_view> value;
      if (size_t equals = arg.find('='); equals != std::string_view::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
      }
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
      if (!value) {
        if (i + 1 >= args.size()) {
          *err = "option '" + std::string(name) + "' needs a value";
          return false;
        }
        value = args[++i];
      }
      if (name == "--cookies") {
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
      } else {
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
