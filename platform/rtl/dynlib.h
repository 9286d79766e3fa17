// Functions of a shared library opened at first use (dlopen): one typed lookup for every loader,
// and one way to open a library with every function of its list.
#pragma once

#include <dlfcn.h>

// Sets Slot to the library's function (or constant) Name; false (and Slot null) when the library
// lacks it.
template <class F>
bool ResolveLibraryFunction(void* Lib, F* Slot, const char* Name) {
  *Slot = reinterpret_cast<F>(dlsym(Lib, Name));
  return *Slot != nullptr;
}

// Opens the shared library File and hands its handle to Resolve, which looks up what the caller
// needs; the handle, or null when the library is missing or Resolve says something was not
// found (the library is then closed again and nothing of it is kept).
template <class R>
void* OpenLibraryWith(const char* File, R&& Resolve) {
  void* lib = dlopen(File, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return nullptr;
  if (!Resolve(lib)) {
    dlclose(lib);
    return nullptr;
  }
  return lib;
}

// Opens File and resolves into Api (a struct with a member of each name, typed as the function)
// every name of the X-list LIST; the handle, or null as OpenLibraryWith. Api is filled only in
// part when a name is missing: the caller keeps it only on success.
#define ORV_RESOLVE_ONE_LIBRARY_FUNCTION_(name) all_ = all_ && ResolveLibraryFunction(lib_, &api_.name, #name);
#define ORV_OPEN_LIBRARY(File, LIST, Api)        \
  OpenLibraryWith((File), [&](void* lib_) {      \
    auto& api_ = (Api);                          \
    bool all_ = true;                            \
    LIST(ORV_RESOLVE_ONE_LIBRARY_FUNCTION_)      \
    return all_;                                 \
  })
