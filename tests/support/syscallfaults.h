// Failures of chosen system calls, injected into a test program: the program that links
// tests/support/syscallfaults.cpp has its own stat, fchmod, fsync and unlink, which come before
// the C library's (the libraries are linked in statically, so their calls reach these), fail
// as armed and pass every other call on. A call on a handle is matched by the file the handle
// is open on (its path as the kernel gives it).
#pragma once

#include <functional>
#include <string>

enum class TFaultedCall { Stat, Fchmod, Fsync, Unlink };

// From now on, the calls of that kind whose path Matches answers true for fail with Error (at
// most Times of them; -1: every one) until DisarmSyscallFaults.
void ArmSyscallFault(TFaultedCall Call, int Error, std::function<bool(const std::string& Path)> Matches,
                     int Times = -1);
void DisarmSyscallFaults();
// The calls failed since the last arming.
int SyscallFaultsMet();

// Disarms the faults when it ends, also when a case fails on the way.
struct TSyscallFaultsArmed {
  TSyscallFaultsArmed() = default;
  TSyscallFaultsArmed(const TSyscallFaultsArmed&) = delete;
  TSyscallFaultsArmed& operator=(const TSyscallFaultsArmed&) = delete;
  ~TSyscallFaultsArmed() { DisarmSyscallFaults(); }
};
