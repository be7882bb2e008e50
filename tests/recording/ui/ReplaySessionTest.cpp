// The replay session: the status records of two hosts' recordings handed on merged by time, each
// with its sender and its bytes as recorded, at its due time for 1x and 60x on a timer that is
// never shorter than its minimum; the real event loop's timer drives it; pause, seek, play again
// at the end; the time told a few times a second, through a gap too; a choice of files of which
// none plays keeps the replay open before.
#include "Common/recording/ReplaySession.h"
#include "tests/recording/ui/ReplayTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

using namespace replaytest;

class ReplaySessionTest : public ReplayTest {};

std::string SenderOf(const RecordedDatagram& d) { return ReplayAddressText(d.datagram.source.address); }

TEST_F(ReplaySessionTest, HandsOnBothHostsRecordsAsRecordedInTimeOrderAtTheirDueTimes) {
    MakeRecordings(3);
    EXPECT_EQ(SenderOf(status_.front()), "127.0.0.2");
    for (const int speed : {1, 60}) {
        SCOPED_TRACE(std::to_string(speed) + "x");
        handed_.clear();
        intervalsMs_.clear();
        auto session = Session();
        std::vector<std::string> problems;
        ASSERT_TRUE(session->Open(BothHosts(), problems));
        EXPECT_TRUE(problems.empty());
        EXPECT_EQ(session->Paths(), BothHosts());
        EXPECT_EQ(session->StartUs(), kAfternoonUs);
        EXPECT_EQ(session->TimerIntervalMs(), -1) << "paused after opening";
        session->SetSpeed(speed);
        const int64_t startSteady = steadyUs_;
        session->Play();
        RunTimer(*session, 4'000'000 / speed + 300'000);
        EXPECT_TRUE(session->Finished());
        EXPECT_EQ(session->TimerIntervalMs(), -1) << "no timer once finished";

        ASSERT_EQ(handed_.size(), status_.size());
        for (std::size_t i = 0; i < handed_.size(); ++i) {
            SCOPED_TRACE("record " + std::to_string(i));
            EXPECT_EQ(handed_[i].sender, SenderOf(status_[i]));
            EXPECT_EQ(handed_[i].bytes, status_[i].datagram.payload);
            EXPECT_EQ(handed_[i].utcUs, status_[i].utcUs);
            const int64_t due = startSteady + (status_[i].utcUs - kAfternoonUs) / speed;
            EXPECT_GE(handed_[i].steadyUs, due);
            EXPECT_LT(handed_[i].steadyUs, due + (kReplayMinTimerMs + 1) * 1000);
        }
        for (const int ms : intervalsMs_) {
            EXPECT_GE(ms, kReplayMinTimerMs);
            EXPECT_LE(ms, kReplayTimeNoticeUs / 1000);
        }
    }
}

TEST_F(ReplaySessionTest, TheEventLoopsTimerDrivesTheReplay) {
    MakeRecordings(3);
    // A steady clock 100 times as fast as the real one: 3 s of recording in some 30 ms.
    QElapsedTimer real;
    real.start();
    ReplaySession session(
        kStatusPort,
        [this](const std::string& sender, const std::vector<uint8_t>& bytes, int64_t utcUs) {
            handed_.push_back({0, sender, bytes, utcUs});
        },
        [&real] { return real.nsecsElapsed() / 10; });
    std::vector<std::string> problems;
    ASSERT_TRUE(session.Open(BothHosts(), problems));
    session.Play();
    QElapsedTimer deadline;
    deadline.start();
    while (!session.Finished() && deadline.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ASSERT_TRUE(session.Finished());
    ASSERT_EQ(handed_.size(), status_.size());
    for (std::size_t i = 0; i < handed_.size(); ++i) EXPECT_EQ(handed_[i].bytes, status_[i].datagram.payload) << i;
    EXPECT_EQ(session.TimerIntervalMs(), -1);
}

TEST_F(ReplaySessionTest, PauseStopsHandingOnAndASeekGoesOnFromTheFirstRecordAtOrAfterTheTime) {
    MakeRecordings(4);
    auto session = Session();
    std::vector<std::string> problems;
    ASSERT_TRUE(session->Open(BothHosts(), problems));
    session->Play();
    RunTimer(*session, 1'000'000);
    ASSERT_EQ(handed_.back().utcUs, kAfternoonUs + 1'000'000);

    session->Pause();
    EXPECT_FALSE(session->Playing());
    EXPECT_EQ(session->TimerIntervalMs(), -1);
    const std::size_t count = handed_.size();
    const int64_t pausedAt = session->NowUs();
    steadyUs_ += 2'000'000;
    session->Pump();  // a timer event that was already queued
    EXPECT_EQ(handed_.size(), count);
    EXPECT_EQ(session->NowUs(), pausedAt);

    struct Case {
        int64_t seekUs;   // from the first record
        int64_t firstUs;  // the first record handed on after it
        const char* sender;
    };
    const Case cases[] = {
        {300'000, 375'000, "127.0.0.3"},  // between two records
        {500'000, 500'000, "127.0.0.2"},  // on a record
        {-9'000'000, 0, "127.0.0.2"},     // before the start: from the start
        {2'625'000, 2'625'000, "127.0.0.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seekUs);
        session->Pause();
        session->Seek(kAfternoonUs + c.seekUs);
        const std::size_t before = handed_.size();
        RunTimer(*session, 1'000'000);
        EXPECT_EQ(handed_.size(), before) << "a seek while paused hands nothing on";
        session->Play();
        RunTimer(*session, 130'000);
        ASSERT_GT(handed_.size(), before);
        EXPECT_EQ(handed_[before].utcUs, kAfternoonUs + c.firstUs);
        EXPECT_EQ(handed_[before].sender, c.sender);
    }

    // A receiver that pauses stops the rest of what was due.
    session->Pause();
    session->Seek(kAfternoonUs);
    std::size_t before = handed_.size();
    onHanded_ = [&] {
        if (handed_.size() == before + 2) session->Pause();
    };
    session->Play();
    steadyUs_ += 1'000'000;
    session->Pump();
    EXPECT_EQ(handed_.size(), before + 2);
    EXPECT_EQ(session->TimerIntervalMs(), -1);
    onHanded_ = nullptr;

    // Played to its end, the replay plays again from the start.
    session->Play();
    RunTimer(*session, 5'000'000);
    ASSERT_TRUE(session->Finished());
    EXPECT_EQ(handed_.back().utcUs, status_.back().utcUs);
    before = handed_.size();
    session->Play();
    EXPECT_TRUE(session->Playing());
    RunTimer(*session, kReplayMinTimerMs * 1000);
    ASSERT_EQ(handed_.size(), before + 1);
    EXPECT_EQ(handed_.back().utcUs, kAfternoonUs);
}

TEST_F(ReplaySessionTest, TellsItsTimeAFewTimesASecondAlsoThroughAGap) {
    // Two records, 20 s apart.
    const std::vector<RecordedDatagram> records = {
        Datagram(kAfternoonUs, kHostA, kStatusTo, Payload(560, 1)),
        Datagram(kAfternoonUs + 20'000'000, kHostA, kStatusTo, Payload(560, 2)),
    };
    auto session = Session();
    std::vector<std::string> problems;
    ASSERT_TRUE(session->Open(RecordInFolder(dir_ + "/gap", records), problems));
    struct Notice {
        int64_t steadyUs;
        int64_t utcUs;
    };
    std::vector<Notice> notices;
    int stateChanges = 0;
    QObject::connect(session.get(), &ReplaySession::TimeChanged, [&](qint64 utcUs) {
        notices.push_back({steadyUs_, utcUs});
    });
    QObject::connect(session.get(), &ReplaySession::StateChanged, [&] { ++stateChanges; });

    session->SetSpeed(2);
    session->Play();
    ASSERT_EQ(notices.size(), 2u);  // one for each action
    const int64_t startSteady = steadyUs_;
    RunTimer(*session, 10'100'000);
    ASSERT_TRUE(session->Finished());
    EXPECT_EQ(stateChanges, 3);  // speed, play, finished
    EXPECT_EQ(handed_.size(), 2u);

    // Every 250 ms of the steady clock while it plays (a millisecond later at most), the time
    // moving on at 2x; the last one is the end.
    ASSERT_GE(notices.size(), 2u + 39);
    for (std::size_t i = 2; i < notices.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(notices[i].steadyUs - notices[i - 1].steadyUs, kReplayTimeNoticeUs);
        EXPECT_LE(notices[i].steadyUs - notices[i - 1].steadyUs, kReplayTimeNoticeUs + 1000);
        EXPECT_EQ(notices[i].utcUs, kAfternoonUs + (notices[i].steadyUs - startSteady) * 2);
    }
    EXPECT_EQ(notices.back().utcUs, session->EndUs());
    EXPECT_EQ(session->EndUs(), kAfternoonUs + 20'000'000);
}

TEST_F(ReplaySessionTest, FilesOfWhichNonePlaysLeaveTheReplayAsItWas) {
    MakeRecordings(1);
    auto session = Session();
    std::vector<std::string> problems;
    ASSERT_TRUE(session->Open(pathsA_, problems));
    session->SetSpeed(5);

    problems.clear();
    EXPECT_FALSE(session->Open({dir_ + "/missing.pcapng"}, problems));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("missing.pcapng"), std::string::npos) << problems[0];
    EXPECT_EQ(session->Paths(), pathsA_);

    session->Play();
    RunTimer(*session, 1'000'000);
    EXPECT_TRUE(session->Finished());
    EXPECT_EQ(handed_.size(), 4u);

    // Files that do play replace it, at the speed chosen.
    problems.clear();
    ASSERT_TRUE(session->Open({dir_ + "/missing.pcapng", pathsB_.front()}, problems));
    EXPECT_EQ(problems.size(), 1u);
    EXPECT_EQ(session->Paths(), pathsB_);
    EXPECT_EQ(session->Speed(), 5);
    EXPECT_FALSE(session->Playing());
    EXPECT_EQ(session->NowUs(), kAfternoonUs + 125'000);
}

}  // namespace
