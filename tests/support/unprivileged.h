// Running a case as an ordinary user would, where the tests run privileged (as root in CI): a
// privileged process reads and writes files whatever their mode, so a photo made unreadable with
// chmod 000 stays readable to it. The case is run again in a child program started without the
// capabilities that pass over file permissions (taken from the bounding and inheritable sets
// before it starts, so none of its threads has them); the parent waits for it and takes its
// outcome. An ordinary user's run needs none of that and runs the case itself.
//
//   TEST_F(Fixture, Case) {
//     if (!RunsWithoutPassingOverPermissions()) return;  // the parent: the child ran the case
//     ... chmod 000 is honoured here ...
//   }
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/rerun.h"
#include "tests/support/tempfolder.h"

// Whether this process reads a file of mode 000 (a privileged one does).
inline bool PassesOverFilePermissions() {
  TTestFolder folder("orv_perm_");
  const std::string probe = folder / "probe";
  const int made = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0000);
  if (made < 0) return false;
  ::close(made);
  const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

namespace unprivileged_detail {

inline constexpr const char* kVariable = "ORVANTA_TEST_WITHOUT_DAC";

// In the forked child, before the program starts again: the capabilities that pass over file
// permissions leave the bounding set (so the new program's privileged user does not get them
// back) and the inheritable set, and no ambient ones are kept.
inline void DropPermissionOverride() {
  ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
  ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  const unsigned mask = ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  data[0].inheritable &= mask;
  data[0].effective &= mask;
  data[0].permitted &= mask;
  ::syscall(SYS_capset, &header, data);
}

}  // namespace unprivileged_detail

// True where the case's body is to run: this process when it cannot pass over file permissions
// (an ordinary user, or the child started here); false in a privileged process, which has run the
// case in such a child and failed when the child failed.
inline bool RunsWithoutPassingOverPermissions() {
  using namespace unprivileged_detail;
  if (std::getenv(kVariable)) {
    if (PassesOverFilePermissions()) {
      ADD_FAILURE() << "the child still reads files of mode 000";
      return false;
    }
    return true;
  }
  if (!PassesOverFilePermissions()) return true;
  TTestFolder temp("orv_nodac_");
  const std::string output = temp / "output.txt";
  const pid_t child = StartThisCaseAgain(kVariable, "1", temp.Path(), output, "", DropPermissionOverride);
  EXPECT_GT(child, 0);
  if (child <= 0) return false;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::ifstream in(output);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the case without permission override:\n" << said;
  return false;
}
