// An exception that reaches the run loop from an event handler: the error box shows its text
// (captioned with the program's name), the log has it with code 255, and the loop goes on.
#include "Common/app/ui/TarnApplication.h"
#include "Common/net/UdpReceiver.h"
#include "VexLibs/ui/VexPrompts.h"
#include "tests/support/LogFolderTest.h"
#include "tests/support/LoopbackSender.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QTimer>

#include <functional>
#include <stdexcept>

namespace {

class ErrorBoxes : public VexDialogSeam {
public:
    struct Box {
        std::string caption;
        std::string text;
    };
    std::vector<Box> boxes;
    std::function<void()> whileOpen;  // runs while the box is "on the screen"

    std::string InputBox(const std::string&, const std::string&, const std::string& d) override { return d; }
    bool ColorDialog(QWidget*, uint32_t&) override { return false; }
    bool FileDialog(QWidget*, const FileDialogRequest&, std::string&) override { return false; }
    VexAnswer MessageBox(QWidget*, const std::string&, const std::string&, VexButtons) override {
        ADD_FAILURE() << "the run loop's fault belongs in the error box";
        return VexAnswer::Ok;
    }
    void ErrorBox(QWidget*, const std::string& caption, const std::string& text) override {
        boxes.push_back({caption, text});
        if (whileOpen) whileOpen();
    }
};

// An object whose event handler fails with whatever the test throws.
class FailingHandler : public QObject {
public:
    explicit FailingHandler(std::function<void()> fail) : fail_(std::move(fail)) {}
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            fail_();
            return true;
        }
        return QObject::event(event);
    }

private:
    std::function<void()> fail_;
};

class RunLoopTest : public LogFolderTest {
protected:
    void SetUp() override {
        LogFolderTest::SetUp();
        SetDialogSeam(&dialogs_);
    }
    void TearDown() override {
        SetDialogSeam(nullptr);
        LogFolderTest::TearDown();
    }
    // Pumps until the marker event, posted after everything the test queued, has been handled.
    bool LoopGoesOn() {
        bool reached = false;
        QTimer::singleShot(0, [&reached] { reached = true; });
        return tarntest::PumpUntil([&reached] { return reached; });
    }
    ErrorBoxes dialogs_;
};

TEST_F(RunLoopTest, ExceptionsFromHandlersAreShownLoggedAndTheLoopGoesOn) {
    ASSERT_NE(dynamic_cast<TarnApplication*>(QCoreApplication::instance()), nullptr);
    const size_t mark = Mark();
    QTimer::singleShot(0, [] { throw std::runtime_error("Slot 3 poll table out of range"); });
    FailingHandler handler([] { throw 42; });
    QCoreApplication::postEvent(&handler, new QEvent(QEvent::User));
    ASSERT_TRUE(LoopGoesOn());

    ASSERT_EQ(dialogs_.boxes.size(), 2u);
    EXPECT_EQ(dialogs_.boxes[0].caption, "TarnTest");
    EXPECT_EQ(dialogs_.boxes[0].text, "Slot 3 poll table out of range");
    EXPECT_EQ(dialogs_.boxes[1].text, TarnApplication::kUnknownExceptionText);
    EXPECT_TRUE(HasLine(mark, "Slot 3 poll table out of range", 255));
    EXPECT_TRUE(HasLine(mark, TarnApplication::kUnknownExceptionText, 255));
}

TEST_F(RunLoopTest, FaultsWhileTheBoxIsOpenAreLoggedWithoutPilingUpBoxes) {
    const size_t mark = Mark();
    int failures = 0;
    FailingHandler handler([&failures] {
        ++failures;
        throw std::runtime_error("datagram handler failed");
    });
    // While the first box is open its own event loop delivers three more failing events.
    dialogs_.whileOpen = [&] {
        for (int i = 0; i < 3; ++i) QCoreApplication::postEvent(&handler, new QEvent(QEvent::User));
        tarntest::PumpUntil([&failures] { return failures >= 4; });
    };
    QCoreApplication::postEvent(&handler, new QEvent(QEvent::User));
    ASSERT_TRUE(LoopGoesOn());

    EXPECT_EQ(failures, 4);
    EXPECT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(Lines(mark, "datagram handler failed").size(), 4u);

    // Once the box is closed, the next fault has its box again.
    dialogs_.whileOpen = nullptr;
    QCoreApplication::postEvent(&handler, new QEvent(QEvent::User));
    ASSERT_TRUE(LoopGoesOn());
    EXPECT_EQ(dialogs_.boxes.size(), 2u);
}

// A datagram handler that fails once: the receiver still hears the datagrams after it.
TEST_F(RunLoopTest, AReceiverWhoseHandlerFailedHearsTheNextDatagram) {
    int calls = 0;
    UdpReceiver receiver(
        [&calls](const uint8_t*, int, const std::array<uint8_t, 4>&, uint16_t) {
            if (++calls == 1) throw std::runtime_error("status record handler failed");
        },
        nullptr);
    const uint16_t port = tarntest::FreeUdpPort();
    ASSERT_TRUE(receiver.Bind(port));
    const tarntest::LoopbackSender sender;
    const auto send = [&] {
        const uint8_t byte = 1;
        return sender.SendRaw(&byte, 1, port);
    };
    ASSERT_TRUE(send());
    EXPECT_TRUE(tarntest::PumpUntil([&] { return calls == 1 && !dialogs_.boxes.empty(); }));
    ASSERT_TRUE(send());
    EXPECT_TRUE(tarntest::PumpUntil([&] { return calls == 2; }, 2000)) << "the receiver went deaf";
}

}  // namespace
