// TObject's own class reference, object destruction and the class registry.
#include "platform/rtl/object.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/rtl/classgeneration.h"
#include "platform/rtl/handletable.h"
#include "platform/rtl/sysutils.h"

TClass TObject::StaticClass() {
  // Built on the first call and kept at one address, so class references can be compared as
  // pointers. The null parent ends the walk in InheritsFrom.
  static const TClassInfo info{"TObject", nullptr, orv_detail::FactoryFor<TObject>()};
  return &info;
}

TObject::~TObject() {
  // Objects that never got a handle skip the table.
  if (FHandle) THandleTable::Release(this);
}

bool TObject::ClassNameIs(const std::string& Name) const { return SameText(ClassName(), Name); }

void TObject::ThrowInvalidCast() { throw EInvalidCast("Invalid class typecast"); }

// The only public constructor needs a TClass, so this class gets no factory and cannot itself be
// built through Construct.
ORV_CLASS_IMPL(TPendingInstance, TObject)

TObject* TPendingInstance::Construct(TComponent* Owner) const {
  if (!FClass || !FClass->Factory)
    throw EAbstractError(std::string("Cannot create an instance of the abstract class ") +
                         (FClass ? FClass->Name : "nil"));
  return FClass->Factory(Owner);
}

namespace {
struct TClassRegistry {
  std::mutex Lock;
  std::map<std::string, TClass> Classes;  // key: upper-case name
  std::atomic<uint64_t> Generation{1};
};
TClassRegistry& ObjectClassRegistry() {
  // The map's order and its clash check both work on the upper-case name, so TFoo and TFOO compete
  // for one entry.
  static TClassRegistry* r = new TClassRegistry;  // kept alive for registrations in static destructors
  return *r;
}
}  // namespace

void RegisterClass(TClass AClass) {
  if (!AClass) return;
  TClassRegistry& r = ObjectClassRegistry();
  std::lock_guard<std::mutex> g(r.Lock);
  // emplace leaves an existing entry alone, so a clash keeps the first class registered and raises
  // below.
  auto [it, inserted] = r.Classes.emplace(UpperCase(AClass->Name), AClass);
  // Counts real changes only; registering the same class again leaves the generation as it was.
  if (inserted) r.Generation.fetch_add(1, std::memory_order_release);
  if (!inserted && it->second != AClass)
    throw EFilerError(std::string("A class named ") + AClass->Name + " already exists");
}

void RegisterClasses(std::initializer_list<TClass> Classes) {
  // Stops at the first clash; the classes before it stay registered.
  for (TClass c : Classes) RegisterClass(c);
}

void UnRegisterClass(TClass AClass) {
  if (!AClass) return;
  TClassRegistry& r = ObjectClassRegistry();
  std::lock_guard<std::mutex> g(r.Lock);
  auto it = r.Classes.find(UpperCase(AClass->Name));
  // The pointer is compared as well as the name, so a different class holding that name is not
  // removed.
  if (it != r.Classes.end() && it->second == AClass) {
    r.Classes.erase(it);
    r.Generation.fetch_add(1, std::memory_order_release);
  }
}

TClass GetClass(const std::string& ClassName) {
  TClassRegistry& r = ObjectClassRegistry();
  std::lock_guard<std::mutex> g(r.Lock);
  auto it = r.Classes.find(UpperCase(ClassName));
  return it == r.Classes.end() ? nullptr : it->second;
}

// Reads without the lock. A caller can keep the number beside a look-up result and look up again
// once it differs.
uint64_t ClassRegistryGeneration() { return ObjectClassRegistry().Generation.load(std::memory_order_acquire); }

TClass FindClass(const std::string& ClassName) {
  // GetClass has released the lock by the time the error is raised.
  TClass c = GetClass(ClassName);
  if (!c) throw EClassNotFound("Class " + ClassName + " not found");
  return c;
}
