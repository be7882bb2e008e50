// The one application object of the app tests: the programs' own, on the offscreen platform, so
// the run-loop tests see its error box.
#include "Common/app/ui/TarnApplication.h"

#include "tests/support/OffscreenApplication.h"

namespace {

auto* const gApplication = tarntest::AddOffscreenApplication<TarnApplication>(
    "app_tests", [] { QApplication::setApplicationName("TarnTest"); });

}  // namespace
