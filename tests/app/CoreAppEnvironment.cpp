// The one application object of the app tests without widgets: the termination handler's signal
// notifier needs an event loop's thread.
#include "tests/support/OffscreenApplication.h"

#include <QCoreApplication>

namespace {

auto* const gApplication = tarntest::AddOffscreenApplication<QCoreApplication>("app_tests");

}  // namespace
