// Linked into every test program: tells tests where the source and build trees are, through the
// environment variables ORVANTA_SOURCE_DIR and ORVANTA_BINARY_DIR, and the Python interpreter the
// build's checks run through ORVANTA_PYTHON (tests/support/tools.h), unless the caller set them.
// Tests never open real windows, whatever the environment says: the display is headless, unless
// a test runs a case of its own program as a child process on another display and says so
// through ORVANTA_TEST_CHILD_DISPLAY (the child's display library then chooses its own driver,
// such as SDL's display-less "dummy"). Replaced files are not flushed to the disk.
#include <cstdlib>

namespace {
struct TestEnvironment {
  TestEnvironment() {
    setenv("ORVANTA_SOURCE_DIR", ORVANTA_SOURCE_DIR_VALUE, 0);
    setenv("ORVANTA_BINARY_DIR", ORVANTA_BINARY_DIR_VALUE, 0);
    setenv("ORVANTA_PYTHON", ORVANTA_PYTHON_VALUE, 0);
    const char* child = std::getenv("ORVANTA_TEST_CHILD_DISPLAY");
    setenv("ORVANTA_DISPLAY", child ? child : "headless", 1);
    // Replaced files are not flushed to the disk (platform/rtl/filereplace.h): the settings
    // stores of the windows under test replace a file for each value, and no test can see a
    // flush. The replacement's own suite turns them on again.
    setenv("ORVANTA_FILE_FLUSH", "0", 0);
  }
} environment;
}  // namespace
