// The Netscape cookie file: the lines curl writes and reads, round trips,
// malformed files and saves that fail.
#include "lookup/cookie_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/support/cookie_text.h"
#include "tests/support/cookies.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_folder.h"

namespace morvellin {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

using testing::FormatCookieFileText;
using testing::MakeCookie;

TEST(CookieFileTest, LinesAreWrittenAsCurlWritesThem) {
  Cookie host_only = MakeCookie("sid", "abc", "cards.shop.test", true);
  Cookie domain = MakeCookie("t", "x=y", "shop.test", false);
  domain.path = "/app";
  domain.secure = true;
  domain.expires = 1999999999;
  Cookie http_only = MakeCookie("_tb_token_", "", "shop.test", false);
  http_only.http_only = true;
  struct Case {
    Cookie cookie;
    std::string line;
  } cases[] = {
      {host_only, "cards.shop.test\tFALSE\t/\tFALSE\t0\tsid\tabc"},
      {domain, ".shop.test\tTRUE\t/app\tTRUE\t1999999999\tt\tx=y"},
      {http_only, "#HttpOnly_.shop.test\tTRUE\t/\tFALSE\t0\t_tb_token_\t"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatNetscapeLine(c.cookie), c.line);
    Cookie parsed;
    ASSERT_TRUE(ParseNetscapeLine(c.line, &parsed)) << c.line;
    EXPECT_EQ(parsed, c.cookie) << c.line;
  }
}

TEST(CookieFileTest, ReadsCommentsLineEndsAndExporterVariants) {
  const std::string text =
      "# Netscape HTTP Cookie File\r\n"
      "\r\n"
      "   \n"
      "#HttpOnly_.Shop.Test\tTRUE\t/\tfalse\t0\tsid\tv1\r\n"
      "cards.shop.test\tfalse\t/\tTrue\t1999999999\tsix\n"  // no value field
      "# a comment\tthat has\ttabs\n"
      "shop.test\tTRUE\t/\tFALSE\t0\tlast\tno line end";
  std::vector<Cookie> cookies;
  std::string error;
  ASSERT_TRUE(ReadCookieFileText(text, &cookies, &error)) << error;
  ASSERT_EQ(cookies.size(), 3u);
  EXPECT_EQ(cookies[0].domain, "shop.test");
  EXPECT_FALSE(cookies[0].host_only);
  EXPECT_TRUE(cookies[0].http_only);
  EXPECT_EQ(cookies[0].value, "v1");
  EXPECT_TRUE(cookies[1].host_only);
  EXPECT_TRUE(cookies[1].secure);
  EXPECT_EQ(cookies[1].name, "six");
  EXPECT_EQ(cookies[1].value, "");
  EXPECT_EQ(cookies[2].value, "no line end");
  EXPECT_FALSE(cookies[2].host_only);  // TRUE without a leading dot
}

// A line that is no cookie line, or a cookie that a browser would refuse, is
// skipped with its number, and the lines around it are read, as curl reads
// them.
TEST(CookieFileTest, MalformedAndRefusedLinesAreSkippedWithTheirNumber) {
  struct Case {
    std::string line;
    std::string message;  // empty: the line is read
  } cases[] = {
      {"shop.test\tTRUE\t/\tFALSE\t0", "expected 7 tab-separated fields, found 5"},
      {"shop.test\tTRUE\t/\tFALSE\t0\ta\t\tb", "found 8"},  // a doubled tab
      {"shop.test TRUE / FALSE 0 a b", "found 1"},
      {"\tTRUE\t/\tFALSE\t0\ta\tb", "empty domain"},
      {"shop.test\tYES\t/\tFALSE\t0\ta\tb", "second field"},
      {"shop.test\tTRUE\t/\t1\t0\ta\tb", "fourth field"},
      {"shop.test\tTRUE\t/\tFALSE\tsoon\ta\tb", "expiry"},
      {"shop.test\tTRUE\t/\tFALSE\t12x\ta\tb", "expiry"},
      {"shop.test\tTRUE\t/\tFALSE\t\ta\tb", "expiry"},
      // What Set-Cookie reading refuses is refused from a file too.
      {".com\tTRUE\t/\tFALSE\t0\ta\tb", "public suffix com"},
      {"#HttpOnly_.com.cn\tTRUE\t/\tTRUE\t0\ta\tb", "public suffix com.cn"},
      {"shop.test\tFALSE\t/\tFALSE\t0\ta\tb\a", "control byte"},
      {"shop.test\tFALSE\t/\tFALSE\t0\ta\rb\tc", "control byte"},
      {"shop.test\tFALSE\t/\tFALSE\t0\t__Secure-a\tb", "__Secure-"},
      {"shop.test\tFALSE\t/\tFALSE\t0\t__SECURE-a\tb", "__Secure-"},
      {".shop.test\tTRUE\t/\tTRUE\t0\t__Host-a\tb", "__Host-"},
      {"shop.test\tFALSE\t/app\tTRUE\t0\t__host-a\tb", "__Host-"},
      {"shop.test\tFALSE\t/\tFALSE\t0\t__Host-a\tb", "__Host-"},
      // What browsers keep.
      {"com\tFALSE\t/\tFALSE\t0\ta\tb", ""},  // goes to the host "com" alone
      {".shop.test\tTRUE\t/\tTRUE\t0\t__Secure-a\tb", ""},
      {"shop.test\tFALSE\t/\tTRUE\t0\t__Host-a\tb", ""},
      {"shop.test\tFALSE\t/\tFALSE\t0\ta\tb c\xc3\xa9", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = "# header\nshop.test\tTRUE\t/\tFALSE\t0\tok\t1\n" + c.line +
                             "\nshop.test\tTRUE\t/\tFALSE\t0\tafter\t2\n";
    std::vector<std::string> skipped;
    std::string error;
    std::vector<Cookie> cookies;
    ASSERT_TRUE(ReadCookieFileText(text, &cookies, &error, &skipped)) << error;
    ASSERT_GE(cookies.size(), 2u);
    EXPECT_EQ(cookies.front().name, "ok");
    EXPECT_EQ(cookies.back().name, "after");
    Cookie single;
    if (c.message.empty()) {
      EXPECT_EQ(cookies.size(), 3u);
      EXPECT_TRUE(skipped.empty());
      EXPECT_TRUE(ParseNetscapeLine(c.line, &single));
      continue;
    }
    EXPECT_EQ(cookies.size(), 2u);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].rfind("line 3 skipped: ", 0), 0u) << skipped[0];
    EXPECT_NE(skipped[0].find(c.message), std::string::npos) << skipped[0];
    EXPECT_FALSE(ParseNetscapeLine(c.line, &single));
  }
}

// Only a text that cannot be a cookie file is refused, so that a file given
// by mistake is not read or written into: skipped lines, no cookie line and
// no header.
TEST(CookieFileTest, OnlyTextsThatAreNoCookieFileAreRefused) {
  const std::string bad = "not a cookie line\n";
  const std::string good = "shop.test\tFALSE\t/\tFALSE\t0\ta\t1\n";
  struct Case {
    std::string text;
    size_t cookies;
    std::string error;  // empty: a cookie file
  } cases[] = {
      {"", 0, ""},
      {"# nothing yet\n\n", 0, ""},
      {bad + good, 1, ""},
      {"# Netscape HTTP Cookie File\r\n" + bad, 0, ""},
      {"# HTTP Cookie File\n" + bad, 0, ""},
      {bad, 0, "line 1: expected 7 tab-separated fields, found 1"},
      {"# notes\n" + bad + bad, 0, "line 2: expected 7"},
      {"\n# Netscape HTTP Cookie File\n" + bad, 0, "line 3: expected 7"},  // not the first line
      {".com\tTRUE\t/\tFALSE\t0\ta\t1\n", 0, "line 1: a cookie for every site under"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Cookie untouched = MakeCookie("untouched", "1", "shop.test", true);
    std::vector<Cookie> cookies = {untouched};
    std::string error;
    EXPECT_EQ(ReadCookieFileText(c.text, &cookies, &error), c.error.empty());
    if (c.error.empty()) {
      EXPECT_EQ(cookies.size(), c.cookies);
    } else {
      EXPECT_EQ(cookies, std::vector<Cookie>{untouched}) << "output changed on error";
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    std::string merged = "untouched";
    EXPECT_EQ(ApplyCookieChangesToText(c.text, {{MakeCookie("b", "2", "shop.test", true), false}},
                                       0, &merged, &error),
              c.error.empty());
    if (!c.error.empty()) {
      EXPECT_EQ(merged, "untouched") << "output changed on error";
    }
  }

  // A file of many skipped lines tells the first ones and counts the rest.
  std::string many = good;
  for (size_t i = 0; i < kMaxSkippedLinesTold + 5; ++i) many += bad;
  std::vector<Cookie> cookies;
  std::vector<std::string> skipped;
  std::string error;
  ASSERT_TRUE(ReadCookieFileText(many, &cookies, &error, &skipped)) << error;
  ASSERT_EQ(skipped.size(), kMaxSkippedLinesTold + 1);
  EXPECT_EQ(skipped[0].rfind("line 2 skipped: ", 0), 0u) << skipped[0];
  EXPECT_EQ(skipped.back(), "5 more lines skipped");
}

TEST(CookieFileTest, SaveAndLoadKeepEveryCookieOfTheStore) {
  TempFolder folder;
  const std::string path = folder / "cookies.txt";
  CookieStore store;
  Cookie secure = MakeCookie("s", "1", "shop.test", false);
  secure.secure = true;
  secure.http_only = true;
  secure.expires = 1999999999;
  Cookie session = MakeCookie("cna", "a b\"c", "cards.shop.test", true);
  session.path = "/tradecard";
  Cookie expired = MakeCookie("old", "1", "shop.test", true);
  expired.expires = 1;
  store.Apply(CookieSource::kBrowser, {{secure, false}, {session, false}});
  std::string error;
  ASSERT_TRUE(SaveCookieFile(path, store, &error)) << error;
  EXPECT_EQ(ReadFile(path).rfind("# Netscape HTTP Cookie File\n", 0), 0u);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "a new cookie file is private";

  CookieStore loaded;
  loaded.Apply(CookieSource::kHttp, {{MakeCookie("replaced", "1", "x.test", true), false}});
  ASSERT_TRUE(LoadCookieFile(path, &loaded, &error)) << error;
  EXPECT_EQ(loaded.Snapshot(), store.Snapshot());
}

TEST(CookieFileTest, FailedLoadOrSaveChangesNothing) {
  TempFolder folder;
  CookieStore store;
  store.Apply(CookieSource::kHttp, {{MakeCookie("kept", "1", "shop.test", true), false}});
  const std::vector<Cookie> before = store.Snapshot();
  std::string error;

  EXPECT_FALSE(LoadCookieFile(folder / "missing.txt", &store, &error));
  EXPECT_NE(error.find("missing.txt"), std::string::npos) << error;
  const std::string bad = folder / "bad.txt";
  WriteFile(bad, "# notes\nnot a cookie line\n");
  EXPECT_FALSE(LoadCookieFile(bad, &store, &error));
  EXPECT_EQ(error, "cannot read " + bad + ": not a cookie file (line 2: expected 7 "
                   "tab-separated fields, found 1)");
  EXPECT_EQ(store.Snapshot(), before);

  // The target is a folder: the rename fails; nothing is left behind.
  const std::string target = folder / "taken";
  std::filesystem::create_directory(target);
  WriteFile(target + "/inside", "x");
  EXPECT_FALSE(SaveCookieFile(target, store, &error));
  EXPECT_NE(error.find("taken"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(target + "/inside"), "x");
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2u) << "a temporary file was left behind";
  EXPECT_FALSE(SaveCookieFile(folder / "no/such/folder.txt", store, &error));
}

// A save keeps the file as its owner keeps it; root saving a user's file
// (through sudo) hands it back to the user, who could not read it otherwise.
TEST(CookieFileTest, SavingReplacesTheFileAndKeepsItsModeOwnerAndGroup) {
  TempFolder folder;
  const std::string path = folder / "cookies.txt";
  WriteFile(path, "# old content\n");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  }
  CookieStore store;
  store.Apply(CookieSource::kHttp, {{MakeCookie("a", "1", "shop.test", true), false}});
  std::string error;
  ASSERT_TRUE(SaveCookieFile(path, store, &error)) << error;
  EXPECT_NE(ReadFile(path).find("shop.test\tFALSE\t/\tFALSE\t0\ta\t1\n"), std::string::npos);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  if (root) {
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
}

TEST(CookieFileTest, SavingThroughALinkWritesItsTargetAndKeepsTheLink) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "real");
  CookieStore store;
  store.Apply(CookieSource::kHttp, {{MakeCookie("a", "1", "shop.test", true), false}});
  struct Case {
    std::string link;
    std::string points_to;  // as the link names it
    std::string target;     // the file that gets the cookies
  } cases[] = {
      {"absolute", folder / "real/a.txt", folder / "real/a.txt"},
      {"relative", "real/b.txt", folder / "real/b.txt"},
      {"chain", "relative", folder / "real/b.txt"},
      {"dangling", "real/new.txt", folder / "real/new.txt"},
  };
  WriteFile(folder / "real/a.txt", "# old\n");
  ASSERT_EQ(chmod((folder / "real/a.txt").c_str(), 0640), 0);
  WriteFile(folder / "real/b.txt", "# old\n");
  for (const Case& c : cases) {
    const std::string link = folder / c.link;
    ASSERT_EQ(symlink(c.points_to.c_str(), link.c_str()), 0);
    CookieStore loaded;
    std::string error;
    ASSERT_TRUE(PrepareCookieFile(link, &loaded, &error)) << c.link << ": " << error;
    ASSERT_TRUE(SaveCookieFile(link, store, &error)) << c.link << ": " << error;
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << c.link;
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), c.points_to);
    EXPECT_NE(ReadFile(c.target).find("\ta\t1\n"), std::string::npos) << c.link;
  }
  struct stat info;
  ASSERT_EQ(stat((folder / "real/a.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "the target's mode is kept";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "real"),
                          std::filesystem::directory_iterator()),
            3) << "a temporary file was left behind";
}

TEST(CookieFileTest, PathsThatCannotBeSavedAreRefusedUntouched) {
  TempFolder folder;
  const std::string fifo = folder / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string fifo_link = folder / "fifo-link";
  ASSERT_EQ(symlink(fifo.c_str(), fifo_link.c_str()), 0);
  const std::string read_only = folder / "read-only.txt";
  const std::string cookie_line = "shop.test\tFALSE\t/\tFALSE\t0\ta\t1\n";
  WriteFile(read_only, cookie_line);
  ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);
  const std::string loop = folder / "loop";
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {"/dev/null", "cannot read /dev/null: not a regular file"},
      {fifo, "cannot read " + fifo + ": not a regular file"},  // and no wait for a writer
      {fifo_link, "cannot read " + fifo_link + ": not a regular file"},
      {folder.path().string(), "cannot read " + folder.path().string() + ": not a regular file"},
      {read_only, "cannot write " + read_only + ": the file is read-only"},
      {loop, "cannot write " + loop + ": Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    CookieStore store;
    std::string error;
    EXPECT_FALSE(PrepareCookieFile(c.path, &store, &error)) << c.path;
    EXPECT_EQ(error, c.message);
    EXPECT_TRUE(store.Snapshot().empty()) << c.path;
  }
  struct stat info;
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  ASSERT_EQ(stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(ReadFile(read_only), cookie_line);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            4);
}

TEST(CookieFileTest, PreparingLoadsAnExistingFileAndAcceptsAMissingOne) {
  TempFolder folder;
  const std::string path = folder / "cookies.txt";
  CookieStore store;
  std::string error;
  EXPECT_TRUE(PrepareCookieFile(path, &store, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(path));
  WriteFile(path, "shop.test\tFALSE\t/\tFALSE\t0\ta\t1\n");
  EXPECT_TRUE(PrepareCookieFile(path, &store, &error)) << error;
  ASSERT_EQ(store.Snapshot().size(), 1u);
  EXPECT_EQ(store.Snapshot()[0].name, "a");
}

// Runs the curl program; its cookie jar and cookie file reading are the
// reference for the format.
int RunCurl(const std::string& arguments) {
  return std::system(("curl -q -s -o /dev/null --noproxy '*' " + arguments).c_str());
}

TEST(CookieFileTest, FilesMoveBothWaysBetweenCurlAndTheStore) {
  TempFolder folder;
  testing::LoopbackServer server;
  server.Handle("/set", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "host=1; Path=/");
    response.headers.emplace("Set-Cookie", "dom=2; Domain=shop.test; Path=/; HttpOnly");
    response.headers.emplace("Set-Cookie", "later=3; Path=/; Max-Age=3600");
    response.set_content("ok", "text/plain");
  });
  server.Handle("/get", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("ok", "text/plain");
  });
  const std::string connect = " --connect-to " + server.ConnectTo("cards.shop.test") + " ";

  const std::string jar = folder / "curl-jar.txt";
  ASSERT_EQ(RunCurl(connect + "-c " + jar + " http://cards.shop.test/set"), 0);
  CookieStore store;
  std::string error;
  ASSERT_TRUE(LoadCookieFile(jar, &store, &error)) << error;
  std::vector<Cookie> cookies = store.Snapshot();
  ASSERT_EQ(cookies.size(), 3u) << ReadFile(jar);
  for (const Cookie& cookie : cookies) {
    if (cookie.name == "host") {
      EXPECT_TRUE(cookie.host_only);
      EXPECT_EQ(cookie.domain, "cards.shop.test");
    } else if (cookie.name == "dom") {
      EXPECT_FALSE(cookie.host_only);
      EXPECT_EQ(cookie.domain, "shop.test");
      EXPECT_TRUE(cookie.http_only);
    } else {
      EXPECT_EQ(cookie.name, "later");
      EXPECT_GT(cookie.expires, 0);
    }
  }

  Cookie ours = MakeCookie("ours", "4", "shop.test", false);
  ours.http_only = true;
  store.Apply(CookieSource::kBrowser, {{ours, false}});
  // Saved into curl's own file, which curl then reads back.
  ASSERT_TRUE(SaveCookieFile(jar, store, &error)) << error;
  ASSERT_EQ(RunCurl(connect + "-b " + jar + " http://cards.shop.test/get"), 0);
  ASSERT_EQ(server.Requests().size(), 2u);
  const std::string sent = server.Requests()[1].Cookie();
  for (const char* pair : {"host=1", "dom=2", "later=3", "ours=4"}) {
    EXPECT_NE(sent.find(pair), std::string::npos) << sent;
  }
}

// A cookie as a test names it: "name=value", on shop.test unless the name
// says "@domain" after it.
Cookie C(const std::string& spec, int64_t expires = 0) {
  const size_t equals = spec.find('=');
  std::string name = spec.substr(0, equals);
  std::string domain = "shop.test";
  if (size_t at = name.find('@'); at != std::string::npos) {
    domain = name.substr(at + 1);
    name.resize(at);
  }
  Cookie cookie = MakeCookie(name, spec.substr(equals + 1), domain, false);
  cookie.expires = expires;
  return cookie;
}

// "name=value" of each cookie, in order.
std::vector<std::string> Pairs(const std::vector<Cookie>& cookies) {
  std::vector<std::string> pairs;
  for (const Cookie& cookie : cookies) pairs.push_back(cookie.name + "=" + cookie.value);
  return pairs;
}

// An export with lines that cannot be read loads the rest, tells each
// skipped line once, and a save keeps those lines as they stand.
TEST(CookieFileTest, SkippedLinesAreToldAndKeptBySaves) {
  TempFolder folder;
  const std::string path = folder / "cookies.txt";
  const std::string head =
      "# Netscape HTTP Cookie File\n"
      "shop.test\tTRUE\t/\tFALSE\t0\tdoubled\t\ttab\n"
      ".com\tTRUE\t/\tFALSE\t0\twide\t1\n";
  const std::string tail =
      "shop.test\tFALSE\t/\tFALSE\t0\tbell\tx\a\n"
      "shop.test\tFALSE\t/\tFALSE\t0\t__Secure-s\t1\n"
      "shop.test\tFALSE\t/\tFALSE\t0\tkept\t1\n";
  WriteFile(path, head + "shop.test\tFALSE\t/\tFALSE\t0\ta\t1\n" + tail);
  CookieStore store;
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(PrepareCookieFile(path, &store, &error, &warnings)) << error;
  EXPECT_EQ(warnings,
            (std::vector<std::string>{
                path + ": line 2 skipped: expected 7 tab-separated fields, found 8",
                path + ": line 3 skipped: a cookie for every site under the public suffix com",
                path + ": line 5 skipped: a control byte in the cookie's name or value",
                path + ": line 6 skipped: a __Secure- cookie without the secure flag"}));
  EXPECT_EQ(Pairs(store.Snapshot()), (std::vector<std::string>{"a=1", "kept=1"}));
  EXPECT_EQ(store.CookieHeader("cards.shop.com", "/", true, 0), "");
  EXPECT_EQ(store.CookieHeader("shop.test", "/", false, 0), "a=1; kept=1");

  store.Apply(CookieSource::kHttp, {{MakeCookie("a", "2", "shop.test", true), false}});
  ASSERT_TRUE(SaveCookieFile(path, store, &error)) << error;
  EXPECT_EQ(ReadFile(path), head + "shop.test\tFALSE\t/\tFALSE\t0\ta\t2\n" + tail);
}

// A host-only cookie and a domain cookie of one domain, path and name are
// two cookies in a file, as curl keeps them: both load, both are sent to the
// domain itself, and a run that changes one writes back that one alone.
TEST(CookieFileTest, HostOnlyAndDomainCookiesOfOneNameStayApart) {
  TempFolder folder;
  const std::string path = folder / "cookies.txt";
  const std::string host_line = "shop.test\tFALSE\t/\tFALSE\t0\tsid\thost\n";
  WriteFile(path, host_line + ".shop.test\tTRUE\t/\tFALSE\t0\tsid\tdomain\n");
  CookieStore store;
  std::string error;
  ASSERT_TRUE(PrepareCookieFile(path, &store, &error)) << error;
  ASSERT_EQ(store.Snapshot().size(), 2u);
  EXPECT_EQ(store.CookieHeader("shop.test", "/", false, 0), "sid=host; sid=domain");
  EXPECT_EQ(store.CookieHeader("cards.shop.test", "/", false, 0), "sid=domain");

  Cookie renewed = MakeCookie("sid", "new", "shop.test", false);
  store.Apply(CookieSource::kHttp, {{renewed, false}});
  ASSERT_TRUE(SaveCookieFile(path, store, &error)) << error;
  EXPECT_EQ(ReadFile(path), host_line + ".shop.test\tTRUE\t/\tFALSE\t0\tsid\tnew\n");
  store.Apply(CookieSource::kHttp, {{MakeCookie("sid", "", "shop.test", true), true}});
  ASSERT_TRUE(SaveCookieFile(path, store, &error)) << error;
  EXPECT_EQ(ReadFile(path), ".shop.test\tTRUE\t/\tFALSE\t0\tsid\tnew\n");
}

// A run's changes (what it loaded against what it holds at its save) applied
// over the file as another run left it meanwhile.
TEST(CookieMergeTest, ARunWritesBackWhatItChangedOverWhatTheFileHoldsNow) {
  const int64_t now = 2'000'000'000;
  Cookie secure = C("a=1");
  secure.secure = true;
  Cookie dotted = C("a=1");
  dotted.domain = ".Shop.Test";
  dotted.path = "";
  struct Case {
    std::string name;
    std::vector<Cookie> loaded, held, on_disk;
    std::vector<std::string> written;
  } cases[] = {
      {"a new cookie joins another run's", {C("a=1")}, {C("a=1"), C("b=2")},
       {C("a=1"), C("c=3")}, {"a=1", "c=3", "b=2"}},
      {"a rotated cookie takes its new value", {C("t=old")}, {C("t=new")}, {C("t=other")},
       {"t=new"}},
      {"an unchanged cookie keeps another run's renewal", {C("t=old")}, {C("t=old")},
       {C("t=renewed")}, {"t=renewed"}},
      {"a deleted cookie goes", {C("s=x"), C("k=1")}, {C("k=1")},
       {C("s=x"), C("k=1"), C("o=2")}, {"k=1", "o=2"}},
      {"a deleted cookie goes though another run renewed it", {C("s=x")}, {}, {C("s=y")}, {}},
      {"a cookie deleted by another run stays deleted", {C("s=x"), C("k=1")},
       {C("s=x"), C("k=1")}, {C("k=1")}, {"k=1"}},
      {"a cookie that expired is no deletion", {C("e=1", now - 1)}, {}, {C("e=2", now + 60)},
       {"e=2"}},
      {"what has expired in the file goes", {}, {C("b=2")}, {C("e=1", now)}, {"b=2"}},
      {"new flags are a change", {C("a=1")}, {secure}, {C("a=1")}, {"a=1"}},
      {"a key written another way is the same key", {dotted}, {C("a=2")}, {dotted}, {"a=2"}},
      {"a key twice in the file keeps its last, in the place of its first", {},
       {C("n=9")}, {C("d=1"), C("x=1"), C("d=2")}, {"d=2", "x=1", "n=9"}},
      {"a key whose last line has expired stays gone", {}, {C("n=9")},
       {C("d=1"), C("x=1"), C("d=2", now)}, {"x=1", "n=9"}},
      {"a key twice that the run changes is written once", {C("d=1")}, {C("d=3")},
       {C("d=1"), C("x=1"), C("d=2")}, {"d=3", "x=1"}},
      {"cookies of other domains are other keys", {C("a@one.test=1")}, {C("a@two.test=2")},
       {C("a@one.test=1")}, {"a=2"}},
      {"a key held twice counts by its last, though that is the loaded one", {C("t=old")},
       {C("t=mid"), C("t=old")}, {C("t=renewed")}, {"t=renewed"}},
      {"a key loaded twice counts by its last", {C("t=a"), C("t=b")}, {C("t=b")},
       {C("t=renewed")}, {"t=renewed"}},
  };
  // A store that loaded `loaded` and came to hold `held`; its changes
  // applied over the file's text, and the text read back.
  auto merge = [&](const std::vector<Cookie>& loaded, const std::vector<Cookie>& held,
                   const std::vector<Cookie>& on_disk) {
    CookieStore store;
    store.ReplaceAll(CookieSource::kFile, loaded);
    store.ReplaceAll(CookieSource::kHttp, held);
    std::string merged, error;
    std::vector<Cookie> written;
    EXPECT_TRUE(ApplyCookieChangesToText(FormatCookieFileText(on_disk),
                                         store.ChangesSinceLoad(now), now, &merged, &error))
        << error;
    EXPECT_TRUE(ReadCookieFileText(merged, &written, &error)) << error;
    return written;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Pairs(merge(c.loaded, c.held, c.on_disk)), c.written);
  }
  const std::vector<Cookie> written = merge({C("a=1")}, {secure}, {C("a=1")});
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(written[0].secure);
}

// A save rewrites only the lines of what the run changed: the other lines,
// comments and line ends keep the bytes another program wrote, and what has
// expired goes.
TEST(CookieMergeTest, ASaveKeepsTheOtherLinesAsTheyStand) {
  TempFolder folder;
  const std::string path = folder / "cookies.txt";
  const std::string kept_head =
      "# Netscape HTTP Cookie File\n"
      "# https://curl.se/docs/http-cookies.html\n\n"
      "#HttpOnly_.Shop.TEST\tTRUE\t/\tFALSE\t0\tsid\tabc\r\n";
  WriteFile(path, kept_head +
                      "shop.test\tFALSE\t/\tFALSE\t0\ta\t1\n"
                      "shop.test\tFALSE\t/\tFALSE\t1\told\tx\n"
                      "shop.test\tFALSE\t/\tFALSE\t0\tlast\tz");
  CookieStore store;
  std::string error;
  ASSERT_TRUE(PrepareCookieFile(path, &store, &error)) << error;
  store.Apply(CookieSource::kHttp, {{MakeCookie("a", "2", "shop.test", true), false}});
  ASSERT_TRUE(SaveCookieFile(path, store, &error)) << error;
  EXPECT_EQ(ReadFile(path), kept_head +
                                "shop.test\tFALSE\t/\tFALSE\t0\ta\t2\n"
                                "shop.test\tFALSE\t/\tFALSE\t0\tlast\tz\n");
}

// Stores that loaded one file and save it at once, on threads of their own:
// each save waits for the lock and merges over the one before.
TEST(CookieMergeTest, SavesAtOnceKeepEveryCookie) {
  TempFolder folder;
  const std::string path = folder / "cookies.txt";
  WriteFile(path, "shop.test\tFALSE\t/\tFALSE\t0\tshared\told\n");
  constexpr int kStores = 8;
  std::vector<std::unique_ptr<CookieStore>> stores;
  for (int i = 0; i < kStores; ++i) {
    stores.push_back(std::make_unique<CookieStore>());
    std::string error;
    ASSERT_TRUE(PrepareCookieFile(path, stores.back().get(), &error)) << error;
    stores.back()->Apply(CookieSource::kHttp,
                         {{MakeCookie("own" + std::to_string(i), "1", "shop.test", true), false}});
  }
  stores[3]->Apply(CookieSource::kHttp,
                   {{MakeCookie("shared", "rotated", "shop.test", true), false}});
  std::vector<std::thread> savers;
  std::vector<std::string> errors(kStores);
  std::vector<int> saved(kStores);  // not vector<bool>: each thread writes its own element
  for (int i = 0; i < kStores; ++i) {
    savers.emplace_back(
        [&, i] { saved[i] = SaveCookieFile(path, *stores[i], &errors[i]); });
  }
  for (std::thread& saver : savers) saver.join();
  for (int i = 0; i < kStores; ++i) EXPECT_TRUE(saved[i]) << errors[i];
  CookieStore result;
  std::string error;
  ASSERT_TRUE(LoadCookieFile(path, &result, &error)) << error;
  std::vector<std::string> expected = {"shared=rotated"};
  for (int i = 0; i < kStores; ++i) expected.push_back("own" + std::to_string(i) + "=1");
  std::vector<std::string> pairs = Pairs(result.Snapshot());
  std::sort(pairs.begin(), pairs.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(pairs, expected);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1) << "nothing beside the file";
}

// A save waits while another holds the file's lock; when that one renamed a
// new file over it meanwhile, the save reads and locks the new file.
TEST(CookieMergeTest, ASaveWaitsForTheLockAndTakesTheFileThatIsThereThen) {
  TempFolder folder;
  const std::string path = folder / "cookies.txt";
  WriteFile(path, "shop.test\tFALSE\t/\tFALSE\t0\told\t1\n");
  const int held = open(path.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  CookieStore store;
  store.Apply(CookieSource::kHttp, {{MakeCookie("mine", "1", "shop.test", true), false}});
  std::string error;
  bool saved = false;
  const auto start = std::chrono::steady_clock::now();
  std::thread saver([&] { saved = SaveCookieFile(path, store, &error); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The holder's own save: a new file renamed over the old one.
  WriteFile(folder / "next", "shop.test\tFALSE\t/\tFALSE\t0\tother\t2\n");
  ASSERT_EQ(rename((folder / "next").c_str(), path.c_str()), 0);
  close(held);
  saver.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  ASSERT_TRUE(saved) << error;
  CookieStore result;
  ASSERT_TRUE(LoadCookieFile(path, &result, &error)) << error;
  EXPECT_EQ(Pairs(result.Snapshot()), (std::vector<std::string>{"other=2", "mine=1"}));
}

// A save removes what saves of the same file left behind in a crash, and
// nothing else: not other files' temporaries, not names that only look
// alike, not links, not the file's other neighbours.
TEST(CookieMergeTest, ASaveRemovesItsOwnStaleTemporariesOnly) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "real");
  const std::string path = folder / "real/cookies.txt";
  WriteFile(path, "# cookies\n");
  const std::vector<std::string> stale = {"cookies.txt.morvellin-save-Ab12Cd",
                                          "cookies.txt.morvellin-save-000000"};
  const std::vector<std::string> kept = {
      "cookies.txt.backup", "cookies.txt.Ab12Cd", "cookies.txt.morvellin-save-Ab12C",
      "cookies.txt.morvellin-save-Ab12Cde", "cookies.txt.morvellin-save-Ab-2Cd",
      "other.txt.morvellin-save-Ab12Cd", "xcookies.txt.morvellin-save-Ab12Cd"};
  for (const std::string& name : stale) WriteFile(folder / ("real/" + name), "partial");
  for (const std::string& name : kept) WriteFile(folder / ("real/" + name), "kept");
  const std::string link = folder / "real/cookies.txt.morvellin-save-Lnk123";
  ASSERT_EQ(symlink("cookies.txt.backup", link.c_str()), 0);
  // Saved through a link from elsewhere: the target's folder is cleaned.
  const std::string via = folder / "via-link.txt";
  ASSERT_EQ(symlink("real/cookies.txt", via.c_str()), 0);
  CookieStore store;
  store.Apply(CookieSource::kHttp, {{MakeCookie("a", "1", "shop.test", true), false}});
  std::string error;
  ASSERT_TRUE(SaveCookieFile(via, store, &error)) << error;
  for (const std::string& name : stale) {
    EXPECT_FALSE(std::filesystem::exists(folder / ("real/" + name))) << name;
  }
  for (const std::string& name : kept) {
    EXPECT_EQ(ReadFile(folder / ("real/" + name)), "kept") << name;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_NE(ReadFile(path).find("\ta\t1\n"), std::string::npos);
}

// A file that another program made other than a cookie file while the run
// went on is not written over: the save fails and leaves it.
TEST(CookieMergeTest, AFileThatIsNoLongerACookieFileIsLeftAlone) {
  TempFolder folder;
  const std::string path = folder / "cookies.txt";
  WriteFile(path, "shop.test\tFALSE\t/\tFALSE\t0\ta\t1\n");
  CookieStore store;
  std::string error;
  ASSERT_TRUE(PrepareCookieFile(path, &store, &error)) << error;
  store.Apply(CookieSource::kHttp, {{MakeCookie("a", "2", "shop.test", true), false}});
  WriteFile(path, "not a cookie line\n");
  EXPECT_FALSE(SaveCookieFile(path, store, &error));
  EXPECT_NE(error.find("no longer a cookie file"), std::string::npos) << error;
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(path), "not a cookie line\n");
}

// A run that changed no cookie does not write the file: its text stays as
// it stands (comments, spacing and an expired cookie included), it is not
// locked, and a file that was missing is not made.
TEST(CookieMergeTest, ARunThatChangedNothingLeavesTheFileAlone) {
  TempFolder folder;
  const std::string path = folder / "cookies.txt";
  const std::string text =
      "# exported by hand\n\n"
      "shop.test\tFALSE\t/\tFALSE\t0\ta\t1\n"
      ".shop.test\tTRUE\t/\tFALSE\t1\texpired\tx\n";
  WriteFile(path, text);
  CookieStore store;
  std::string error;
  ASSERT_TRUE(PrepareCookieFile(path, &store, &error)) << error;
  // The same cookie set again, as a response may do, is no change either.
  store.Apply(CookieSource::kHttp, {{MakeCookie("a", "1", "shop.test", true), false}});
  const int held = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);  // a save would wait for this lock
  EXPECT_TRUE(SaveCookieFile(path, store, &error)) << error;
  close(held);
  EXPECT_EQ(ReadFile(path), text);

  const std::string missing = folder / "missing.txt";
  CookieStore empty;
  ASSERT_TRUE(PrepareCookieFile(missing, &empty, &error)) << error;
  EXPECT_TRUE(SaveCookieFile(missing, empty, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(missing));

  // One change, and the save writes the file.
  store.Apply(CookieSource::kHttp, {{MakeCookie("a", "2", "shop.test", true), false}});
  EXPECT_TRUE(SaveCookieFile(path, store, &error)) << error;
  EXPECT_NE(ReadFile(path).find("\ta\t2\n"), std::string::npos) << ReadFile(path);
}

}  // namespace
}  // namespace morvellin
