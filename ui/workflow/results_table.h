// The results of a batch run as a table that spreadsheet programs open
// correctly on a Chinese system: CSV in UTF-8 with a byte-order mark, CR LF
// after every row, fields quoted as RFC 4180 says, and the columns 旺旺号,
// 买家ID and 结果. A field that begins with = + - @, a tab or a CR, which a
// spreadsheet could evaluate as a formula, begins with an apostrophe in the
// file. Plain functions, callable from any thread.
#ifndef MORVELLIN_UI_WORKFLOW_RESULTS_TABLE_H_
#define MORVELLIN_UI_WORKFLOW_RESULTS_TABLE_H_

#include <string>
#include <string_view>
#include <vector>

#include "lookup/lookup_outcome.h"
#include "lookup/text.h"

namespace morvellin {

// One entry of the list and what became of it.
struct ResultRow {
  Text nickname;  // GBK, as the list holds it
  LookupStatus status = LookupStatus::kNotFound;
  Text id;  // GBK; empty unless found
};

// The whole file: the byte-order mark, the header row, then one row per
// entry in the order given, its 结果 the status's word (kStatusWords).
std::string ResultsCsv(const std::vector<ResultRow>& rows);

// A file name to propose for the table of a list imported from `list_path`
// (GBK, as the import dialog gave it; may be empty) on `date` (YYYYMMDD):
// the file's name without its folder and its ".txt", then "-", the date and
// ".csv" (GBK). Without a list file: "旺旺买家ID-" and the date.
Text ProposedTableName(const Text& list_path, std::string_view date);

}  // namespace morvellin

#endif  // MORVELLIN_UI_WORKFLOW_RESULTS_TABLE_H_
