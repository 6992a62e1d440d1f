// The kept run: what comes back after a close, a second window, a file that
// is no database, a folder that cannot hold one, and a process killed in
// the middle of a run; and who may read the files it keeps.
#include "ui/workflow/run_journal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace morvellin {
namespace {

using testing::TempFolder;
using testing::WriteFile;

KeptEntry Entry(size_t position, const Text& nickname, LookupStatus status, const Text& id = "",
                const std::string& reason = "") {
  return {position, nickname, status, id, reason};
}

// The rights of the file at `path` (not following a link); -1 when missing.
int ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

class RunJournalTest : public ::testing::Test {
 protected:
  std::string Path() const { return folder_ / "run.db"; }

  // In a child process killed in the middle of a run: two entries kept, and
  // the write-ahead log that a crash leaves behind.
  void KillInTheMiddleOfARun() {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RunJournal journal;
      std::string err;
      bool ok = journal.Open(Path(), &err) &&
                journal.Start("a\r\nb\r\nc", "list.txt", 3, &err) &&
                journal.Record(Entry(0, "a", LookupStatus::kFound, "1"), &err) &&
                journal.Record(Entry(1, "b", LookupStatus::kVerification, "", "verification"),
                               &err);
      if (!ok) _exit(1);
      raise(SIGKILL);
      _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child failed before the kill";
  }

  TempFolder folder_;
  std::string err_;
};

TEST_F(RunJournalTest, KeepsTheListAndEachOutcomeAcrossAClose) {
  {
    RunJournal journal;
    ASSERT_TRUE(journal.Open(Path(), &err_)) << err_;
    KeptRun none;
    EXPECT_FALSE(journal.Load(&none, &err_));
    EXPECT_EQ(err_, "");
    ASSERT_TRUE(journal.Start("a\r\n\xBC\xD7\r\nc", "/home/u/\xBF\xCD.txt", 3, &err_)) << err_;
    ASSERT_TRUE(journal.Record(Entry(0, "a", LookupStatus::kFound, "1001"), &err_)) << err_;
    ASSERT_TRUE(journal.Record(Entry(1, "\xBC\xD7", LookupStatus::kFailed, "", "timed out"),
                               &err_));
    // A retry puts the new outcome in place of the old one.
    ASSERT_TRUE(journal.Record(Entry(1, "\xBC\xD7", LookupStatus::kNotFound), &err_));
  }
  RunJournal reopened;
  ASSERT_TRUE(reopened.Open(Path(), &err_)) << err_;
  KeptRun run;
  ASSERT_TRUE(reopened.Load(&run, &err_)) << err_;
  EXPECT_EQ(run.list_text, "a\r\n\xBC\xD7\r\nc");
  EXPECT_EQ(run.file_name, "/home/u/\xBF\xCD.txt");
  EXPECT_EQ(run.entry_count, 3u);
  EXPECT_FALSE(run.finished);
  ASSERT_EQ(run.entries.size(), 2u);
  EXPECT_EQ(run.entries[0], Entry(0, "a", LookupStatus::kFound, "1001"));
  EXPECT_EQ(run.entries[1], Entry(1, "\xBC\xD7", LookupStatus::kNotFound));

  ASSERT_TRUE(reopened.Finish(&err_)) << err_;
  ASSERT_TRUE(reopened.Load(&run, &err_));
  EXPECT_TRUE(run.finished);
  // A new run forgets the old one's entries.
  ASSERT_TRUE(reopened.Start("x", "", 1, &err_)) << err_;
  ASSERT_TRUE(reopened.Load(&run, &err_));
  EXPECT_EQ(run.list_text, "x");
  EXPECT_FALSE(run.finished);
  EXPECT_TRUE(run.entries.empty());
}

// Whatever stands in the way, Open says why in one line and leaves nothing
// half-open behind.
TEST_F(RunJournalTest, ADatabaseThatCannotBeUsedIsRefusedWithAReason) {
  RunJournal first;
  ASSERT_TRUE(first.Open(Path(), &err_)) << err_;
  WriteFile(folder_ / "not-a-database", std::string(8192, 'x'));
  WriteFile(folder_ / "a-file", "");
  // A link to a file that others may read: refused, and the file left so.
  WriteFile(folder_ / "others-file", "");
  ASSERT_EQ(chmod((folder_ / "others-file").c_str(), 0644), 0);
  ASSERT_EQ(symlink((folder_ / "others-file").c_str(), (folder_ / "link.db").c_str()), 0);
  ASSERT_EQ(mkfifo((folder_ / "fifo.db").c_str(), 0600), 0);

  const struct {
    const char* name;
    std::string path;
    const char* says;
  } cases[] = {
      {"held by another window", Path(), "in use by another window"},
      {"no database", folder_ / "not-a-database", "not a database"},
      {"a folder that is a file", folder_ / "a-file/run.db", "Not a directory"},
      {"a symbolic link", folder_ / "link.db", "symbolic link"},
      {"a FIFO", folder_ / "fifo.db", "not a regular file"},
  };
  for (const auto& c : cases) {
    RunJournal journal;
    std::string err;
    EXPECT_FALSE(journal.Open(c.path, &err)) << c.name;
    EXPECT_FALSE(journal.is_open()) << c.name;
    EXPECT_NE(err.find(c.path), std::string::npos) << c.name << ": " << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.name << ": " << err;
  }
  EXPECT_EQ(ModeOf(folder_ / "others-file"), 0644);
  // Once the first window lets go, the file can be taken again.
  first.Close();
  RunJournal later;
  EXPECT_TRUE(later.Open(Path(), &err_)) << err_;
}

// A process killed between two entries: every entry recorded before it is
// there, and the run is still open for a resume.
TEST_F(RunJournalTest, AKilledRunKeepsEveryEntryItRecorded) {
  KillInTheMiddleOfARun();
  if (HasFatalFailure()) return;

  RunJournal journal;
  ASSERT_TRUE(journal.Open(Path(), &err_)) << err_;
  KeptRun run;
  ASSERT_TRUE(journal.Load(&run, &err_)) << err_;
  EXPECT_FALSE(run.finished);
  EXPECT_EQ(run.entry_count, 3u);
  ASSERT_EQ(run.entries.size(), 2u);
  EXPECT_EQ(run.entries[1], Entry(1, "b", LookupStatus::kVerification, "", "verification"));
}

// The journal holds the seller's buyer list: the database and the files
// SQLite keeps beside it are its owner's alone whatever the umask, and those
// an older version left readable by others are narrowed with what they hold.
TEST_F(RunJournalTest, OnlyItsOwnerCanReadWhatIsKept) {
  // The usual umask, which leaves new files readable by others.
  struct Umask {
    mode_t before = umask(022);
    ~Umask() { umask(before); }
  } usual;
  {
    RunJournal journal;
    ASSERT_TRUE(journal.Open(Path(), &err_)) << err_;
    ASSERT_TRUE(journal.Start("a\r\nb", "", 2, &err_)) << err_;
    ASSERT_TRUE(journal.Record(Entry(0, "a", LookupStatus::kFound, "1"), &err_)) << err_;
    EXPECT_EQ(ModeOf(Path()), 0600);
    EXPECT_EQ(ModeOf(Path() + "-wal"), 0600);  // held open until the close
    for (const auto& file : std::filesystem::directory_iterator(folder_.path())) {
      EXPECT_EQ(ModeOf(file.path()) & 077, 0) << file.path();
    }
  }

  std::filesystem::remove(Path());
  KillInTheMiddleOfARun();
  if (HasFatalFailure()) return;
  ASSERT_EQ(chmod(Path().c_str(), 0644), 0);
  ASSERT_EQ(chmod((Path() + "-wal").c_str(), 0644), 0);
  RunJournal journal;
  ASSERT_TRUE(journal.Open(Path(), &err_)) << err_;
  EXPECT_EQ(ModeOf(Path()), 0600);
  EXPECT_EQ(ModeOf(Path() + "-wal"), 0600);
  KeptRun run;
  ASSERT_TRUE(journal.Load(&run, &err_)) << err_;
  EXPECT_EQ(run.entries.size(), 2u);
}

}  // namespace
}  // namespace morvellin
