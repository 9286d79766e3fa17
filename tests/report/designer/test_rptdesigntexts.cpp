// The designer's text table: every entry reaches the text store, group lines add nothing.
#include <gtest/gtest.h>

#include <string>

#include "report/core/rptres.h"
#include "report/designer/rptdesigntexts.h"

// Walks the raw text table line by line, checking its form and totals, then installs it and looks
// up sample texts by key and by number. Lookups come after the install because they go through the
// store, not the table.
TEST(RptDesignTexts, TableHoldsEveryEntryAndTheStoreAnswersByKey) {
  const std::string& t = rptDesignerTextTable();
  int entries = 0, groups = 0;
  size_t pos = 0;
  while (pos < t.size()) {
    size_t end = t.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    std::string line = t.substr(pos, end - pos);
    pos = end + 2;
    if (line.empty()) continue;
    // Tested before the search for '=', since a group line would otherwise read as an entry with
    // an empty key.
    if (line.rfind("====", 0) == 0) {
      ++groups;
      continue;
    }
    // The first '=' ends the key, so a text may contain more of them.
    size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    EXPECT_GT(eq, 0u) << line;
    EXPECT_LT(eq + 1, line.size()) << line;
    ++entries;
  }
  // Exact totals: adding or removing a line in the table means changing them here.
  EXPECT_EQ(entries, 817);
  EXPECT_EQ(groups, 37);
  rptInstallDesignerTexts();
  // A second install must leave the answers unchanged.
  rptInstallDesignerTexts();
  struct Case {
    const char* Key;
    const char* Text;
  } cases[] = {
      {"dsCm", "Centimeters"}, {"cpName", "Name"}, {"2369", "Fit to Grid"},
      {"dsTextNotFound", "文本 '%s' 找不到"}, {"dsRepFilter", "Report (*.rp3)|*.rp3"},
      {"2600", "关于 ZozoDezidu"}, {"2403", "关于 ZozoDezidu..."}, {"2474", "连接..."},
      {"dtNoData", "没有数据库可以使用"}, {"dsClearScript", "清除所有的脚本，你要继续吗?"},
      {"3031", "恢复默认值"}, {"2909", "Dictionary (*.fd3)|*.fd3"},
  };
  for (const Case& c : cases) EXPECT_EQ(rptGet(c.Key), c.Text) << c.Key;
  EXPECT_EQ(rptTextById(2471), rptGet("dsRepFilter"));
  // A key the table lacks shows as itself; group lines are no keys.
  EXPECT_EQ(rptGet("dsNoSuchKey"), "dsNoSuchKey");
  EXPECT_EQ(rptTextById(2299), "2299");
  EXPECT_EQ(rptGet("======== TrptDesignerForm ========"), "======== TrptDesignerForm ========");
}
