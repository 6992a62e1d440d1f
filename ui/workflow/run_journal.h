// RunJournal: a batch run kept as it goes, so that a close, a crash or a
// power cut loses at most the entry in flight. One small SQLite database
// holds the last run: the imported list's text and file name, and each
// entry's outcome, each committed on its own as the entry ends.
//
// Every failure (a folder that cannot be written, a database that a second
// window holds, a file that is no database) comes back as false with a
// reason; the caller reports it and goes on without keeping. A journal
// belongs to the UI thread.
#ifndef MORVELLIN_UI_WORKFLOW_RUN_JOURNAL_H_
#define MORVELLIN_UI_WORKFLOW_RUN_JOURNAL_H_

#include <cstddef>
#include <string>
#include <vector>

#include "lookup/lookup_outcome.h"
#include "lookup/text.h"

struct sqlite3;

namespace morvellin {

// What the journal holds of one entry.
struct KeptEntry {
  size_t position = 0;  // 0-based, in the list
  Text nickname;        // GBK
  LookupStatus status = LookupStatus::kNotFound;
  Text id;              // GBK; empty unless found
  std::string reason;

  friend bool operator==(const KeptEntry&, const KeptEntry&) = default;
};

// The run the journal holds.
struct KeptRun {
  Text list_text;  // the list box's text (GBK)
  Text file_name;  // the imported file's path (GBK), empty when typed
  size_t entry_count = 0;
  bool finished = false;
  std::vector<KeptEntry> entries;  // by position, each once
};

class RunJournal {
 public:
  RunJournal() = default;
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // Opens (making it when missing) the database at `path` (UTF-8), whose
  // folder must exist, and takes it for this process alone: a second
  // journal on the same file, in this process or another, fails to open
  // with "is in use". False with `err` set when it cannot be used.
  bool Open(const std::string& path, std::string* err);
  bool is_open() const { return db_ != nullptr; }
  void Close();

  // The run held, if any: false with `err` empty when there is none.
  bool Load(KeptRun* run, std::string* err);

  // Forgets the run held and keeps a new one of `entry_count` entries.
  bool Start(const Text& list_text, const Text& file_name, size_t entry_count,
             std::string* err);
  // Keeps the outcome of the entry at `position`, replacing what was kept of
  // it. Committed, and on the disk, when this returns true.
  bool Record(const KeptEntry& entry, std::string* err);
  // The run went to its end: it is not offered again.
  bool Finish(std::string* err);

 private:
  bool Execute(const char* sql, std::string* err);
  bool Failed(const char* what, std::string* err);

  sqlite3* db_ = nullptr;
  std::string path_;
};

}  // namespace morvellin

#endif  // MORVELLIN_UI_WORKFLOW_RUN_JOURNAL_H_
