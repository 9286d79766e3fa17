// The print staging's connection and the print window's texts.
#include "app/printstaging.h"

#include <string>

std::string StagingConnectionString(const std::string& File) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=" + File;
}

std::string PageStatusText(int Page, int PageCount) {
  return std::to_string(Page) + "page  Total" + std::to_string(PageCount) + "pages";
}
