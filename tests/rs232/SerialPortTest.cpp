// The COM port and its I/O thread on a recording device: open results, handler codes, the write
// and read rules, failures on the thread; and the terminal device on pseudo-terminals: line
// settings at any baud rate, exclusive use, missing and forbidden devices, a peer that hangs up.
#include "Common/rs232/TtySerialDevice.h"
#include "tests/rs232/Rs232TestSupport.h"
#include "tools/cardsim/PtyCardServer.h"

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

// The recorder and the log are fixture members, so they outlive a port local to a test body, whose
// thread may report into events until it is stopped.
class SerialPort : public Rs232Test {
protected:
    std::shared_ptr<recorderstate> device = std::make_shared<recorderstate>();
    handlerlog events;

    // Installs the handler before opening, so the thread's first report is not missed. The port is
    // returned even when the open fails; the outcome is left in result, which the next call
    // overwrites. The fixed arguments give 8 data bits and no parity, and baud index 19 takes its
    // rate from userBaud.
    std::unique_ptr<serialcomclass> OpenOn(int portIndex = 0, int baudIndex = 19, int userBaud = 57600)
    {
        auto port = std::make_unique<serialcomclass>();
        port->SetEventHandler(&handlerlog::Handler, &events);
        result = port->OpenPort(portIndex, baudIndex, 0, 0, 3, 0, userBaud);
        return port;
    }
    int result = -1;
};

TEST_F(SerialPort, OpenResultOfEachFailingStep)
{
    // Each row scripts the errno of the steps and names the expected result. In the fifth row
    // ReadLine fails with ENOTTY and SetNonBlocking with EINVAL, and kNotNonBlocking is expected:
    // the later failure replaces the earlier one. A refused line fails the open at baud index 13,
    // but at index 17 the same EINVAL still gives kOpenOk.
    const struct {
        const char* name;
        int openError, readLineError, nonBlockingError, applyLineError;
        int baudIndex;
        int expected;
    } cases[] = {
        {"device missing", ENOENT, 0, 0, 0, 13, serialcomclass::kOpenFailed},
        {"not a serial line", 0, ENOTTY, 0, 0, 13, serialcomclass::kLineUnreadable},
        {"cannot go non-blocking", 0, 0, EINVAL, 0, 13, serialcomclass::kNotNonBlocking},
        {"line refused at 57600", 0, 0, 0, EINVAL, 13, serialcomclass::kLineRefused},
        {"the last failing step counts", 0, ENOTTY, EINVAL, 0, 13, serialcomclass::kNotNonBlocking},
        {"line refused at 230400 is ignored", 0, 0, 0, EINVAL, 17, serialcomclass::kOpenOk},
        {"everything works", 0, 0, 0, 0, 13, serialcomclass::kOpenOk},
    };
    for (const auto& c : cases) {
        // A fresh recorder and log for each row, since the checks on portIndices, closes and the
        // codes would otherwise see the rows before.
        auto state = std::make_shared<recorderstate>();
        state->openError = c.openError;
        state->readLineError = c.readLineError;
        state->nonBlockingError = c.nonBlockingError;
        state->applyLineError = c.applyLineError;
        scopedfactory factory(state);
        handlerlog log;
        // Declared after the log, so it is destroyed first and its thread cannot report into a log
        // that has gone.
        serialcomclass port;
        port.SetEventHandler(&handlerlog::Handler, &log);
        EXPECT_EQ(port.OpenPort(2, c.baudIndex, 0, 0, 3, 0, 0), c.expected) << c.name;
        const bool running = c.expected == serialcomclass::kOpenOk;
        EXPECT_EQ(port.ThreadActive(), running) << c.name;
        if (running) {
            EXPECT_TRUE(log.WaitFor(serialcomclass::kThreadStarted)) << c.name;
            port.StopPort();
        }
        // In the rows that run, the start report was awaited above, so the log cannot be empty by
        // accident of timing.
        EXPECT_EQ(log.Codes().empty(), !running) << c.name << ": no thread, no report";
        std::lock_guard<std::mutex> lock(state->mutex);
        // A device whose Open failed was not opened, so a close is demanded only where Open
        // worked.
        if (c.openError == 0) {
            EXPECT_GE(state->closes, 1) << c.name << ": the device is closed again";
        }
        // One entry means the factory was asked once, and the 2 shows that the port index reaches
        // it unchanged.
        EXPECT_EQ(state->portIndices, std::vector<int>{2}) << c.name;
    }
}

TEST_F(SerialPort, PortIndexOutsideTheTableIsRefusedWithoutTouchingADevice)
{
    scopedfactory factory(device);
    // -1 and 32 lie just outside the valid indices 0 to 31; 1000 is far beyond them.
    for (int index : {-1, 32, 1000}) {
        serialcomclass port;
        EXPECT_EQ(port.OpenPort(index, 13, 0, 0, 3, 0, 0), serialcomclass::kOpenFailed) << index;
        EXPECT_FALSE(port.ThreadActive());
    }
    // The recording device notes its index when it is constructed, so an empty list shows the
    // refusal came before the factory was called.
    EXPECT_TRUE(device->portIndices.empty());
}

TEST_F(SerialPort, LineRatesOfTheTableAndTheUserBaud)
{
    scopedfactory factory(device);
    // Index 19 hands userBaud through, as 57600 and 31250 show. Indices 9 and 14 have fixed rates
    // of 28750 and 58500, whatever the 0 in userBaud.
    const struct {
        int baudIndex;
        int userBaud;
        uint32_t rate;
    } cases[] = {{19, 57600, 57600}, {9, 0, 28750}, {14, 0, 58500}, {19, 31250, 31250}};
    for (const auto& c : cases) {
        auto port = OpenOn(0, c.baudIndex, c.userBaud);
        EXPECT_EQ(result, 0);
        port->StopPort();
    }
    // All four opens share one recorder, so its lines are in the order of the cases. An assertion,
    // because the loop below indexes four entries.
    ASSERT_EQ(device->lines.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(device->lines[i].baud, cases[i].rate);
    EXPECT_EQ(device->lines[0], (serialline{57600, 0, 8, 0, 0}));
}

TEST_F(SerialPort, HandlerCodesOfALifetime)
{
    scopedfactory factory(device);
    auto port = OpenOn();
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(events.WaitFor(serialcomclass::kThreadStarted));
    EXPECT_TRUE(port->ThreadActive());
    device->Inject({0xE0, 0x5A, 0x07});
    // handlerlog calls ReadDone after each report, which lets the next byte through; three bytes
    // therefore arrive as three reports.
    ASSERT_TRUE(events.WaitFor(serialcomclass::kBytesRead, 3)) << "read size 1: one report per byte";
    EXPECT_EQ(events.Bytes(), (Bytes{0xE0, 0x5A, 0x07}));
    const uint8_t request[] = {0xE0, 0x0A};
    port->QueueWrite(request, 2);
    ASSERT_TRUE(events.WaitFor(serialcomclass::kWriteDone));
    EXPECT_EQ(device->Written(), (Bytes{0xE0, 0x0A}));
    // Checked without a wait: the port has to clear the pending write before it reports
    // kWriteDone.
    EXPECT_FALSE(port->WritePending());
    port->StopPort();
    EXPECT_FALSE(port->ThreadActive());
    // Taken after StopPort has waited for the thread, so the end report is in and must be the
    // last.
    const std::vector<int> codes = events.Codes();
    EXPECT_EQ(codes.front(), serialcomclass::kThreadStarted);
    EXPECT_EQ(codes.back(), serialcomclass::kThreadEnded);
    EXPECT_GE(device->closes, 1);
}

TEST_F(SerialPort, ReadSizeCollectsThatManyBytesAndStopsAt256)
{
    scopedfactory factory(device);
    auto port = OpenOn();
    // A size that is too large is cut rather than refused: 1000 becomes 256.
    port->SetReadSize(1000);
    EXPECT_EQ(port->Settings().ReadSize, 256);
    port->SetReadSize(4);
    ASSERT_TRUE(events.WaitFor(serialcomclass::kThreadStarted));
    device->Inject({1, 2, 3});
    // An empty queue shows that the port has taken all three bytes. The silence checked next then
    // comes from an incomplete read, not from a thread that has yet to run.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(device->mutex);
        return device->incoming.empty();
    }));
    // A wait that is meant to fail lasts its full time, hence the short 50 ms.
    EXPECT_FALSE(events.WaitFor(serialcomclass::kBytesRead, 1, 50)) << "three of four bytes complete no read";
    // The 4 completes the read of four; the 5 begins the next one and stays unreported, so the log
    // ends at 4.
    device->Inject({4, 5});
    ASSERT_TRUE(events.WaitFor(serialcomclass::kBytesRead));
    EXPECT_EQ(events.Bytes(), (Bytes{1, 2, 3, 4}));
    port->StopPort();
}

TEST_F(SerialPort, OnlyOneReadPerReadDone)
{
    scopedfactory factory(device);
    // Set before the port exists, because the handler looks at it on the I/O thread. With it off,
    // the read stays unacknowledged until the test calls ReadDone itself.
    events.callReadDone = false;
    auto port = OpenOn();
    ASSERT_TRUE(events.WaitFor(serialcomclass::kThreadStarted));
    device->Inject({1, 2});
    ASSERT_TRUE(events.WaitFor(serialcomclass::kBytesRead));
    EXPECT_FALSE(events.WaitFor(serialcomclass::kBytesRead, 2, 50)) << "no read without ReadDone";
    // The second byte was injected long before; this call alone brings its report, so holding back
    // ReadDone delays bytes but does not lose them.
    port->ReadDone();
    EXPECT_TRUE(events.WaitFor(serialcomclass::kBytesRead, 2));
    EXPECT_EQ(events.Bytes(), (Bytes{1, 2}));
    port->StopPort();
}

TEST_F(SerialPort, QueueWriteDropsWhatItCannotTake)
{
    scopedfactory factory(device);
    serialcomclass closed;
    const uint8_t one = 0x42;
    closed.QueueWrite(&one, 1);  // no thread

    auto port = OpenOn();
    ASSERT_TRUE(events.WaitFor(serialcomclass::kThreadStarted));
    // 257 is one byte more than a write may hold; 256 is accepted further down. Neither this call
    // nor the null one may leave a write pending, or the 0x01 below would be dropped as well.
    std::vector<uint8_t> big(257, 0x11);
    port->QueueWrite(big.data(), 257);
    port->QueueWrite(nullptr, 1);
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        // A held device takes 0 bytes at each call, so the first write stays pending for as long
        // as the test needs. The flag is changed under the mutex because the I/O thread reads it.
        device->holdWrites = true;
    }
    const uint8_t first = 0x01, second = 0x02;
    port->QueueWrite(&first, 1);
    ASSERT_TRUE(WaitUntil([&] { return port->WritePending(); }));
    // A second write is dropped, not queued: 0x02 does not appear in the expected bytes.
    port->QueueWrite(&second, 1);  // the first is still pending
    device->ReleaseWrites();
    ASSERT_TRUE(events.WaitFor(serialcomclass::kWriteDone));
    big.resize(256);
    port->QueueWrite(big.data(), 256);
    // The count of 2 includes the report for 0x01, as WaitFor counts from the start of the log.
    ASSERT_TRUE(events.WaitFor(serialcomclass::kWriteDone, 2));
    port->StopPort();
    // What the device took is the proof: 0x01 and then 256 times 0x11, 257 bytes in all. A write
    // that should have been dropped would show up among them.
    std::vector<uint8_t> expected{0x01};
    expected.insert(expected.end(), big.begin(), big.end());
    EXPECT_EQ(device->Written(), expected);
}

TEST_F(SerialPort, FailuresOnTheThreadAreLoggedAndEndIt)
{
    // Each expected line joins the name of the failing step with the C library's text for the
    // errno, whose number is checked separately.
    const struct {
        const char* name;
        bool hangUp;
        int writeError;
        const char* line;
        int code;
    } cases[] = {
        {"the line went away", true, 0, "SIG_READER  Input/output error", EIO},
        {"a write fails", false, EBADF, "SIG_DATA_TO_TX  Bad file descriptor", EBADF},
    };
    for (const auto& c : cases) {
        auto state = std::make_shared<recorderstate>();
        scopedfactory factory(state);
        handlerlog log;
        serialcomclass port;
        port.SetEventHandler(&handlerlog::Handler, &log);
        ASSERT_EQ(port.OpenPort(0, 13, 0, 0, 3, 0, 0), 0);
        ASSERT_TRUE(log.WaitFor(serialcomclass::kThreadStarted));
        // Taken before the fault is set off, so the search for its line starts ahead of it.
        const size_t mark = Mark();
        if (c.hangUp) {
            state->HangUp();
        } else {
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                // Nothing happens until the port next calls Write, which is why a byte is queued
                // afterwards.
                state->writeError = c.writeError;
            }
            const uint8_t b = 0xE0;
            port.QueueWrite(&b, 1);
        }
        ASSERT_TRUE(log.WaitFor(serialcomclass::kThreadEnded)) << c.name;
        // No wait here: the port must already count as inactive when it reports kThreadEnded.
        EXPECT_FALSE(port.ThreadActive()) << c.name;
        EXPECT_TRUE(HasLine(mark, c.line, c.code)) << c.name;
        // Stopping a port whose thread has ended by itself has to be harmless, since an owner
        // stops its port without knowing that.
        port.StopPort();
    }
}

TEST_F(SerialPort, NothingIsLeftPendingWhenTheThreadEnds)
{
    // A write the device has not taken yet when the thread ends; the owner's next byte must not
    // wait for its completion, which will never come.
    const struct {
        const char* name;
        bool hangUp;
    } cases[] = {{"the line went away", true}, {"the port was stopped", false}};
    for (const auto& c : cases) {
        auto state = std::make_shared<recorderstate>();
        scopedfactory factory(state);
        handlerlog log;
        serialcomclass port;
        port.SetEventHandler(&handlerlog::Handler, &log);
        ASSERT_EQ(port.OpenPort(0, 13, 0, 0, 3, 0, 0), 0);
        ASSERT_TRUE(log.WaitFor(serialcomclass::kThreadStarted));
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            // Each write now takes 0 bytes, so the one queued below cannot complete before the
            // thread ends.
            state->holdWrites = true;
        }
        const uint8_t b = 0xE0;
        port.QueueWrite(&b, 1);
        // Checked at once, so QueueWrite must mark the write as pending before it returns, not
        // when the thread picks it up.
        ASSERT_TRUE(port.WritePending()) << c.name;
        if (c.hangUp) {
            // The hold stays in force, so it is the failing read that ends the thread, with the
            // write still outstanding.
            state->HangUp();
            ASSERT_TRUE(log.WaitFor(serialcomclass::kThreadEnded)) << c.name;
        } else {
            port.StopPort();
        }
        EXPECT_FALSE(port.WritePending()) << c.name;
        EXPECT_FALSE(port.ReadPending()) << c.name;
        port.StopPort();
    }
}

// Descriptors open in this process.
int OpenDescriptors()
{
    // Listing the folder takes a descriptor of its own, which is counted too. Each call has the
    // same extra one, so two counts can be compared.
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// An owner whose handler can be held inside its first read report, as a busy owner would be;
// it may also stop the port from inside that call.
struct heldowner {
    // The handler holds this lock except while it waits, which is when WaitInside and Release can
    // get in.
    std::mutex mutex;
    std::condition_variable changed;
    bool stopFromHandler = false;
    // Stays set once the handler has been held, so later read reports return at once.
    bool inside = false;
    bool release = false;
    std::vector<int> codes;

    static void Handler(void* owner, serialcomclass* port, int code)
    {
        auto* self = static_cast<heldowner*>(owner);
        std::unique_lock<std::mutex> lock(self->mutex);
        self->codes.push_back(code);
        if (code != serialcomclass::kBytesRead || self->inside) return;
        // Runs with the owner's lock held, and that lock is not recursive: the port must not call
        // this handler again from inside StopPort. As inside is set afterwards, a test that
        // returns from WaitInside knows that this call is over.
        if (self->stopFromHandler) port->StopPort();
        self->inside = true;
        self->changed.notify_all();
        // Ten seconds is well beyond the 2000 ms StopPort waits, so the thread is still held when
        // StopPort gives up. The bound keeps a failed test from hanging for good.
        self->changed.wait_for(lock, std::chrono::seconds(10), [self] { return self->release; });
    }
    bool WaitInside()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(2), [this] { return inside; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    }
    std::vector<int> Codes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return codes;
    }
};

TEST_F(SerialPort, StopPortLetsGoOfAThreadHeldInItsHandler)
{
    scopedfactory factory(device);
    heldowner owner;
    // The recorder's eventfd is already open and part of this count, so any difference later comes
    // from what the port opened.
    const int before = OpenDescriptors();
    auto port = std::make_unique<serialcomclass>();
    port->SetEventHandler(&heldowner::Handler, &owner);
    ASSERT_EQ(port->OpenPort(0, 13, 0, 0, 3, 0, 0), 0);
    device->Inject({0x42});
    ASSERT_TRUE(owner.WaitInside());
    const size_t mark = Mark();
    port->StopPort();  // neither the thread's end nor the handler lock comes within the bounds
    EXPECT_TRUE(HasLine(mark, "SIG_POWER_DOWN  the port thread did not end within 2000 ms", 2));
    // The thread is still inside the handler here, so it must not touch the port object once it
    // gets out.
    port.reset();  // the owner goes too, as a channel does right after
    owner.Release();
    // The thread ends once the handler returns; the last thing it does is give up its wake-up.
    EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors() == before; })) << "the thread's wake-up stays open";
    // The exact list matters: a kThreadEnded at the end would mean that the released thread still
    // called its old owner.
    EXPECT_EQ(owner.Codes(), (std::vector<int>{serialcomclass::kThreadStarted, serialcomclass::kBytesRead}))
        << "a thread that was let go reports to nobody";
}

TEST_F(SerialPort, AThreadStoppedFromItsOwnHandlerClosesItsWakeUpWhenItEnds)
{
    scopedfactory factory(device);
    heldowner owner;
    // Set before the port opens, as the handler reads it on the port's thread.
    owner.stopFromHandler = true;
    const int before = OpenDescriptors();
    auto port = std::make_unique<serialcomclass>();
    port->SetEventHandler(&heldowner::Handler, &owner);
    ASSERT_EQ(port->OpenPort(0, 13, 0, 0, 3, 0, 0), 0);
    device->Inject({0x42});
    ASSERT_TRUE(owner.WaitInside());
    // The destructor has to return while the thread is still held, because the release comes only
    // after it.
    port.reset();  // destroyed while its thread is still on its way out
    owner.Release();
    EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors() == before; })) << "the thread's wake-up stays open";
    EXPECT_EQ(owner.Codes(), (std::vector<int>{serialcomclass::kThreadStarted, serialcomclass::kBytesRead}))
        << "nothing is reported to a port that has gone";
}

TEST_F(SerialPort, DestroyingARunningPortStopsItsThread)
{
    scopedfactory factory(device);
    {
        auto port = OpenOn();
        ASSERT_TRUE(events.WaitFor(serialcomclass::kThreadStarted));
    }
    // A timeout of 0 just looks at the log. The end report must already be there, so the
    // destructor has to wait for the thread, not merely ask it to stop.
    EXPECT_TRUE(events.WaitFor(serialcomclass::kThreadEnded, 1, 0));
}

// ---------------------------------------------------------------------------------------------
// Terminal devices on pseudo-terminals.

class TerminalPort : public Rs232Test {
protected:
    void SetUp() override
    {
        Rs232Test::SetUp();
        std::string error;
        // The card is reached through a link in the test's own folder, given to port index 0.
        // Index 4 gets a path that nothing creates, for the missing device.
        link = dir_ + "/ttyCARD1";
        ASSERT_EQ(server.AddCard(link, DemoCardProfile(0), error), 0) << error;
        PlatformConfig config = ThePlatformConfig();
        config.ComDevice[0] = link;
        config.ComDevice[4] = dir_ + "/ttyMISSING";
        SetPlatformConfig(config);
    }
    void TearDown() override
    {
        server.Stop();
        Rs232Test::TearDown();
    }
    ptycardserver server;
    std::string link;
    handlerlog events;
};

TEST_F(TerminalPort, AnyBaudRateReachesTheLine)
{
    // 28750, 58500 and 31250 have no constant of their own among the standard terminal speeds, so
    // they show that a rate gets through as a plain number.
    for (const auto& [baudIndex, user, rate] :
         std::vector<std::tuple<int, int, uint32_t>>{{19, 57600, 57600}, {9, 0, 28750}, {14, 0, 58500}, {19, 31250, 31250}}) {
        serialcomclass port;
        ASSERT_EQ(port.OpenPort(0, baudIndex, 0, 0, 3, 0, user), 0) << rate;
        // Line settings belong to the terminal, not to a descriptor, so a second one reads back
        // what the port has set. O_NOCTTY keeps the terminal from becoming this process's
        // controlling terminal.
        const int fd = ::open(link.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        serialline line;
        int error = 0;
        ASSERT_TRUE(ReadTerminalLine(fd, line, error)) << error;
        ::close(fd);
        EXPECT_EQ(line, (serialline{rate, 0, 8, 0, 0}));
        // The next row opens the same device, which would be refused with EBUSY while this port
        // holds it.
        port.StopPort();
    }
}

TEST_F(TerminalPort, DeviceFaultsGiveOpenResultEightWithTheirErrno)
{
    serialcomclass first;
    ASSERT_EQ(first.OpenPort(0, 19, 0, 0, 3, 0, 57600), 0);
    serialcomclass second;
    // A device in use and a missing one give the same open result; OpenErrorCode is what tells
    // EBUSY from ENOENT. The failed port also keeps its path, so a message can name the device.
    EXPECT_EQ(second.OpenPort(0, 19, 0, 0, 3, 0, 57600), serialcomclass::kOpenFailed);
    EXPECT_EQ(second.OpenErrorCode(), EBUSY);
    EXPECT_EQ(second.DevicePath(), link);
    first.StopPort();

    serialcomclass missing;
    EXPECT_EQ(missing.OpenPort(4, 19, 0, 0, 3, 0, 57600), serialcomclass::kOpenFailed);
    EXPECT_EQ(missing.OpenErrorCode(), ENOENT);
}

TEST_F(TerminalPort, AForbiddenDeviceIsRefusedWithPermissionDenied)
{
    const std::string target = server.SlavePath(0);
    // Keeps the old mode so that it can be put back once the open has been tried.
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0), 0);
    int error = 0;
    if (::geteuid() != 0) {
        ttyserialdevice device(link);
        EXPECT_FALSE(device.Open(error));
    } else {
        // Root opens anything: try as the unprivileged user "nobody" in a child process.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first, because after setuid the process may no longer change it. 200
            // marks a failed switch; the child's other exit codes are the errno of the open, or 0
            // if it worked. _exit leaves without running the parent's cleanup a second time.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(200);
            ttyserialdevice device(link);
            int code = 0;
            ::_exit(device.Open(code) ? 0 : code);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 200) << "could not become an unprivileged user";
        // An open that wrongly succeeded gives 0 here and fails the EACCES check below.
        error = WEXITSTATUS(status);
    }
    ::chmod(target.c_str(), before.st_mode & 07777);
    EXPECT_EQ(error, EACCES);
    const std::string text = DeviceFaultText(link, EACCES);
    // Searching backwards from position 0 can match only at the very start, so 0 means that the
    // text begins with these words.
    EXPECT_EQ(text.rfind(link + ": Permission denied - give the user the group ", 0), 0u) << text;
    EXPECT_NE(text.find("tty"), std::string::npos) << "the group owning a pseudo-terminal: " << text;
}

TEST_F(TerminalPort, APeerThatHangsUpEndsTheThreadWithTheReaderLine)
{
    // The other terminal tests do without a running server; this one needs it for the hang-up.
    server.Start();
    serialcomclass port;
    port.SetEventHandler(&handlerlog::Handler, &events);
    ASSERT_EQ(port.OpenPort(0, 19, 0, 0, 3, 0, 57600), 0);
    ASSERT_TRUE(events.WaitFor(serialcomclass::kThreadStarted));
    const size_t mark = Mark();
    server.HangUp(0);
    ASSERT_TRUE(events.WaitFor(serialcomclass::kThreadEnded));
    // On Linux, reading a pseudo-terminal whose other end has gone fails with EIO, the same error
    // the recording device gives after its HangUp.
    EXPECT_TRUE(HasLine(mark, "SIG_READER  Input/output error", EIO));
    EXPECT_FALSE(port.ThreadActive());
    port.StopPort();
}

}  // namespace
