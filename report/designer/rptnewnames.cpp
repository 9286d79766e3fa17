// Names for the objects the designer adds to a report.
//
// TrptComponent::MakeUniqueName lists every name of the report in a sorted list for the one
// object it names, which costs the report's size squared: a paste of many objects into a report
// of ten thousand took minutes. Here the names are counted once per insertion, and each base
// name keeps the number below which every name is taken.
#include "report/designer/rptnewnames.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "report/core/rptclass.h"
#include "report/core/rptxml.h"
#include "report/core/rptxmlserializer.h"

void TrptNewNames::Give(TrptComponent* Object, bool KeepFreeName) {
  // The elements kept unknown under Object, each with the name it holds.
  std::vector<TrptXMLItem*> kept;
  std::vector<TrptComponent*> objects{Object};
  while (!objects.empty()) {
    TrptComponent* o = objects.back();
    objects.pop_back();
    objects.insert(objects.end(), o->Objects.begin(), o->Objects.end());
    if (!o->Unknown) continue;
    std::vector<TrptXMLItem*> pending;
    for (const auto& e : o->Unknown->Elements) pending.push_back(e.Item.get());
    while (!pending.empty()) {
      TrptXMLItem* it = pending.back();
      pending.pop_back();
      if (!it->Prop("Name").empty()) kept.push_back(it);
      for (int i = 0; i < it->GetCount(); ++i) pending.push_back(it->GetItems(i));
    }
  }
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
    for (TrptXMLItem* it : kept) Take(it->Prop("Name"));
  }
  const std::string own = Object->Name();
  if (!(KeepFreeName && !own.empty() && Held(own) == 1)) {
    const std::string name = Next(Object->BaseName());
    // The old name was taken while the new one was looked for; afterwards it is free again.
    Object->SetName(name);
    Free(own);
    Take(name);
  }
  for (TrptXMLItem* it : kept) {
    const std::string held = it->Prop("Name");
    if (Held(held) <= 1) continue;
    std::string base = it->ElementName;
    if (base.rfind("Trpt", 0) == 0) base.erase(0, 4);
    if (base.size() > 4 && base.compare(base.size() - 4, 4, "View") == 0) base.erase(base.size() - 4);
    if (base.empty()) base = "Object";
    const std::string name = Next(base);
    it->SetProp("Name", name);
    Free(held);
    Take(name);
  }
}

std::string TrptNewNames::Next(const std::string& Base) {
  int& n = FFirstFree.emplace(LowerCase(Base), 1).first->second;
  while (FTaken.count(LowerCase(Base + IntToStr(n))) != 0) ++n;
  return Base + IntToStr(n);
}

int TrptNewNames::Held(const std::string& Name) const {
  const auto it = FTaken.find(LowerCase(Name));
  return it == FTaken.end() ? 0 : it->second;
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
