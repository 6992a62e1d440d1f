// A batch run kept as it goes, against the in-memory toolkit and a real
// database in a scratch folder: going on with an interrupted run, starting
// over, a database that cannot be used, looking the failures up again, and
// the table export.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lookup/charset.h"
#include "tests/support/temp_folder.h"
#include "tests/workflow/fake_toolkit.h"
#include "ui/workflow/nickname_workflow.h"
#include "ui/workflow/results_table.h"
#include "ui/workflow/run_journal.h"

namespace morvellin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

Text G(std::string_view utf8) { return Utf8ToGbk(utf8); }

// One window's life: a toolkit and a workflow keeping runs in the shared
// database. Lookups are logged by nickname (UTF-8); a nickname in `failing`
// fails as many times as it says (-1: is cut short once by the window
// closing), every other one is found with ID "9" and its name.
struct Window {
  Window(const std::string& database, std::vector<std::string>* lookups,
         std::map<std::string, int>* failing)
      : workflow(toolkit, [this, lookups, failing](const Text& nickname) {
          if (before_lookup) before_lookup();
          const std::string name = GbkToUtf8(nickname);
          lookups->push_back(name);
          if (int& left = (*failing)[name]; left > 0) {
            --left;
            return FailedOutcome("HTTP status 503");
          }
          if (int& left = (*failing)[name]; left < 0) {
            left = 0;  // the window's lookup as the window closes under it
            return FailedOutcome(kCancelledReason);
          }
          LookupOutcome found;
          found.status = LookupStatus::kFound;
          found.id = "9" + nickname;
          return found;
        }) {
    toolkit.keep_log = false;
    workflow.KeepRunsAt(database);
  }

  FakeToolkit toolkit;
  NicknameWorkflow workflow;
  std::function<void()> before_lookup;  // called as each lookup starts
};

class KeptRunTest : public ::testing::Test {
 protected:
  std::unique_ptr<Window> OpenWindow(const std::string& database = "") {
    return std::make_unique<Window>(database.empty() ? dir / "runs.sqlite" : database, &lookups,
                                    &failing);
  }

  void Import(Window& window, const std::string& text) {
    window.toolkit.dialog_answers.push_back(G(dir.WriteFile("名单.txt", Utf8ToGbk(text))));
    window.workflow.ImportNicknameFile();
  }

  // A window that ran `list` and was closed after `done` entries.
  void RunAndCloseAfter(int done) {
    std::unique_ptr<Window> first = OpenWindow();
    Import(*first, kList);
    first->toolkit.close_at_sleep = done;
    first->workflow.RunBatchLookup();
  }

  static std::string Notes(FakeToolkit& toolkit) {
    std::string notes;
    for (const auto& [text, note] : toolkit.marks[Control::编辑框4]) {
      notes += GbkToUtf8(text) + "|" + GbkToUtf8(note) + ";";
    }
    return notes;
  }

  testing::TempFolder dir;
  std::vector<std::string> lookups;
  std::map<std::string, int> failing;
  const std::string kList = "甲\r\nb\r\nc\r\nd\r\ne\r\n";
  const std::string kLines = "甲 9甲\r\nb 9b\r\nc 9c\r\nd 9d\r\ne 9e\r\n";
};

TEST_F(KeptRunTest, ContinueAtStartRestoresTheBoxesAndLooksUpTheRestOnce) {
  RunAndCloseAfter(2);
  ASSERT_THAT(lookups, ElementsAre("甲", "b"));

  std::unique_ptr<Window> second = OpenWindow();
  second->toolkit.resume_answers = {ResumeAnswer::kContinue};
  second->workflow.OfferKeptRun();

  EXPECT_THAT(second->toolkit.questions,
              ElementsAre(G("上次的批量查询还有 3 个旺旺号没有查完，是否继续？")));
  EXPECT_THAT(lookups, ElementsAre("甲", "b", "c", "d", "e"));
  EXPECT_EQ(GbkToUtf8(second->toolkit.texts[Control::编辑框3]), kList);
  EXPECT_EQ(second->toolkit.captions[Control::标签5], "5");
  EXPECT_EQ(GbkToUtf8(second->toolkit.texts[Control::编辑框4]), kLines);
  EXPECT_EQ(second->toolkit.progress_maximum, 5);
  EXPECT_EQ(second->toolkit.progress_position, 5);
  EXPECT_EQ(second->toolkit.sleep_count, 3) << "a pause after each entry looked up";
  second.reset();

  // The run ended: nothing is offered again, at start or on 按钮1.
  std::unique_ptr<Window> third = OpenWindow();
  third->workflow.OfferKeptRun();
  Import(*third, kList);
  third->workflow.RunBatchLookup();
  EXPECT_THAT(third->toolkit.questions, IsEmpty());
  EXPECT_EQ(lookups.size(), 10u);
}

// Any ID the engine returns is kept: a run whose IDs are long is offered
// again like any other.
TEST_F(KeptRunTest, ContinueGoesOnAfterALongId) {
  const std::string long_name(1000, 'x');
  {
    std::unique_ptr<Window> first = OpenWindow();
    Import(*first, long_name + "\r\nb\r\nc\r\n");
    first->toolkit.close_at_sleep = 1;
    first->workflow.RunBatchLookup();
  }
  std::unique_ptr<Window> second = OpenWindow();
  second->toolkit.resume_answers = {ResumeAnswer::kContinue};
  second->workflow.OfferKeptRun();

  EXPECT_EQ(second->toolkit.questions.size(), 1u);
  EXPECT_THAT(lookups, ElementsAre(long_name, "b", "c"));
  EXPECT_EQ(GbkToUtf8(second->toolkit.texts[Control::编辑框4]),
            long_name + " 9" + long_name + "\r\nb 9b\r\nc 9c\r\n");
}

TEST_F(KeptRunTest, ALookupCutShortByTheCloseIsNotKept) {
  failing = {{"c", -1}};
  std::unique_ptr<Window> first = OpenWindow();
  Import(*first, kList);
  first->workflow.RunBatchLookup();
  EXPECT_EQ(GbkToUtf8(first->toolkit.texts[Control::编辑框4]), "甲 9甲\r\nb 9b\r\n");
  first.reset();
  std::unique_ptr<Window> second = OpenWindow();
  second->toolkit.resume_answers = {ResumeAnswer::kContinue};
  second->workflow.OfferKeptRun();
  EXPECT_THAT(second->toolkit.questions,
              ElementsAre(G("上次的批量查询还有 3 个旺旺号没有查完，是否继续？")));
  EXPECT_THAT(lookups, ElementsAre("甲", "b", "c", "c", "d", "e"));
  EXPECT_EQ(GbkToUtf8(second->toolkit.texts[Control::编辑框4]), kLines);
}

TEST_F(KeptRunTest, ContinueRestoresTheMarksAndTheFailures) {
  failing = {{"b", 1}};
  RunAndCloseAfter(3);
  std::unique_ptr<Window> second = OpenWindow();
  second->toolkit.resume_answers = {ResumeAnswer::kContinue};
  second->workflow.OfferKeptRun();
  EXPECT_EQ(GbkToUtf8(second->toolkit.texts[Control::编辑框4]),
            "甲 9甲\r\nb \r\nc 9c\r\nd 9d\r\ne 9e\r\n");
  EXPECT_EQ(Notes(second->toolkit), "b \r\n|查询失败：HTTP status 503;");
  // The kept failure is looked up again by the retry, not by the resume.
  EXPECT_THAT(lookups, ElementsAre("甲", "b", "c", "d", "e"));
  second->workflow.RetryFailures();
  EXPECT_EQ(GbkToUtf8(second->toolkit.texts[Control::编辑框4]), kLines);
}

// The box as the run left it comes back whole, marks and all, in one step
// rather than line by line.
TEST_F(KeptRunTest, ContinueRestoresTheBoxAsTheRunLeftIt) {
  failing = {{"b", 1}, {"d", 1}};
  std::unique_ptr<Window> first = OpenWindow();
  // UTF-8, with an entry that GBK cannot hold: it is skipped, and marked.
  first->toolkit.dialog_answers.push_back(
      G(dir.WriteFile("名单.txt", "甲\r\nb\r\n😀x\r\nd\r\ne\r\nf\r\n")));
  first->workflow.ImportNicknameFile();
  first->toolkit.close_at_sleep = 5;
  first->workflow.RunBatchLookup();
  const Text run_box = first->toolkit.texts[Control::编辑框4];
  const auto run_marks = first->toolkit.marks[Control::编辑框4];
  ASSERT_EQ(GbkToUtf8(run_box), "甲 9甲\r\nb \r\n?x \r\nd \r\ne 9e\r\n");
  ASSERT_EQ(run_marks.size(), 3u);
  first.reset();

  std::unique_ptr<Window> second = OpenWindow();
  second->toolkit.keep_log = true;
  second->toolkit.resume_answers = {ResumeAnswer::kContinue};
  Text restored_box;
  std::vector<std::pair<Text, Text>> restored_marks;
  std::vector<std::string> log_before_lookup;
  second->before_lookup = [&] {
    if (!log_before_lookup.empty()) return;
    restored_box = second->toolkit.texts[Control::编辑框4];
    restored_marks = second->toolkit.marks[Control::编辑框4];
    log_before_lookup = second->toolkit.log;
  };
  second->workflow.OfferKeptRun();
  EXPECT_EQ(restored_box, run_box);
  EXPECT_EQ(restored_marks, run_marks);
  int box_changes = 0;
  for (const std::string& line : log_before_lookup) {
    box_changes += line.find(" 编辑框4") != std::string::npos;
  }
  EXPECT_EQ(box_changes, 1) << "one call puts the lines back";
  EXPECT_EQ(GbkToUtf8(second->toolkit.texts[Control::编辑框4]), GbkToUtf8(run_box) + "f 9f\r\n");
}

// What each answer to the question does, at start and on 按钮1 with the
// same list: the second window's effects, and whether the next start asks
// again.
struct AnswerCase {
  const char* name;
  bool at_start;  // asked at start; else on 按钮1 with the same list
  ResumeAnswer answer;
  std::vector<std::string> lookups;  // the second window's
  std::string list_box;              // 编辑框3 then
  std::string count;                 // 标签5 then
  std::string results_box;           // 编辑框4 then
  std::string table_name;            // the export's proposed name, less the date
  bool asked_again;                  // by the next window's start

  friend void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }
};

class AnswerTest : public KeptRunTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, DoesWhatItSays) {
  const AnswerCase& c = GetParam();
  RunAndCloseAfter(2);
  lookups.clear();
  std::unique_ptr<Window> second = OpenWindow();
  second->toolkit.resume_answers = {c.answer};
  if (c.at_start) {
    second->workflow.OfferKeptRun();
  } else {
    Import(*second, kList);
    second->toolkit.progress_position = 7;  // what the bar showed before
    second->workflow.RunBatchLookup();
  }
  EXPECT_EQ(second->toolkit.questions.size(), 1u);
  EXPECT_EQ(lookups, c.lookups);
  EXPECT_EQ(GbkToUtf8(second->toolkit.texts[Control::编辑框3]), c.list_box);
  EXPECT_EQ(second->toolkit.captions[Control::标签5], c.count);
  EXPECT_EQ(GbkToUtf8(second->toolkit.texts[Control::编辑框4]), c.results_box);
  if (c.lookups.empty()) {
    EXPECT_EQ(second->toolkit.progress_position, c.at_start ? 0 : 7) << "the bar stays";
  }
  second->workflow.ExportResults();
  EXPECT_THAT(second->toolkit.proposed_names, ElementsAre(G(c.table_name + TodayDate() + ".csv")));
  second.reset();

  lookups.clear();
  std::unique_ptr<Window> third = OpenWindow();
  third->toolkit.resume_answers = {ResumeAnswer::kContinue};
  third->workflow.OfferKeptRun();
  if (c.asked_again) {
    EXPECT_THAT(third->toolkit.questions,
                ElementsAre(G("上次的批量查询还有 3 个旺旺号没有查完，是否继续？")));
    EXPECT_THAT(lookups, ElementsAre("c", "d", "e"));
    EXPECT_EQ(GbkToUtf8(third->toolkit.texts[Control::编辑框4]), kLines);
  } else {
    EXPECT_THAT(third->toolkit.questions, IsEmpty());
    EXPECT_THAT(lookups, IsEmpty());
  }
}

const std::vector<std::string> kAllFive = {"甲", "b", "c", "d", "e"};

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTest,
    ::testing::Values(
        // 重新开始 at start puts the list back and looks it up from the first.
        AnswerCase{"RestartAtStart", true, ResumeAnswer::kRestart, kAllFive,
                   "甲\r\nb\r\nc\r\nd\r\ne\r\n", "5", "甲 9甲\r\nb 9b\r\nc 9c\r\nd 9d\r\ne 9e\r\n",
                   "名单-", false},
        AnswerCase{"RestartOnButton1", false, ResumeAnswer::kRestart, kAllFive,
                   "甲\r\nb\r\nc\r\nd\r\ne\r\n", "5", "甲 9甲\r\nb 9b\r\nc 9c\r\nd 9d\r\ne 9e\r\n",
                   "名单-", false},
        // A box closed otherwise changes nothing: the run is offered again.
        AnswerCase{"LaterAtStart", true, ResumeAnswer::kLater, {}, "", "", "", "旺旺买家ID-",
                   true},
        AnswerCase{"LaterOnButton1", false, ResumeAnswer::kLater, {},
                   "甲\r\nb\r\nc\r\nd\r\ne\r\n", "5", "", "名单-", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeptRunTest, Button1AsksAgainAfterTheBoxWasClosed) {
  RunAndCloseAfter(2);
  lookups.clear();
  std::unique_ptr<Window> second = OpenWindow();
  second->toolkit.resume_answers = {ResumeAnswer::kLater, ResumeAnswer::kLater,
                                    ResumeAnswer::kContinue};
  second->workflow.OfferKeptRun();
  Import(*second, kList);
  second->workflow.RunBatchLookup();
  EXPECT_THAT(lookups, IsEmpty());
  second->workflow.RunBatchLookup();
  EXPECT_EQ(second->toolkit.questions.size(), 3u);
  EXPECT_THAT(lookups, ElementsAre("c", "d", "e"));
  EXPECT_EQ(GbkToUtf8(second->toolkit.texts[Control::编辑框4]), kLines);
}

TEST_F(KeptRunTest, AnotherListIsNotOffered) {
  RunAndCloseAfter(2);
  std::unique_ptr<Window> second = OpenWindow();
  Import(*second, "x\r\ny\r\n");
  second->workflow.RunBatchLookup();
  EXPECT_THAT(second->toolkit.questions, IsEmpty());
  EXPECT_EQ(GbkToUtf8(second->toolkit.texts[Control::编辑框4]), "x 9x\r\ny 9y\r\n");
}

// A database that cannot be used: each run goes on unkept, said once.
struct UnusableCase {
  const char* name;
  std::function<std::string(testing::TempFolder& dir, RunJournal& holder)> make;
};

class UnusableJournalTest : public KeptRunTest,
                            public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableJournalTest, RunsGoOnAndItIsSaidOnce) {
  RunJournal holder;
  const std::string database = GetParam().make(dir, holder);
  std::unique_ptr<Window> window = OpenWindow(database);
  window->toolkit.keep_log = true;
  window->workflow.OfferKeptRun();
  Import(*window, kList);
  window->workflow.RunBatchLookup();
  window->workflow.RunBatchLookup();
  EXPECT_EQ(GbkToUtf8(window->toolkit.texts[Control::编辑框4]), kLines + kLines);
  EXPECT_THAT(window->toolkit.questions, IsEmpty());
  EXPECT_EQ(lookups.size(), 10u);
  int notices = 0;
  for (const std::string& line : window->toolkit.log) {
    notices += line == "progress text 无法保存查询进度，本次照常查询";
  }
  EXPECT_EQ(notices, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Databases, UnusableJournalTest,
    ::testing::Values(
        UnusableCase{"MissingFolder",
                     [](testing::TempFolder& dir, RunJournal&) {
                       return dir / "gone/runs.sqlite";
                     }},
        UnusableCase{"ParentIsAFile",
                     [](testing::TempFolder& dir, RunJournal&) {
                       return dir.WriteFile("file", "x") + "/runs.sqlite";
                     }},
        UnusableCase{"HeldByAnotherWindow",
                     [](testing::TempFolder& dir, RunJournal& holder) {
                       std::string err;
                       EXPECT_TRUE(holder.Open(dir / "runs.sqlite", &err)) << err;
                       return dir / "runs.sqlite";
                     }},
        UnusableCase{"NotADatabase",
                     [](testing::TempFolder& dir, RunJournal&) {
                       return dir.WriteFile("runs.sqlite", std::string(8192, 'Z'));
                     }},
        // A run that this program never wrote: the entry is not the list's.
        UnusableCase{"EntryNotOfTheList",
                     [](testing::TempFolder& dir, RunJournal&) {
                       RunJournal writer;
                       std::string err;
                       EXPECT_TRUE(writer.Open(dir / "runs.sqlite", &err)) << err;
                       EXPECT_TRUE(writer.Start("a\r\nb\r\n", "", 2, &err)) << err;
                       EXPECT_TRUE(writer.Record({0, "zz", LookupStatus::kNotFound, "", ""}, &err));
                       return dir / "runs.sqlite";
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeptRunTest, RetryLooksUpOnlyTheFailuresAndPutsTheirLinesInPlace) {
  failing = {{"b", 1}, {"d", 1}};
  std::unique_ptr<Window> window = OpenWindow();
  window->toolkit.texts[Control::编辑框4] = G("earlier\r\n");
  Import(*window, kList);
  window->workflow.RunBatchLookup();
  ASSERT_EQ(GbkToUtf8(window->toolkit.texts[Control::编辑框4]),
            "earlier\r\n甲 9甲\r\nb \r\nc 9c\r\nd \r\ne 9e\r\n");
  ASSERT_EQ(Notes(window->toolkit),
            "b \r\n|查询失败：HTTP status 503;d \r\n|查询失败：HTTP status 503;");
  lookups.clear();
  window->toolkit.sleep_milliseconds = 0;
  const int sleeps_before = window->toolkit.sleep_count;

  window->workflow.RetryFailures();
  EXPECT_THAT(lookups, ElementsAre("b", "d"));
  EXPECT_EQ(GbkToUtf8(window->toolkit.texts[Control::编辑框4]), "earlier\r\n" + kLines);
  EXPECT_EQ(Notes(window->toolkit), "");
  // The run's pause after each, less what keeping the entry took of it.
  EXPECT_EQ(window->toolkit.sleep_count - sleeps_before, 2);
  EXPECT_LE(window->toolkit.sleep_milliseconds, 2 * kPauseAfterLookupMilliseconds);
  window.reset();

  // The journal holds the new outcomes.
  RunJournal journal;
  std::string err;
  ASSERT_TRUE(journal.Open(dir / "runs.sqlite", &err)) << err;
  KeptRun run;
  ASSERT_TRUE(journal.Load(&run, &err)) << err;
  ASSERT_EQ(run.entries.size(), 5u);
  for (const KeptEntry& entry : run.entries) EXPECT_EQ(entry.status, LookupStatus::kFound);

  // Nothing failed: nothing is looked up.
  std::unique_ptr<Window> again = OpenWindow();
  again->workflow.RetryFailures();
  EXPECT_EQ(GbkToUtf8(again->toolkit.progress_text), "没有查询失败的旺旺号");
}

TEST_F(KeptRunTest, RetryAfterTheBoxWasChangedAppendsTheNewLine) {
  failing = {{"b", 1}};
  std::unique_ptr<Window> window = OpenWindow();
  Import(*window, kList);
  window->workflow.RunBatchLookup();
  window->toolkit.texts[Control::编辑框4] = G("edited\r\n");
  window->workflow.RetryFailures();
  EXPECT_EQ(GbkToUtf8(window->toolkit.texts[Control::编辑框4]), "edited\r\nb 9b\r\n");
}

TEST_F(KeptRunTest, ExportWritesTheTableWhereTheDialogSays) {
  failing = {{"c", 1}};
  std::unique_ptr<Window> window = OpenWindow();
  Import(*window, "甲\r\n\"a,b\"\r\nc\r\nd\r\n");
  window->toolkit.close_at_sleep = 3;  // d is not looked up
  window->workflow.RunBatchLookup();

  const std::string table = dir / "表.csv";
  window->toolkit.save_answer = G(table);
  window->workflow.ExportResults();
  EXPECT_THAT(window->toolkit.proposed_names, ElementsAre(G("名单-" + TodayDate() + ".csv")));
  EXPECT_EQ(testing::ReadFile(table),
            "\xEF\xBB\xBF旺旺号,买家ID,结果\r\n甲,9甲,找到\r\n"
            "\"\"\"a,b\"\"\",\"9\"\"a,b\"\"\",找到\r\nc,,查询失败\r\nd,,未查询\r\n");
  EXPECT_THAT(window->toolkit.message_boxes, IsEmpty());

  // Cancelled: nothing written. A file that cannot be written: said.
  window->toolkit.save_answer.reset();
  window->workflow.ExportResults();
  window->toolkit.save_answer = G(dir / "gone/表.csv");
  window->workflow.ExportResults();
  ASSERT_EQ(window->toolkit.message_boxes.size(), 1u);
  EXPECT_EQ(window->toolkit.message_boxes[0].text, G(kExportFailedMessage));
  EXPECT_EQ(window->toolkit.message_boxes[0].title, G("导出为表格"));
}

}  // namespace
}  // namespace morvellin
