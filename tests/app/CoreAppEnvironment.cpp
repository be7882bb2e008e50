// The one application object of the app tests without widgets: the termination handler's signal
// notifier needs an event loop's thread.
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

class CoreApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QCoreApplication(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QCoreApplication* app_ = nullptr;
};

auto* const gApplication = ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

}  // namespace
