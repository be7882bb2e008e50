#pragma once
// The one application object of a test executable, made before its first test and deleted after
// its last, on the offscreen platform unless the caller's environment names another (to watch the
// windows on a display). App is QApplication, QCoreApplication for tests without widgets, or
// one of the programs' own application classes; the user includes its header.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tarntest {

template <class App>
class OffscreenApplication : public ::testing::Environment {
public:
    // name: the program name the application sees as its argv[0]; started: runs once the
    // application exists (settings that need it, a program-wide state the tests share).
    explicit OffscreenApplication(std::string name = "tarn_tests", std::function<void()> started = {})
        : name_(std::move(name)), started_(std::move(started)) {}

    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        argv_[0] = name_.data();
        argv_[1] = nullptr;
        app_ = std::make_unique<App>(argc_, argv_);
        if (started_) started_();
    }
    void TearDown() override { app_.reset(); }

private:
    std::string name_;
    std::function<void()> started_;
    // The application keeps references to argc and argv for its whole life.
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<App> app_;
};

// Registers the application of a test executable with GoogleTest, which owns it.
template <class App>
::testing::Environment* AddOffscreenApplication(std::string name, std::function<void()> started = {})
{
    return ::testing::AddGlobalTestEnvironment(new OffscreenApplication<App>(std::move(name), std::move(started)));
}

}  // namespace tarntest
