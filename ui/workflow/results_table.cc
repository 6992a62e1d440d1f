#include "ui/workflow/results_table.h"

#include <string>
#include <string_view>

#include "lookup/charset.h"
#include "lookup/text.h"

namespace morvellin {

namespace {

// One field, quoted when it holds a comma, a quote or a line break, with
// each quote doubled. Buyers choose their nicknames, and a spreadsheet
// evaluates a cell that begins with = + - or @ as a formula, some also one
// that begins with a tab or a CR: such a field gets a leading apostrophe,
// which makes the cell plain text.
void AppendField(std::string_view field, std::string* out) {
  constexpr std::string_view kFormulaStarts = "=+-@\t\r";
  const bool guarded =
      !field.empty() && kFormulaStarts.find(field.front()) != std::string_view::npos;
  const bool quoted = field.find_first_of(",\"\r\n") != std::string_view::npos;
  if (quoted) out->push_back('"');
  if (guarded) out->push_back('\'');
  for (char c : field) {
    if (quoted && c == '"') out->push_back('"');
    out->push_back(c);
  }
  if (quoted) out->push_back('"');
}

void AppendRow(std::string_view nickname, std::string_view id, std::string_view result,
               std::string* out) {
  AppendField(nickname, out);
  out->push_back(',');
  AppendField(id, out);
  out->push_back(',');
  AppendField(result, out);
  out->append("\r\n");
}

}  // namespace

std::string ResultsCsv(const std::vector<ResultRow>& rows) {
  std::string out(kUtf8ByteOrderMark);
  AppendRow("旺旺号", "买家ID", "结果", &out);
  for (const ResultRow& row : rows) {
    AppendRow(GbkToUtf8(row.nickname), GbkToUtf8(row.id), WordsOf(row.status).word, &out);
  }
  return out;
}

Text ProposedTableName(const Text& list_path, std::string_view date) {
  // The last path piece, and its ".txt" in any case; a GBK character's
  // second byte is 0x40 or above, so never "/" or ".".
  Text name = list_path.substr(list_path.rfind('/') + 1);
  if (name.size() >= 4 && LowerAscii(std::string_view(name).substr(name.size() - 4)) == ".txt") {
    name.resize(name.size() - 4);
  }
  if (name.empty()) name = Utf8ToGbk("旺旺买家ID");
  name += "-";
  name += date;
  name += ".csv";
  return name;
}

}  // namespace morvellin
