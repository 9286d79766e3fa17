// Functions of a shared library opened at first use (dlopen): one typed lookup for every loader,
// and one way to open a library with every function of its list.
#pragma once

#include <dlfcn.h>

#include <string>

// Sets Slot to the library's function (or constant) Name; false (and Slot null) when the library
// lacks it.
template <class F>
bool ResolveLibraryFunction(void* Lib, F* Slot, const char* Name) {
  *Slot = reinterpret_cast<F>(dlsym(Lib, Name));
  return *Slot != nullptr;
}

// Opens the shared library File and hands its handle to Resolve, which looks up what the caller
// needs; the handle, or null when the library is missing or Resolve says something was not
// found (the library is then closed again and nothing of it is kept). On failure Why, when
// given, receives the loader's reason ("libx.so.1: cannot open shared object file: ...") or,
// when Resolve failed, File and the first name it did not find (Missing, set by Resolve).
template <class R>
void* OpenLibraryWith(const char* File, R&& Resolve, std::string* Why = nullptr, const char** Missing = nullptr) {
  void* lib = dlopen(File, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    if (Why != nullptr) {
      const char* e = dlerror();
      *Why = e != nullptr ? e : std::string(File) + ": cannot be opened";
    }
    return nullptr;
  }
  if (!Resolve(lib)) {
    dlclose(lib);
    if (Why != nullptr)
      *Why = std::string(File) + ": no function " + (Missing != nullptr && *Missing != nullptr ? *Missing : "needed here");
    return nullptr;
  }
  return lib;
}

// Opens File and resolves into Api (a struct with a member of each name, typed as the function)
// every name of the X-list LIST; the handle, or null as OpenLibraryWith. Api is filled only in
// part when a name is missing: the caller keeps it only on success. ORV_OPEN_LIBRARY_SAYING
// also puts the reason of a failure into *Why (a std::string pointer, or null).
#define ORV_RESOLVE_ONE_LIBRARY_FUNCTION_(name) \
  all_ = all_ && (ResolveLibraryFunction(lib_, &api_.name, #name) || (missing_ = #name, false));
#define ORV_OPEN_LIBRARY_SAYING(File, LIST, Api, Why) \
  [&](std::string* why_) {                             \
    const char* missing_ = nullptr;                    \
    return OpenLibraryWith(                            \
        (File),                                        \
        [&](void* lib_) {                              \
          auto& api_ = (Api);                          \
          bool all_ = true;                            \
          LIST(ORV_RESOLVE_ONE_LIBRARY_FUNCTION_)      \
          return all_;                                 \
        },                                             \
        why_, &missing_);                              \
  }(Why)
#define ORV_OPEN_LIBRARY(File, LIST, Api) ORV_OPEN_LIBRARY_SAYING(File, LIST, Api, nullptr)
