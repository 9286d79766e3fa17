// Names for the objects the designer adds to a report.
//
// TrptComponent::MakeUniqueName lists every name of the report in a sorted list for the one
// object it names, which costs the report's size squared: a paste of many objects into a report
// of ten thousand took minutes. Here the names are counted once per insertion, and each base
// name keeps the number below which every name is taken.
#include "report/designer/rptnewnames.h"

#include <algorithm>
#include <string>

#include "platform/rtl/sysutils.h"
#include "report/core/rptclass.h"
#include "report/core/rptxmlserializer.h"

void TrptNewNames::Give(TrptComponent* Object) {
  if (!FCounted) {
    TrptComponent* source = Object->GetReport();
    if (!source) source = Object->Parent();
    if (!source) return;
    for (TrptComponent* c : source->GetAllObjects()) Take(c->Name());
    // And the names of the elements the report keeps unknown, which a save writes beside them.
    rptKeptElementNames(source, [this](const std::string& N) { Take(N); });
    FCounted = true;
  } else {
    // Placed after the names were counted: its names join the report's.
    Take(Object->Name());
    for (TrptComponent* c : Object->GetAllObjects()) Take(c->Name());
  }
  const std::string base = Object->BaseName();
  int& n = FFirstFree.emplace(LowerCase(base), 1).first->second;
  while (FTaken.count(LowerCase(base + IntToStr(n))) != 0) ++n;
  const std::string name = base + IntToStr(n);
  // The old name was taken while the new one was looked for; afterwards it is free again.
  const std::string old = Object->Name();
  Object->SetName(name);
  Free(old);
  Take(name);
}

void TrptNewNames::Take(const std::string& Name) { ++FTaken[LowerCase(Name)]; }

void TrptNewNames::Free(const std::string& Name) {
  const std::string lower = LowerCase(Name);
  auto held = FTaken.find(lower);
  if (held == FTaken.end() || --held->second > 0) return;
  FTaken.erase(held);
  // A number below a base's first free one is free again.
  for (auto& [base, first] : FFirstFree) {
    if (lower.size() <= base.size() || lower.compare(0, base.size(), base) != 0) continue;
    const std::string digits = lower.substr(base.size());
    if (digits.size() < 10 && digits[0] != '0' && digits.find_first_not_of("0123456789") == std::string::npos)
      first = std::min(first, std::stoi(digits));
  }
}
