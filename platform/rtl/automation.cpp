// Automation objects: TAutoDispatch's member table and dispatch, the programmatic-id registry,
// CreateOleObject and the late-bound call helper.
#include "platform/rtl/automation.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <utility>

// Identifiers private to this runtime (no external component ever sees them); they only have to
// differ from one another.
const TGUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const TGUID IID_IUnknown = {0x4F52560A, 0x0001, 0x0000, {0x4F, 0x52, 0x56, 0x41, 0, 0, 0, 1}};
const TGUID IID_IDispatch = {0x4F52560A, 0x0002, 0x0000, {0x4F, 0x52, 0x56, 0x41, 0, 0, 0, 2}};

// ---------------------------------------------------------------------------------------------
// TAutoDispatch

HRESULT TAutoDispatch::QueryInterface(REFIID IID, void** Obj) {
  if (!Obj) return E_POINTER;
  // One pointer answers both identifiers, because IDispatch derives from IUnknown by single
  // inheritance. The reference is added before returning, so the caller owns it and must call
  // Release.
  if (IID == IID_IUnknown || IID == IID_IDispatch) {
    *Obj = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *Obj = nullptr;
  return E_NOINTERFACE;
}

uint32_t TAutoDispatch::AddRef() { return FRefCount.fetch_add(1) + 1; }

uint32_t TAutoDispatch::Release() {
  // The decision and the return value both use the local N, since FRefCount no longer exists after
  // the delete. Of several threads releasing at once, just one sees 0.
  uint32_t N = FRefCount.fetch_sub(1) - 1;
  if (N == 0) delete this;
  return N;
}

DISPID TAutoDispatch::AddMethod(const std::string& Name, TAutoMethod Method, int ArgCount,
                                int MinArgs) {
  TMember M;
  M.Name = Name;
  M.Method = std::move(Method);
  M.ArgCount = ArgCount;
  // A negative MinArgs means that all arguments are required. With ArgCount 3, MinArgs 1 accepts
  // one to three arguments, while the default accepts exactly three. With ArgCount -1 and the
  // default, both limits stay -1 and Invoke checks neither.
  M.MinArgs = MinArgs < 0 ? ArgCount : MinArgs;
  FMembers.push_back(std::move(M));
  // Taken after the push_back, so the first member gets 1 and DISPID_VALUE (0) is never handed
  // out. Registering a name again redirects the name to the new entry; the old entry stays in
  // place, so ids already given out keep their meaning.
  DISPID Id = DISPID(FMembers.size());
  FNames[UpperCase(Name)] = Id;
  return Id;
}

DISPID TAutoDispatch::AddProperty(const std::string& Name, TAutoGetter Getter,
                                  TAutoSetter Setter) {
  // Method stays empty here, which is how Invoke tells a property from a method.
  TMember M;
  M.Name = Name;
  M.Getter = std::move(Getter);
  M.Setter = std::move(Setter);
  FMembers.push_back(std::move(M));
  DISPID Id = DISPID(FMembers.size());
  FNames[UpperCase(Name)] = Id;
  return Id;
}

HRESULT TAutoDispatch::GetIDsOfNames(REFIID, const std::string* Names, uint32_t NameCount, LCID,
                                     DISPID* DispIds) {
  if (!Names || !DispIds || NameCount == 0) return E_INVALIDARG;
  // Fill every slot first, so each early return below leaves DISPID_UNKNOWN in them rather than
  // whatever the caller had there.
  for (uint32_t I = 0; I < NameCount; ++I) DispIds[I] = DISPID_UNKNOWN;
  auto It = FNames.find(UpperCase(Names[0]));
  if (It == FNames.end()) return DISP_E_UNKNOWNNAME;
  // Stored even when further names make the result DISP_E_UNKNOWNNAME, so the caller still learns
  // the member's id.
  DispIds[0] = It->second;
  // Parameter names are not supported.
  return NameCount > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT TAutoDispatch::Invoke(DISPID DispId, REFIID, LCID, uint16_t Flags, DISPPARAMS* Params,
                              Variant* Result, EXCEPINFO* ExcepInfo, uint32_t* ArgErr) {
  // Also turns away DISPID_VALUE and the negative special ids, which keeps the index DispId - 1
  // inside FMembers.
  if (DispId < 1 || DispId > DISPID(FMembers.size())) return DISP_E_MEMBERNOTFOUND;
  const TMember& M = FMembers[size_t(DispId - 1)];
  DISPPARAMS NoParams;
  if (!Params) Params = &NoParams;
  if (Params->cArgs > 0 && !Params->rgvarg) return E_INVALIDARG;

  bool Put = (Flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  // Named arguments: only the assigned value of a property write.
  if (Put) {
    // A write carries at least the assigned value. Without this check, cArgs - 1 below would wrap
    // around to a huge count.
    if (Params->cArgs == 0) return DISP_E_BADPARAMCOUNT;
    if (Params->cNamedArgs != 1 || !Params->rgdispidNamedArgs ||
        Params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_NONAMEDARGS;
  } else if (Params->cNamedArgs != 0) {
    return DISP_E_NONAMEDARGS;
  }

  // Arguments back into script order: rgvarg[0] is the last one.
  TAutoArgs Args;
  // A method called with (a, b, c) arrives as rgvarg {c, b, a} and is read at indexes 2, 1, 0. A
  // write of v at index i arrives as {v, i}: Positional is 1, Args becomes {i}, and rgvarg[0] goes
  // to the setter separately.
  uint32_t Positional = Put ? Params->cArgs - 1 : Params->cArgs;
  Args.reserve(Positional);
  for (uint32_t I = 0; I < Positional; ++I) Args.push_back(Params->rgvarg[Params->cArgs - 1 - I]);

  try {
    Variant Value;
    if (Put) {
      if (!M.Setter) return DISP_E_MEMBERNOTFOUND;
      M.Setter(Args, Params->rgvarg[0]);
    } else if (M.Method) {
      if (!(Flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      // A negative limit is not checked. Args is not padded, so a method with optional arguments
      // sees the number the caller passed and must look at Args.size() before indexing.
      if ((M.ArgCount >= 0 && int(Args.size()) > M.ArgCount) ||
          (M.MinArgs >= 0 && int(Args.size()) < M.MinArgs)) {
        if (ArgErr) *ArgErr = 0;
        return DISP_E_BADPARAMCOUNT;
      }
      Value = M.Method(Args);
    } else {
      // Index arguments are handed over without a count check, so a getter has to check them
      // itself.
      if (!(Flags & DISPATCH_PROPERTYGET) || !M.Getter) return DISP_E_MEMBERNOTFOUND;
      Value = M.Getter(Args);
    }
    if (Result) *Result = std::move(Value);
    return S_OK;
  } catch (const Exception& E) {
    if (ExcepInfo) {
      *ExcepInfo = EXCEPINFO();
      ExcepInfo->bstrSource = E.ClassName();
      ExcepInfo->bstrDescription = E.Message();
      ExcepInfo->scode = DISP_E_EXCEPTION;
    }
    return DISP_E_EXCEPTION;
  } catch (const std::exception& E) {
    if (ExcepInfo) {
      *ExcepInfo = EXCEPINFO();
      // bstrSource stays empty on this path; the class name is filled in just for Exception.
      ExcepInfo->bstrDescription = E.what();
      ExcepInfo->scode = DISP_E_EXCEPTION;
    }
    return DISP_E_EXCEPTION;
  }
}

// ---------------------------------------------------------------------------------------------
// Programmatic ids.

namespace {
struct TOleRegistry {
  std::mutex Lock;
  std::map<std::string, TOleObjectFactory> Factories;  // upper-case id -> factory
};
// The function-local static is built on first use, so factories can be registered from static
// initialisers in other source files whatever order those run in.
TOleRegistry& Registry() {
  static TOleRegistry R;
  return R;
}
}  // namespace

void RegisterOleObject(const std::string& ProgID, TOleObjectFactory Factory) {
  TOleRegistry& R = Registry();
  std::lock_guard<std::mutex> G(R.Lock);
  R.Factories[UpperCase(ProgID)] = std::move(Factory);
}

void UnRegisterOleObject(const std::string& ProgID) {
  TOleRegistry& R = Registry();
  std::lock_guard<std::mutex> G(R.Lock);
  R.Factories.erase(UpperCase(ProgID));
}

bool IsOleObjectRegistered(const std::string& ProgID) {
  TOleRegistry& R = Registry();
  std::lock_guard<std::mutex> G(R.Lock);
  return R.Factories.count(UpperCase(ProgID)) != 0;
}

Variant CreateOleObject(const std::string& ClassName) {
  TOleObjectFactory Factory;
  {
    TOleRegistry& R = Registry();
    std::lock_guard<std::mutex> G(R.Lock);
    auto It = R.Factories.find(UpperCase(ClassName));
    // Copied, not referenced: once the lock is released, another thread may replace or erase the
    // map entry.
    if (It != R.Factories.end()) Factory = It->second;
  }
  // Factory is empty when the id is absent, and also when an empty function was registered under
  // it.
  if (!Factory) throw EOleSysError("Invalid class string");
  IDispatch* Obj = Factory();  // called outside the lock: a factory may create other objects
  if (!Obj) throw EOleSysError("Class not registered");
  return Variant(Obj);
}

HRESULT OleCheck(HRESULT Result) {
  if (Failed(Result)) throw EOleSysError("OLE error " + IntToHex(uint32_t(Result), 8));
  return Result;
}

Variant DispInvoke(const Variant& Obj, const std::string& Name, uint16_t Flags,
                   const std::vector<Variant>& Args) {
  IDispatch* Disp = Obj.AsDispatch();
  if (!Disp) throw EOleError("Variant does not reference an automation object");
  DISPID Id = DISPID_UNKNOWN;
  if (Failed(Disp->GetIDsOfNames(GUID_NULL, &Name, 1, 0, &Id)))
    throw EOleError("Method '" + Name + "' not supported by automation object");

  // For a property write Args ends with the assigned value, so reversing puts it at rgvarg[0],
  // where Invoke expects it: {i, v} becomes {v, i}.
  std::vector<Variant> Rev(Args.rbegin(), Args.rend());
  DISPID PutId = DISPID_PROPERTYPUT;
  DISPPARAMS P;
  P.rgvarg = Rev.data();
  P.cArgs = uint32_t(Rev.size());
  bool Put = (Flags & DISPATCH_PROPERTYPUT) != 0;
  if (Put) {
    P.rgdispidNamedArgs = &PutId;
    P.cNamedArgs = 1;
  } else if (Flags & DISPATCH_METHOD) {
    // Lets a call by name reach either kind of member: TAutoDispatch::Invoke runs a method if the
    // member has one and otherwise falls through to the getter, which demands this flag.
    Flags |= DISPATCH_PROPERTYGET;
  }
  Variant Result;
  EXCEPINFO Info;
  HRESULT Hr = Disp->Invoke(Id, GUID_NULL, 0, Flags, &P, Put ? nullptr : &Result, &Info, nullptr);
  if (Hr == DISP_E_EXCEPTION)
    throw EOleException(Info.bstrDescription.empty() ? "OLE error " + IntToHex(uint32_t(Hr), 8)
                                                     : Info.bstrDescription);
  // Must come before OleCheck, which would raise EOleSysError instead. Writing a read-only
  // property ends here too, because its missing setter gives DISP_E_MEMBERNOTFOUND.
  if (Hr == DISP_E_MEMBERNOTFOUND || Hr == DISP_E_UNKNOWNNAME)
    throw EOleError("Method '" + Name + "' not supported by automation object");
  OleCheck(Hr);
  return Result;
}

// ---- GUIDs ----

HRESULT CreateGUID(TGUID& Guid) {
  uint8_t B[16];
  size_t Got = 0;
  while (Got < sizeof(B)) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from Got until all 16 are there.
    ssize_t N = getrandom(B + Got, sizeof(B) - Got, 0);
    if (N < 0) {
      if (errno == EINTR) continue;
      return E_FAIL;
    }
    Got += static_cast<size_t>(N);
  }
  // Bytes are combined most significant first, as in StringToGUID, so the text form shows them in
  // the order of B on any host.
  Guid.D1 = uint32_t(B[0]) << 24 | uint32_t(B[1]) << 16 | uint32_t(B[2]) << 8 | B[3];
  Guid.D2 = static_cast<uint16_t>(B[4] << 8 | B[5]);
  // Version 4 (random) in the high nibble of D3, the RFC 4122 variant in the top bits of D4[0].
  Guid.D3 = static_cast<uint16_t>(((B[6] & 0x0F) | 0x40) << 8 | B[7]);
  for (int I = 0; I < 8; ++I) Guid.D4[I] = B[8 + I];
  // Keeps the low six bits and sets the top two to binary 10: 0xFF becomes 0xBF. The fourth text
  // group therefore starts with 8, 9, A or B.
  Guid.D4[0] = static_cast<uint8_t>((Guid.D4[0] & 0x3F) | 0x80);
  return S_OK;
}

HRESULT CoCreateGuid(TGUID* Guid) {
  if (!Guid) return E_POINTER;
  return CreateGUID(*Guid);
}

std::string GUIDToString(const TGUID& G) {
  // The text takes 38 characters plus the terminating zero.
  char Buf[40];
  std::snprintf(Buf, sizeof(Buf), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", G.D1,
                G.D2, G.D3, G.D4[0], G.D4[1], G.D4[2], G.D4[3], G.D4[4], G.D4[5], G.D4[6],
                G.D4[7]);
  return Buf;
}

TGUID StringToGUID(const std::string& S) {
  // Layout of the 38 characters: braces, 32 hex digits, hyphens at 9, 14, 19 and 24.
  auto Bad = [&S]() { return EConvertError("'" + S + "' is not a valid GUID value"); };
  if (S.size() != 38 || S[0] != '{' || S[37] != '}' || S[9] != '-' || S[14] != '-' ||
      S[19] != '-' || S[24] != '-')
    throw Bad();
  uint8_t Bytes[16];
  int N = 0;
  for (size_t I = 1; I < 37; ++I) {
    // Each pass that is not a hyphen consumes two digits, one step here and one in the loop
    // header. All groups have an even length (8, 4, 4, 4, 12), so a pair never straddles a hyphen
    // and the 32 digits fill Bytes exactly.
    if (I == 9 || I == 14 || I == 19 || I == 24) continue;
    auto Hex = [](char C) {
      if (C >= '0' && C <= '9') return C - '0';
      if (C >= 'a' && C <= 'f') return C - 'a' + 10;
      if (C >= 'A' && C <= 'F') return C - 'A' + 10;
      return -1;
    };
    int Hi = Hex(S[I]), Lo = Hex(S[I + 1]);
    if (Hi < 0 || Lo < 0) throw Bad();
    Bytes[N++] = static_cast<uint8_t>(Hi * 16 + Lo);
    ++I;
  }
  TGUID G;
  G.D1 = uint32_t(Bytes[0]) << 24 | uint32_t(Bytes[1]) << 16 | uint32_t(Bytes[2]) << 8 | Bytes[3];
  G.D2 = static_cast<uint16_t>(Bytes[4] << 8 | Bytes[5]);
  G.D3 = static_cast<uint16_t>(Bytes[6] << 8 | Bytes[7]);
  for (int I = 0; I < 8; ++I) G.D4[I] = Bytes[8 + I];
  return G;
}

bool IsEqualGUID(const TGUID& A, const TGUID& B) { return A == B; }

// ---- TInterfacedObject ----

ORV_CLASS_IMPL(TInterfacedObject, TObject)

HRESULT TInterfacedObject::QueryInterface(REFIID IID, void** Obj) {
  if (!Obj) return E_POINTER;
  *Obj = nullptr;
  if (IID == IID_IUnknown) {
    *Obj = static_cast<IUnknown*>(this);
  } else if (!GetInterface(IID, Obj) || !*Obj) {
    *Obj = nullptr;
    // A GetInterface that returns true but leaves Obj null also counts as unsupported, so S_OK
    // always comes with a usable pointer.
    return E_NOINTERFACE;
  }
  // The single place where the reference is counted, for IUnknown and for whatever GetInterface
  // supplied; an override that counted as well would keep the object from ever being deleted.
  AddRef();
  return S_OK;
}

uint32_t TInterfacedObject::AddRef() { return ++FRefCount; }

uint32_t TInterfacedObject::Release() {
  uint32_t Left = --FRefCount;
  if (Left == 0) delete this;
  return Left;
}
