// The five button handlers against the in-memory toolkit, with real files for
// the imports and a scripted lookup.
#include "ui/workflow/nickname_workflow.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lookup/charset.h"
#include "lookup/member_lookup.h"
#include "lookup/nickname_text.h"
#include "lookup/split.h"
#include "tests/workflow/fake_toolkit.h"
#include "ui/workflow/login_panel.h"
#include "ui/workflow/nickname_file.h"
#include "tests/support/temp_folder.h"

namespace morvellin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// GBK from a UTF-8 literal.
Text G(std::string_view utf8) { return Utf8ToGbk(utf8); }

// The log without its reads: what the user could see happen.
std::vector<std::string> Effects(const std::vector<std::string>& log) {
  std::vector<std::string> effects;
  for (const std::string& line : log) {
    if (!line.starts_with("get ")) effects.push_back(line);
  }
  return effects;
}

class NicknameWorkflowTest : public ::testing::Test {
 protected:
  // Logs each lookup and answers with the outcomes scripted for the
  // nickname in `answers`, one per lookup, then from `ids` (not found for an
  // unknown nickname); a nickname in `logins_needed` is sent to the login
  // page that many times first.
  LookupOutcome Lookup(const Text& nickname) {
    ++lookups;
    position_at_lookup.push_back(toolkit.progress_position);
    if (toolkit.keep_log) toolkit.Log("lookup " + GbkToUtf8(nickname));
    LookupOutcome outcome;
    if (std::deque<LookupOutcome>& scripted = answers[nickname]; !scripted.empty()) {
      outcome = scripted.front();
      scripted.pop_front();
    } else if (logins_needed[nickname] > 0) {
      --logins_needed[nickname];
      outcome.status = LookupStatus::kLogin;
      outcome.reason = "sent to the login page";
    } else if (auto found = ids.find(nickname); found != ids.end()) {
      outcome.status = LookupStatus::kFound;
      outcome.id = found->second;
    }
    return outcome;
  }

  // Confirms `path` (UTF-8) in the dialog and imports it.
  void Import(const std::string& path) {
    toolkit.dialog_answers.push_back(G(path));
    workflow.ImportNicknameFile();
  }

  void ImportText(std::string_view bytes) {
    Import(dir.WriteFile("names.txt", bytes));
  }

  void ExpectEmptyImport() {
    EXPECT_EQ(toolkit.texts[Control::编辑框3], "");
    EXPECT_THAT(workflow.NicknameList(), IsEmpty());
    EXPECT_EQ(toolkit.captions[Control::标签5], "0");
    EXPECT_EQ(workflow.NicknameCount(), 0);
  }

  testing::TempFolder dir;
  FakeToolkit toolkit;
  std::map<Text, Text> ids = {{G("甲"), "1001"}, {"b", "1002"}, {"c", "1003"}};
  int lookups = 0;
  std::vector<int> position_at_lookup;  // the bar's position as each lookup starts
  std::map<Text, int> logins_needed;
  std::map<Text, std::deque<LookupOutcome>> answers;
  NicknameWorkflow workflow{toolkit, [this](const Text& nickname) { return Lookup(nickname); }};
  const Text kJiaBC = G("甲") + "\r\nb\r\nc\r\n";
};

// --- Import.

struct ImportCase {
  const char* name;
  std::string file;               // the file's bytes
  std::string box;                // 编辑框3 afterwards, UTF-8
  std::vector<std::string> list;  // NicknameList afterwards, UTF-8
};

class ImportTest : public NicknameWorkflowTest,
                   public ::testing::WithParamInterface<ImportCase> {};

TEST_P(ImportTest, ShowsFileAndListsItsLines) {
  const ImportCase& c = GetParam();
  ImportText(c.file);

  EXPECT_EQ(GbkToUtf8(toolkit.texts[Control::编辑框3]), c.box);
  std::vector<std::string> list;
  for (const Text& entry : workflow.NicknameList()) list.push_back(GbkToUtf8(entry));
  EXPECT_EQ(list, c.list);
  EXPECT_EQ(toolkit.captions[Control::标签5], std::to_string(c.list.size()));
  EXPECT_EQ(workflow.NicknameCount(), static_cast<int>(c.list.size()));
  EXPECT_THAT(toolkit.message_boxes, IsEmpty());
}

const std::string kGbkJia = Utf8ToGbk("甲");

std::string Repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImportTest,
    ::testing::Values(
        ImportCase{"GbkLines", kGbkJia + "\r\nb\r\nc\r\n", "甲\r\nb\r\nc\r\n", {"甲", "b", "c"}},
        ImportCase{"NoFinalLineBreak", kGbkJia + "\r\nb\r\nc", "甲\r\nb\r\nc", {"甲", "b", "c"}},
        ImportCase{"EmptyLastLine", kGbkJia + "\r\nb\r\nc\r\n\r\n", "甲\r\nb\r\nc\r\n\r\n",
                   {"甲", "b", "c", ""}},
        ImportCase{"NoTrimmingEmptyEntriesKept", " a \r\n\r\nb", " a \r\n\r\nb", {" a ", "", "b"}},
        // Files saved on this platform end their lines with LF alone.
        ImportCase{"LfOnly", kGbkJia + "\nb\nc\n", "甲\r\nb\r\nc\r\n", {"甲", "b", "c"}},
        ImportCase{"CutAtZeroByte", kGbkJia + "\r\nb\r\n" + std::string(1, '\0') + "c\r\n",
                   "甲\r\nb\r\n", {"甲", "b"}},
        ImportCase{"CutAtEndOfFileMark", kGbkJia + "\r\nb\r\n\x1A" + "c\r\n", "甲\r\nb\r\n",
                   {"甲", "b"}},
        ImportCase{"Utf8", "甲\r\n乙\r\n", "甲\r\n乙\r\n", {"甲", "乙"}},
        ImportCase{"Utf8WithByteOrderMark", "\xEF\xBB\xBF甲\nb\n", "甲\r\nb\r\n", {"甲", "b"}},
        ImportCase{"EmptyFile", "", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The list is what the window's box gives back of the text it was given
// (GBK to UTF-8 and back again), line for line, though the workflow never
// reads the box: a byte that starts no GBK character is "?" in both. The
// lines that lost a character are the file's.
TEST_F(NicknameWorkflowTest, TheListIsWhatTheBoxShows) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<bool> lost;  // EntryLostCharacters, per entry
  };
  const Case cases[] = {
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF甲\r\nb\r\n", {false, false}},
      {"GBK", kGbkJia + "\r\n" + Utf8ToGbk("乙丙") + "\r\n", {false, false}},
      {"lone LF", "a\nb\n\nc", {false, false, false, false}},
      {"CR LF, a lone CR inside a line", "a\r\nx\ry\r\n", {false, false}},
      {"ends at 0x1A", "a\r\nb\r\n\x1A" "c\r\n", {false, false}},
      {"a line GBK cannot hold", "甲\n가나\nb", {false, true, false}},
      {"bytes that start no GBK character", "a\x80z\r\n\xFF\r\n\x81\x30\r\n" + kGbkJia.substr(0, 1),
       {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportText(c.file);
    const Text box = toolkit.texts[Control::编辑框3];
    EXPECT_EQ(box, Utf8ToGbk(GbkToUtf8(NicknameTextFromFile(c.file))));
    EXPECT_EQ(workflow.NicknameList(), SplitAtCrLf(Utf8ToGbk(GbkToUtf8(box))));
    ASSERT_EQ(workflow.NicknameList().size(), c.lost.size());
    for (size_t k = 0; k < c.lost.size(); ++k) {
      EXPECT_EQ(workflow.EntryLostCharacters(k), c.lost[k]) << "entry " << k;
    }
  }
}

TEST_F(NicknameWorkflowTest, ImportOrderOfEffects) {
  const std::string path = dir.WriteFile("names.txt", kJiaBC);
  Import(path);
  EXPECT_THAT(Effects(toolkit.log),
              ElementsAre("dialog ok", "set 编辑框3 甲\r\nb\r\nc\r\n", "caption 标签5 3"));
  EXPECT_EQ(toolkit.dialog_file_name, G(path));
}

TEST_F(NicknameWorkflowTest, ImportsFileWithChineseName) {
  const std::filesystem::path folder = dir.path() / "客户";
  std::filesystem::create_directory(folder);
  Import(dir.WriteFile("客户/旺旺名单.txt", kJiaBC));
  EXPECT_THAT(workflow.NicknameList(), ElementsAre(G("甲"), "b", "c"));
}

TEST_F(NicknameWorkflowTest, ReadOnlyFileImports) {
  const std::string path = dir.WriteFile("names.txt", kJiaBC);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  Import(path);
  EXPECT_THAT(workflow.NicknameList(), ElementsAre(G("甲"), "b", "c"));
  EXPECT_EQ(toolkit.captions[Control::标签5], "3");
}

// A file that cannot be read imports as empty and replaces the earlier list,
// without a message.
TEST_F(NicknameWorkflowTest, UnreadableFileEmptiesList) {
  const std::string unreadable = dir.WriteFile("locked.txt", kJiaBC);
  ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
  const std::string pipe = (dir.path() / "pipe.txt").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);  // reading it would wait for ever
  std::vector<std::string> paths = {(dir.path() / "missing.txt").string(),
                                    dir.path().string() /* a folder */, pipe};
  if (geteuid() != 0) paths.push_back(unreadable);  // root reads it all the same

  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ImportText(kJiaBC);
    ASSERT_EQ(workflow.NicknameCount(), 3);
    Import(path);
    ExpectEmptyImport();
  }
  EXPECT_THAT(toolkit.message_boxes, IsEmpty());
}

TEST_F(NicknameWorkflowTest, CancelledFirstDialogImportsNothing) {
  toolkit.texts[Control::编辑框3] = "typed";
  workflow.ImportNicknameFile();  // no answer scripted: cancelled
  ExpectEmptyImport();
  EXPECT_EQ(toolkit.dialog_file_name, "");
  EXPECT_THAT(toolkit.message_boxes, IsEmpty());
}

TEST_F(NicknameWorkflowTest, CancelledLaterDialogReadsSameFileAgain) {
  const std::string path = dir.WriteFile("names.txt", kJiaBC);
  Import(path);
  dir.WriteFile("names.txt", "x\r\ny\r\n");  // changed since

  toolkit.dialog_answers.push_back(std::nullopt);
  workflow.ImportNicknameFile();

  EXPECT_EQ(toolkit.dialog_file_name, G(path));
  EXPECT_EQ(toolkit.texts[Control::编辑框3], "x\r\ny\r\n");
  EXPECT_THAT(workflow.NicknameList(), ElementsAre("x", "y"));
  EXPECT_EQ(toolkit.captions[Control::标签5], "2");
}

// A line longer than the longest address a lookup can send is no nickname:
// the file is refused with a message, and the boxes and the list stay as
// they were. A line of that length exactly is imported.
TEST_F(NicknameWorkflowTest, AFileWithALineTooLongForAnyLookupIsRefused) {
  ImportText(kJiaBC);
  toolkit.message_boxes.clear();
  struct Case {
    std::string name;
    std::string file;
  } cases[] = {
      {"UTF-8, in the middle", "b\n" + std::string(kMaxLookupAddressBytes + 1, 'x') + "\nc\n"},
      {"GBK, the last line", "b\r\n" + Repeat(kGbkJia, kMaxLookupAddressBytes / 2 + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportText(c.file);
    ASSERT_EQ(toolkit.message_boxes.size(), 1u);
    const std::string text = GbkToUtf8(toolkit.message_boxes[0].text);
    EXPECT_NE(text.find("第2行"), std::string::npos) << text;
    EXPECT_NE(text.find("未导入"), std::string::npos) << text;
    EXPECT_EQ(GbkToUtf8(toolkit.message_boxes[0].title), "无法导入");
    EXPECT_EQ(toolkit.texts[Control::编辑框3], kJiaBC);
    EXPECT_THAT(workflow.NicknameList(), ElementsAre(G("甲"), "b", "c"));
    EXPECT_EQ(toolkit.captions[Control::标签5], "3");
    toolkit.message_boxes.clear();
  }
  ImportText("b\n" + std::string(kMaxLookupAddressBytes, 'x'));
  EXPECT_THAT(toolkit.message_boxes, IsEmpty());
  EXPECT_EQ(workflow.NicknameCount(), 2);
}

// --- Batch run.

TEST_F(NicknameWorkflowTest, RunAppendsOneLinePerEntryWithProgressAndPause) {
  ImportText(kJiaBC);
  toolkit.log.clear();
  toolkit.progress_position = 2;  // left from an earlier run; not reset

  workflow.RunBatchLookup();

  EXPECT_THAT(toolkit.log,
              ElementsAre("maximum 3",
                          "lookup 甲", "append 编辑框4 甲 1001\r\n", "position 1", "sleep 200",
                          "lookup b", "append 编辑框4 b 1002\r\n", "position 2", "sleep 200",
                          "lookup c", "append 编辑框4 c 1003\r\n", "position 3", "sleep 200",
                          "progress text 完成：找到 3，未找到 0，失败 0，未查询 0"));
  EXPECT_EQ(toolkit.texts[Control::编辑框4], G("甲") + " 1001\r\nb 1002\r\nc 1003\r\n");
  EXPECT_EQ(toolkit.progress_maximum, 3);
  EXPECT_EQ(toolkit.progress_position, 3);
  // The run changes neither the list nor the count.
  EXPECT_THAT(workflow.NicknameList(), ElementsAre(G("甲"), "b", "c"));
  EXPECT_EQ(workflow.NicknameCount(), 3);
}

TEST_F(NicknameWorkflowTest, EntriesWithoutIdAndEmptyEntriesGetTheirLine) {
  ImportText(G("甲") + "\r\nnobody\r\n\r\n");
  workflow.RunBatchLookup();
  EXPECT_EQ(lookups, 3);
  EXPECT_EQ(toolkit.texts[Control::编辑框4], G("甲") + " 1001\r\nnobody \r\n \r\n");
}

TEST_F(NicknameWorkflowTest, RunBeforeAnyImportOnlySetsMaximum) {
  workflow.RunBatchLookup();
  EXPECT_THAT(toolkit.log, ElementsAre("maximum 0"));
  EXPECT_EQ(toolkit.progress_maximum, 0);
}

TEST_F(NicknameWorkflowTest, SecondRunAppendsAfterFirst) {
  ImportText("b\r\nc");
  workflow.RunBatchLookup();
  workflow.RunBatchLookup();
  EXPECT_EQ(toolkit.texts[Control::编辑框4], "b 1002\r\nc 1003\r\nb 1002\r\nc 1003\r\n");
  EXPECT_EQ(lookups, 4);
}

TEST_F(NicknameWorkflowTest, ClearKeepsListForNextRun) {
  ImportText(kJiaBC);
  toolkit.texts[Control::编辑框1] = "one";
  toolkit.texts[Control::编辑框2] = "two";
  toolkit.texts[Control::编辑框4] = "old results";
  toolkit.log.clear();

  workflow.ClearBoxes();
  EXPECT_THAT(toolkit.log, ElementsAre("set 编辑框1 ", "set 编辑框2 ", "set 编辑框3 ",
                                       "set 编辑框4 "));
  EXPECT_EQ(toolkit.captions[Control::标签5], "3");
  EXPECT_EQ(workflow.NicknameCount(), 3);

  workflow.RunBatchLookup();
  EXPECT_EQ(toolkit.texts[Control::编辑框3], "");
  EXPECT_EQ(toolkit.texts[Control::编辑框4], G("甲") + " 1001\r\nb 1002\r\nc 1003\r\n");
}

// Closing the window during a run: the pause under way reports it and no
// further entry is looked up.
TEST_F(NicknameWorkflowTest, RunStopsWhenWindowCloses) {
  ImportText(kJiaBC);
  toolkit.close_at_sleep = 2;
  workflow.RunBatchLookup();
  EXPECT_EQ(lookups, 2);
  EXPECT_EQ(toolkit.texts[Control::编辑框4], G("甲") + " 1001\r\nb 1002\r\n");
  EXPECT_EQ(toolkit.log.back(), "sleep interrupted");
}

// A nickname with a character that GBK cannot encode would be asked for as
// "?", which is another account: it is not looked up, and its line, as the
// box shows it, gets an empty ID.
TEST_F(NicknameWorkflowTest, EntriesGbkCannotHoldAreNotLookedUp) {
  ImportText("甲\n가나\n??\nb\n");
  EXPECT_THAT(workflow.NicknameList(), ElementsAre(G("甲"), "??", "??", "b"));
  ids["??"] = "666";  // the account a "??" query would find
  workflow.RunBatchLookup();
  EXPECT_EQ(toolkit.texts[Control::编辑框4],
            G("甲") + " 1001\r\n?? \r\n?? 666\r\nb 1002\r\n");
  EXPECT_EQ(lookups, 3);

  // The single lookup: the same rule for what was typed into 编辑框1.
  toolkit.texts[Control::编辑框2] = "old";
  for (bool typed_outside_gbk : {true, false}) {
    SCOPED_TRACE(typed_outside_gbk ? "가나 typed" : "?? typed");
    toolkit.texts[Control::编辑框1] = "??";
    toolkit.texts_outside_gbk.clear();
    if (typed_outside_gbk) toolkit.texts_outside_gbk.insert(Control::编辑框1);
    lookups = 0;
    workflow.LookupSingleNickname();
    EXPECT_EQ(lookups, typed_outside_gbk ? 0 : 1);
    EXPECT_EQ(toolkit.texts[Control::编辑框2], typed_outside_gbk ? "" : "666");
  }
}

TEST(LinesOutsideGbkTest, MarksTheLinesOfAUtf8FileThatLoseACharacter) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<bool> outside;
  };
  const Case cases[] = {
      {"every line fits", "甲\r\nb\r\n", {}},
      {"CR LF and LF, last line unended", "a\r\n가\nb\n나", {false, true, false, true}},
      {"byte-order mark, empty lines", "\xEF\xBB\xBF\n가\r\n\r\n", {false, true, false}},
      {"ends at a zero byte", std::string("a\n\0가\n", 6), {}},
      {"a GBK file", Utf8ToGbk("甲\r\n") + "\x81\x30\r\n", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LinesOutsideGbk(c.file), c.outside);
  }
}

// A lapsed login pauses the run on its entry, before the entry's line: the
// panel opens on the login page with the reason over the bar, which keeps
// its place; 按钮7 takes the panel back and the same entry is looked up
// again, as often as it needs. Every line is written once, in order.
// A line's note says the same word as the table's 结果 column, with the
// reason where one helps, after a word on a verification met on the way.
TEST(LineNoteTest, SaysTheTablesWordAndTheReason) {
  const struct {
    LookupStatus status;
    std::string_view reason;
    bool met_verification;
    std::string note;
  } cases[] = {
      {LookupStatus::kFound, "", false, ""},
      {LookupStatus::kNotFound, "", false, ""},
      {LookupStatus::kFound, "", true, "淘宝曾要求安全验证"},
      {LookupStatus::kFailed, "timed out", false, "查询失败：timed out"},
      {LookupStatus::kSkipped, kOutsideGbkReason, false, "未查询：含有GBK无法表示的字符"},
      {LookupStatus::kSkipped, kTooLongReason, true,
       "淘宝曾要求安全验证；未查询：too long for an address"},
      {LookupStatus::kLogin, "sent to the login page", false, "需要登录"},
      {LookupStatus::kVerification, "sent to a verification page", false, "需要验证"},
      {LookupStatus::kVerification, "", true, "淘宝曾要求安全验证；需要验证"},
  };
  for (const auto& c : cases) {
    LookupOutcome outcome;
    outcome.status = c.status;
    outcome.reason = c.reason;
    EXPECT_EQ(GbkToUtf8(LineNote(outcome, c.met_verification)), c.note)
        << StatusName(c.status) << " " << c.reason;
  }
}

// The counts name a login or a verification only when a lookup ended so.
TEST(CountsLineTest, NamesALoginOrAVerificationOnlyWhenSomeEndedSo) {
  OutcomeCounts counts;
  EXPECT_EQ(GbkToUtf8(CountsLine(counts)), "完成：找到 0，未找到 0，失败 0，未查询 0");
  counts.Add(LookupStatus::kFound);
  counts.Add(LookupStatus::kVerification);
  EXPECT_EQ(GbkToUtf8(CountsLine(counts)),
            "完成：找到 1，未找到 0，失败 0，未查询 0，需要验证 1");
}

TEST_F(NicknameWorkflowTest, ALapsedLoginPausesTheRunOnItsEntryUntil按钮7) {
  ImportText("a\r\nb\r\nc\r\n");
  toolkit.log.clear();
  ids = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
  logins_needed["b"] = 2;
  std::vector<std::string> boxes_while_waiting;
  toolkit.log_in = [&] {
    boxes_while_waiting.push_back(toolkit.texts[Control::编辑框4]);
    EXPECT_EQ(toolkit.progress_position, 1);
    EXPECT_EQ(toolkit.window_width, 965);
    EXPECT_EQ(GbkToUtf8(toolkit.progress_text), kLoginLapsedMessage);
    return true;
  };
  workflow.RunBatchLookup();

  const std::string ask[] = {"width 965", "load login page",
                             std::string("progress text ") + std::string(kLoginLapsedMessage),
                             "wait for login", "width 559", "progress text "};
  std::vector<std::string> expected = {"maximum 3", "lookup a", "append 编辑框4 a 1\r\n",
                                       "position 1", "sleep 200", "lookup b"};
  for (int pause = 0; pause < 2; ++pause) {
    expected.insert(expected.end(), std::begin(ask), std::end(ask));
    expected.push_back("lookup b");
  }
  for (const char* line : {"append 编辑框4 b 2\r\n", "position 2", "sleep 200", "lookup c",
                           "append 编辑框4 c 3\r\n", "position 3", "sleep 200",
                           "progress text 完成：找到 3，未找到 0，失败 0，未查询 0"}) {
    expected.push_back(line);
  }
  EXPECT_EQ(Effects(toolkit.log), expected);
  EXPECT_EQ(toolkit.texts[Control::编辑框4], "a 1\r\nb 2\r\nc 3\r\n");
  EXPECT_EQ(boxes_while_waiting, (std::vector<std::string>{"a 1\r\n", "a 1\r\n"}));
}

TEST_F(NicknameWorkflowTest, ClosingWhilePausedForALoginEndsTheRun) {
  ImportText("a\r\nb\r\nc\r\n");
  ids = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
  logins_needed["b"] = 1;
  toolkit.log_in = [] { return false; };
  workflow.RunBatchLookup();
  EXPECT_EQ(toolkit.texts[Control::编辑框4], "a 1\r\n");
  EXPECT_EQ(lookups, 2);
  EXPECT_EQ(toolkit.log.back(), "wait for login");
}

// The single lookup asks for the login without waiting; its ID is what the
// lookup gave, empty.
TEST_F(NicknameWorkflowTest, ASingleLookupThatNeedsALoginAsksForIt) {
  toolkit.texts[Control::编辑框1] = "b";
  toolkit.texts[Control::编辑框2] = "old";
  logins_needed["b"] = 1;
  workflow.LookupSingleNickname();
  EXPECT_THAT(Effects(toolkit.log),
              ElementsAre("lookup b", "set 编辑框2 ", "width 965", "load login page",
                          std::string("progress text ") + std::string(kLoginLapsedMessage)));
  EXPECT_EQ(lookups, 1);
}

// Beyond 32767 entries the bar stops at its range's end, full from entry
// 32767 on, and the run still reaches the last entry.
TEST_F(NicknameWorkflowTest, ProgressClampsBeyond32767Entries) {
  constexpr int kEntries = 32769;
  std::string file;
  for (int i = 1; i <= kEntries; ++i) file += "n" + std::to_string(i) + "\r\n";
  ImportText(file);
  ASSERT_EQ(workflow.NicknameCount(), kEntries);
  EXPECT_EQ(toolkit.captions[Control::标签5], "32769");

  toolkit.keep_log = false;
  workflow.RunBatchLookup();

  ASSERT_EQ(position_at_lookup.size(), static_cast<size_t>(kEntries));
  EXPECT_EQ(toolkit.progress_maximum, 32767);
  EXPECT_EQ(position_at_lookup[32766], 32766);  // before entry 32767
  EXPECT_EQ(position_at_lookup[32767], 32767);  // full from entry 32767 on
  EXPECT_EQ(position_at_lookup[32768], 32767);
  EXPECT_EQ(toolkit.progress_position, 32767);
  EXPECT_EQ(toolkit.sleep_count, kEntries);
  EXPECT_TRUE(toolkit.texts[Control::编辑框4].ends_with("n32768 \r\nn32769 \r\n"));
}

// --- Outcomes.

LookupOutcome Verification(std::string page) {
  LookupOutcome outcome;
  outcome.status = LookupStatus::kVerification;
  outcome.reason = "sent to a verification page";
  outcome.page = std::move(page);
  return outcome;
}

LookupOutcome Failed(std::string reason) {
  LookupOutcome outcome;
  outcome.status = LookupStatus::kFailed;
  outcome.reason = std::move(reason);
  return outcome;
}

constexpr char kPunishPage[] = "https://sec.taobao.com/_____tmd_____/punish?x5secdata=1";

// The lines the login panel adds while it asks for a verification and the
// user passes it.
std::vector<std::string> VerificationPause() {
  return {"width 965", std::string("load ") + kPunishPage,
          "progress text " + std::string(kVerificationMessage), "wait for login", "width 559",
          "progress text "};
}

// A verification pauses the run on its entry like a lapsed login: the pane
// shows the site's page, 按钮7 looks the entry up again. The rest of the run
// pauses 1 s after each entry and says so; a later entry that meets a
// verification pauses the run again.
TEST_F(NicknameWorkflowTest, AVerificationPausesTheRunAndSlowsTheRestOfIt) {
  ImportText("a\r\nb\r\nc\r\nd\r\n");
  toolkit.log.clear();
  ids = {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}};
  answers["b"] = {Verification(kPunishPage)};
  answers["d"] = {Verification(kPunishPage)};
  std::vector<std::string> boxes_while_waiting;
  toolkit.log_in = [&] {
    boxes_while_waiting.push_back(toolkit.texts[Control::编辑框4]);
    EXPECT_EQ(toolkit.window_width, 965);
    EXPECT_EQ(GbkToUtf8(toolkit.progress_text), kVerificationMessage);
    return true;
  };
  workflow.RunBatchLookup();

  std::vector<std::string> expected = {"maximum 4", "lookup a", "append 编辑框4 a 1\r\n",
                                       "position 1", "sleep 200", "lookup b"};
  const std::vector<std::string> pause = VerificationPause();
  expected.insert(expected.end(), pause.begin(), pause.end());
  for (std::string line : {std::string("lookup b"), "progress text " + std::string(kSlowedMessage),
                           std::string("append marked 编辑框4 b 2\r\n (淘宝曾要求安全验证)"),
                           std::string("position 2"), std::string("sleep 1000"),
                           std::string("lookup c"), std::string("append 编辑框4 c 3\r\n"),
                           std::string("position 3"), std::string("sleep 1000"),
                           std::string("lookup d")}) {
    expected.push_back(line);
  }
  expected.insert(expected.end(), pause.begin(), pause.end());
  for (std::string line : {std::string("lookup d"), "progress text " + std::string(kSlowedMessage),
                           std::string("append marked 编辑框4 d 4\r\n (淘宝曾要求安全验证)"),
                           std::string("position 4"), std::string("sleep 1000"),
                           std::string("progress text 完成：找到 4，未找到 0，失败 0，未查询 0")}) {
    expected.push_back(line);
  }
  EXPECT_EQ(Effects(toolkit.log), expected);
  EXPECT_EQ(toolkit.texts[Control::编辑框4], "a 1\r\nb 2\r\nc 3\r\nd 4\r\n");
  EXPECT_EQ(boxes_while_waiting, (std::vector<std::string>{"a 1\r\n", "a 1\r\nb 2\r\nc 3\r\n"}));
}

// The same entry blocked again right after the user passed the verification
// stops the run before its line, with what it did kept and the reason over
// the bar; a login in between does not count as an answer.
TEST_F(NicknameWorkflowTest, ASecondBlockAfterTheVerificationStopsTheRun) {
  ImportText("a\r\nb\r\nc\r\n");
  ids = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
  for (bool login_between : {false, true}) {
    SCOPED_TRACE(login_between ? "with a login in between" : "straight after");
    toolkit.log.clear();
    toolkit.texts[Control::编辑框4].clear();
    lookups = 0;
    answers["b"] = {Verification(kPunishPage)};
    if (login_between) {
      LookupOutcome login;
      login.status = LookupStatus::kLogin;
      answers["b"].push_back(login);
    }
    answers["b"].push_back(Verification(kPunishPage));
    workflow.RunBatchLookup();

    EXPECT_EQ(toolkit.texts[Control::编辑框4], "a 1\r\n");
    EXPECT_EQ(lookups, login_between ? 4 : 3) << "c is not looked up";
    EXPECT_EQ(GbkToUtf8(toolkit.progress_text), kStillBlockedMessage);
    EXPECT_EQ(toolkit.log.back(), "progress text " + std::string(kStillBlockedMessage));
    EXPECT_EQ(toolkit.window_width, 559) << "the window takes input again, narrow";
    EXPECT_EQ(toolkit.progress_position, 1);
  }
}

// Lines that failed or were skipped are marked with the reason, the text of
// the box is the plain lines all the same, and the run ends with the counts.
TEST_F(NicknameWorkflowTest, EachLineShowsItsOutcomeAndTheRunEndsWithTheCounts) {
  ImportText("甲\nnobody\nbusy\n가\nlong\n");
  LookupOutcome too_long = SkippedOutcome(kTooLongReason);
  answers["busy"] = {Failed("HTTP status 503")};
  answers["long"] = {too_long};
  workflow.RunBatchLookup();

  const Text box = G("甲") + " 1001\r\nnobody \r\nbusy \r\n? \r\nlong \r\n";
  EXPECT_EQ(toolkit.texts[Control::编辑框4], box);
  std::vector<std::pair<std::string, std::string>> marks;
  for (const auto& [line, note] : toolkit.marks[Control::编辑框4]) {
    marks.emplace_back(GbkToUtf8(line), GbkToUtf8(note));
  }
  EXPECT_EQ(marks, (std::vector<std::pair<std::string, std::string>>{
                       {"busy \r\n", "查询失败：HTTP status 503"},
                       {"? \r\n", "未查询：含有GBK无法表示的字符"},
                       {"long \r\n", "未查询：too long for an address"}}));
  EXPECT_EQ(GbkToUtf8(toolkit.progress_text), "完成：找到 1，未找到 1，失败 1，未查询 2");

  workflow.CopyResults();
  EXPECT_EQ(toolkit.clipboard, box) << "the clipboard holds the plain lines";
}

// A nickname met again in the run repeats its found or not-found answer
// without a lookup; a failed one is looked up again. A later run asks anew.
TEST_F(NicknameWorkflowTest, ARepeatedNicknameIsLookedUpOncePerRun) {
  ImportText("b\r\nnobody\r\nbusy\r\nb\r\nnobody\r\nbusy\r\nb\r\n");
  answers["busy"] = {Failed("timed out"), Failed("timed out")};
  workflow.RunBatchLookup();
  EXPECT_EQ(toolkit.texts[Control::编辑框4],
            "b 1002\r\nnobody \r\nbusy \r\nb 1002\r\nnobody \r\nbusy \r\nb 1002\r\n");
  EXPECT_EQ(lookups, 4);
  EXPECT_EQ(GbkToUtf8(toolkit.progress_text), "完成：找到 3，未找到 2，失败 2，未查询 0");
  EXPECT_EQ(toolkit.sleep_count, 7) << "every entry keeps its pause";

  // A later run asks anew; "busy" answers this time, so its repeat does not.
  // It takes the last run's counts back as it starts.
  toolkit.log.clear();
  workflow.RunBatchLookup();
  EXPECT_EQ(lookups, 7);
  EXPECT_THAT(std::vector<std::string>(toolkit.log.begin(), toolkit.log.begin() + 3),
              ElementsAre("maximum 7", "progress text ", "lookup b"));
}

// The single lookup asks for the verification as for a login, without
// waiting.
TEST_F(NicknameWorkflowTest, ASingleLookupThatMeetsAVerificationAsksForIt) {
  toolkit.texts[Control::编辑框1] = "b";
  toolkit.texts[Control::编辑框2] = "old";
  answers["b"] = {Verification(kPunishPage)};
  workflow.LookupSingleNickname();
  EXPECT_THAT(Effects(toolkit.log),
              ElementsAre("lookup b", "set 编辑框2 ", "width 965",
                          std::string("load ") + kPunishPage,
                          "progress text " + std::string(kVerificationMessage)));
}

// --- Single lookup.

TEST_F(NicknameWorkflowTest, SingleLookupShowsResultUnchangedInput) {
  struct Case {
    Text typed;
    Text shown;
  };
  for (const Case& c : {Case{G("甲"), "1001"}, Case{"", ""}, Case{" b ", ""}}) {
    SCOPED_TRACE(GbkToUtf8(c.typed));
    toolkit.log.clear();
    toolkit.texts[Control::编辑框1] = c.typed;
    toolkit.texts[Control::编辑框2] = "old";
    workflow.LookupSingleNickname();
    EXPECT_THAT(toolkit.log, ElementsAre("get 编辑框1", "lookup " + GbkToUtf8(c.typed),
                                         "set 编辑框2 " + GbkToUtf8(c.shown)));
  }
  EXPECT_EQ(toolkit.sleep_count, 0);
}

// --- Copy.

TEST_F(NicknameWorkflowTest, CopyPutsResultsOnClipboardThenConfirms) {
  struct Case {
    const char* name;
    Text results;
    bool clipboard_available;
    std::optional<Text> clipboard_after;
  };
  const Text results = G("甲") + " 1001\r\nb \r\n";
  for (const Case& c : {Case{"Results", results, true, results},
                        Case{"EmptyBox", "", true, Text()},
                        Case{"ClipboardBusy", results, false, Text("before")}}) {
    SCOPED_TRACE(c.name);
    FakeToolkit toolkit;
    NicknameWorkflow workflow(toolkit, [](const Text&) { return LookupOutcome(); });
    toolkit.texts[Control::编辑框4] = c.results;
    toolkit.clipboard = "before";
    toolkit.clipboard_available = c.clipboard_available;

    workflow.CopyResults();

    EXPECT_EQ(toolkit.clipboard, c.clipboard_after);
    ASSERT_EQ(toolkit.message_boxes.size(), 1u);
    EXPECT_EQ(toolkit.message_boxes[0],
              (FakeToolkit::MessageBox{G("复制成功！请粘贴到您新建的TXT文本里！"), G("复制完成！")}));
    EXPECT_EQ(toolkit.log.back(), "message 复制完成！ 复制成功！请粘贴到您新建的TXT文本里！");
  }
}

}  // namespace
}  // namespace morvellin
