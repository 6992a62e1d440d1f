// The results as a spreadsheet file: its exact bytes, fields that need
// quoting, every outcome's word, and the name proposed for it.
#include "ui/workflow/results_table.h"

#include <gtest/gtest.h>

#include "lookup/charset.h"

namespace morvellin {
namespace {

TEST(ResultsTableTest, WritesUtf8WithAMarkCrLfAndQuotedFields) {
  const std::vector<ResultRow> rows = {
      {Utf8ToGbk("甲"), LookupStatus::kFound, "2208876543"},
      {"a,b", LookupStatus::kNotFound, ""},
      {"say \"hi\"", LookupStatus::kFailed, ""},
      {"two\r\nlines", LookupStatus::kLogin, ""},
      {"lf\nonly", LookupStatus::kVerification, ""},
      {"", LookupStatus::kSkipped, ""},
  };
  EXPECT_EQ(ResultsCsv(rows),
            "\xEF\xBB\xBF"
            "旺旺号,买家ID,结果\r\n"
            "甲,2208876543,找到\r\n"
            "\"a,b\",,未找到\r\n"
            "\"say \"\"hi\"\"\",,查询失败\r\n"
            "\"two\r\nlines\",,需要登录\r\n"
            "\"lf\nonly\",,需要验证\r\n"
            ",,未查询\r\n");
  EXPECT_EQ(ResultsCsv({}), "\xEF\xBB\xBF旺旺号,买家ID,结果\r\n");
}

// A cell that a spreadsheet would evaluate as a formula is made plain text
// by a leading apostrophe, in every column, before quoting.
TEST(ResultsTableTest, FormulaStartsGetAnApostrophe) {
  const struct {
    std::string field;  // UTF-8 here, GBK to the function
    std::string cell;   // as the file holds it
  } cases[] = {
      {"=1+2", "'=1+2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"+8613800000000", "'+8613800000000"},
      {"-tb", "'-tb"},
      {"=甲", "'=甲"},
      {"\tx", "'\tx"},
      {"\r=x", "\"'\r=x\""},
      {"=a,b", "\"'=a,b\""},
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"a=b", "a=b"},
      {"'=x", "'=x"},
      {" =x", " =x"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string table =
        ResultsCsv({{Utf8ToGbk(c.field), LookupStatus::kNotFound, Utf8ToGbk(c.field)}});
    EXPECT_EQ(table, "\xEF\xBB\xBF旺旺号,买家ID,结果\r\n" + c.cell + "," + c.cell + ",未找到\r\n")
        << c.field;
  }
}

TEST(ResultsTableTest, ProposesTheListsNameAndTheDate) {
  const struct {
    std::string list_path;  // UTF-8 here, GBK to the function
    std::string proposed;
  } cases[] = {
      {"/home/u/客户.txt", "客户-20261213.csv"},
      {"/home/u/LIST.TXT", "LIST-20261213.csv"},
      {"/home/u/names", "names-20261213.csv"},
      {"/home/u/.txt", "旺旺买家ID-20261213.csv"},
      {"", "旺旺买家ID-20261213.csv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GbkToUtf8(ProposedTableName(Utf8ToGbk(c.list_path), "20261213")), c.proposed)
        << c.list_path;
  }
}

}  // namespace
}  // namespace morvellin
