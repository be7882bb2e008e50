// The one QApplication of the fleet's tests, on the offscreen platform.
#include "tests/support/TarnTestFolder.h"

#include <gtest/gtest.h>

namespace {
auto* const gQt = ::testing::AddGlobalTestEnvironment(new tarntest::QtEnvironment);
}  // namespace
