// The one QApplication of the remote's tests, on the offscreen platform.
#include "tests/support/TarnTestFolder.h"

namespace {
auto* const gQt = ::testing::AddGlobalTestEnvironment(new tarntest::QtEnvironment);
}  // namespace
