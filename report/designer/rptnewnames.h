// Names for the objects the designer adds to a report (see rptnewnames.cpp).
#pragma once

#include <string>
#include <unordered_map>

class TrptComponent;

// Gives objects the designer places in a report, one after another, the names
// TrptComponent::MakeUniqueName would give them: the class's base name and the smallest number no
// other object of the report has ("Memo12"). The report's names are counted once, at the first
// object, and kept up to date as the objects are named.
class TrptNewNames {
public:
  // Names Object, just placed in its report (with the objects below it); an object given after
  // the first was placed after the object before it was named. KeepFreeName: Object keeps the
  // name it has when no other object of the report holds it (a cut object pasted back). The
  // elements Object and the objects below it keep of an unknown kind keep their names too
  // unless another holds them (a copy pasted beside its original): such a one is named as a new
  // object would be, after its class ("TrptHologramView" gives "Hologram1"), since a save writes
  // it beside the report's objects.
  void Give(TrptComponent* Object, bool KeepFreeName = false);

private:
  // The name Base followed by the smallest number no object holds.
  std::string Next(const std::string& Base);
  int Held(const std::string& Name) const;
  void Take(const std::string& Name);
  void Free(const std::string& Name);
  bool FCounted = false;
  std::unordered_map<std::string, int> FTaken;      // lower-case name -> objects holding it
  std::unordered_map<std::string, int> FFirstFree;  // lower-case base name -> every number below is taken
};

// One object placed alone.
inline void rptGiveNewName(TrptComponent* Object) { TrptNewNames().Give(Object); }
