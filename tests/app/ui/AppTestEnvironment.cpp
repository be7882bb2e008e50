// The one application object of the app tests: the programs' own, on the offscreen platform, so
// the run-loop tests see its error box.
#include "Common/app/ui/TarnApplication.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class TarnApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        app_ = new TarnApplication(argc, argv);
        QApplication::setApplicationName("TarnTest");
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    TarnApplication* app_ = nullptr;
};

auto* const gApplication = ::testing::AddGlobalTestEnvironment(new TarnApplicationEnvironment);

}  // namespace
