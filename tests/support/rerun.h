// Running a case of this test program again in a child process, for tests that kill a process
// on purpose partway through its work (as kill -9 would): a process forked from the program's
// threads could find a lock held forever, so the child is this program started afresh, running
// the one case alone. The case sees Name in its environment and does the child's part; its
// temporary folder is one the test gives, so nothing of it stays behind.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Starts this program running the current test case alone, with Name=Value and TMPDIR=Temp in
// its environment (the rest of this process's kept), its output written to Output (nothing kept
// when empty) and, when Folder is given, in that folder. BeforeStart, when given, runs in the
// forked child just before the program starts again (what the child may not do, taken from it
// there). Answers the child's id, or -1 when it could not be started.
inline pid_t StartThisCaseAgain(const std::string& Name, const std::string& Value, const std::string& Temp,
                                const std::string& Output = "", const std::string& Folder = "",
                                void (*BeforeStart)() = nullptr) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::vector<std::string> env = {Name + "=" + Value, "TMPDIR=" + Temp};
  const std::string named = Name + "=";
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, named.c_str(), named.size()) != 0) env.push_back(*e);
  std::vector<char*> envp, argv = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = Output.empty() ? ::open("/dev/null", O_WRONLY)
                                   : ::open(Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    if (!Folder.empty() && ::chdir(Folder.c_str()) != 0) ::_exit(126);
    // A working folder removed under the test (by an earlier case of this program) would stop
    // the child before its case begins: it starts in its own temporary folder instead.
    char cwd[4096];
    if (Folder.empty() && ::getcwd(cwd, sizeof cwd) == nullptr && ::chdir(Temp.c_str()) != 0) ::_exit(126);
    if (BeforeStart) BeforeStart();
    ::execve(self.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  return child;
}

// From now on the write that would take a file of this process past Bytes kills the process on
// the spot, as kill -9 would (the child's part of a test that kills a write halfway).
inline void KillThisProcessPastFileSize(rlim_t Bytes) {
  std::signal(SIGXFSZ, [](int) { ::kill(::getpid(), SIGKILL); });
  rlimit small{Bytes, Bytes};
  ::setrlimit(RLIMIT_FSIZE, &small);
}
