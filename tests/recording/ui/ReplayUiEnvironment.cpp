// The application of the replay tests: the session's timer and the window need one.
#include "tests/support/OffscreenApplication.h"

#include <QApplication>

namespace {

auto* const gApplication = tarntest::AddOffscreenApplication<QApplication>("recording_ui_tests");

}  // namespace
