// The health of a host's link against a hand-driven clock: staleness and its end, the counts of
// received and lost records by sequence number (wrap, restart, late and doubled records, jumps
// no host could make), rate and loss over the last minute; the texts the windows show; the
// journal's host.stale and host.live; the host's own cards that stop answering.
#include "Common/health/CardAnswers.h"
#include "Common/health/LinkHealth.h"
#include "Common/health/LinkJournal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

TEST(LinkStaleness, StaleAfterFourMissedRecordsAndLiveAtTheFirstRecord) {
    LinkHealth link;
    struct Step {
        int64_t ms;
        int64_t record;  // sequence number, or -1: the run loop only looks
        LinkState state;
        std::optional<LinkChange> change;
    };
    const auto change = [](LinkState from, LinkState to, int64_t silent) { return LinkChange{from, to, silent}; };
    const Step steps[] = {
        {0, -1, LinkState::NeverHeard, std::nullopt},
        {60000, -1, LinkState::NeverHeard, std::nullopt},  // a host never heard is not stale
        {60000, 1, LinkState::Live, change(LinkState::NeverHeard, LinkState::Live, -1)},
        {60250, 2, LinkState::Live, std::nullopt},
        {61250, -1, LinkState::Live, std::nullopt},  // 1000 ms: the fourth record may still come
        {61251, -1, LinkState::Stale, change(LinkState::Live, LinkState::Stale, 1001)},
        {65000, -1, LinkState::Stale, std::nullopt},  // said once
        {72250, 3, LinkState::Live, change(LinkState::Stale, LinkState::Live, 12000)},
        {72500, -1, LinkState::Live, std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.ms);
        const std::optional<LinkChange> got =
            step.record >= 0 ? link.RecordReceived(static_cast<uint32_t>(step.record), step.ms) : link.Check(step.ms);
        EXPECT_EQ(link.State(), step.state);
        ASSERT_EQ(got.has_value(), step.change.has_value());
        if (got) {
            EXPECT_EQ(got->from, step.change->from);
            EXPECT_EQ(got->to, step.change->to);
            EXPECT_EQ(got->silentMs, step.change->silentMs);
        }
    }
    EXPECT_EQ(link.AgeMs(73000), 750);
    EXPECT_EQ(LinkHealth().AgeMs(73000), -1);
}

TEST(LinkSequence, LostRecordsCountOnlyWhatTheHostCouldHaveSent) {
    struct Record {
        uint32_t sequence;
        int64_t ms;
    };
    const struct {
        const char* name;
        std::vector<Record> records;
        uint64_t lost, restarts, late;
    } cases[] = {
        {"in order", {{1, 0}, {2, 250}, {3, 500}, {4, 750}}, 0, 0, 0},
        {"three missing", {{1, 0}, {2, 250}, {6, 1250}, {7, 1500}}, 3, 0, 0},
        {"the count wraps", {{0xFFFFFFFE, 0}, {0xFFFFFFFF, 250}, {0, 500}, {1, 750}}, 0, 0, 0},
        {"a gap over the wrap", {{0xFFFFFFFF, 0}, {2, 750}}, 2, 0, 0},
        {"the host starts again at 1", {{5000, 0}, {5001, 250}, {1, 9000}, {2, 9250}, {3, 9500}}, 0, 1, 0},
        {"a jump no host makes in 250 ms", {{10, 0}, {1000000, 250}, {1000001, 500}}, 0, 1, 0},
        {"a minute of silence while the host went on", {{10, 0}, {250, 60000}}, 239, 0, 0},
        {"a record that comes late", {{10, 0}, {12, 250}, {11, 300}, {13, 500}}, 1, 0, 1},
        {"a record twice", {{10, 0}, {10, 100}, {11, 250}}, 0, 0, 0},
        {"far behind is a restart", {{100, 0}, {50, 250}, {51, 500}}, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkHealth link;
        for (const Record& record : c.records) link.RecordReceived(record.sequence, record.ms);
        EXPECT_EQ(link.Received(), c.records.size());
        EXPECT_EQ(link.Lost(), c.lost);
        EXPECT_EQ(link.Restarts(), c.restarts);
        EXPECT_EQ(link.LateRecords(), c.late);
    }
}

// Records of one host every 250 ms from fromMs, numbered on from firstSequence, skipping those
// in [skipFrom, skipTo).
void Send(LinkHealth& link, uint32_t firstSequence, int64_t fromMs, int count, uint32_t skipFrom = 0,
          uint32_t skipTo = 0) {
    for (int i = 0; i < count; ++i) {
        const uint32_t sequence = firstSequence + static_cast<uint32_t>(i);
        if (sequence >= skipFrom && sequence < skipTo) continue;
        link.RecordReceived(sequence, fromMs + i * 250);
    }
}

TEST(LinkFigures, RateAndLossOverTheLastMinute) {
    LinkHealth link;
    EXPECT_EQ(link.RatePerSecond(0), 0);
    EXPECT_TRUE(std::isnan(link.LossPercent(0)));

    // A minute at four records a second, ten of them lost.
    Send(link, 1, 0, 240, 101, 111);
    EXPECT_NEAR(link.LossPercent(59750), 100.0 * 10 / 240, 1e-9);
    EXPECT_NEAR(link.RatePerSecond(59750), 230 / 59.75, 1e-9);
    // A clean minute later the loss has left the window.
    Send(link, 241, 60000, 240);
    EXPECT_EQ(link.LossPercent(119750), 0.0);
    EXPECT_NEAR(link.RatePerSecond(119750), 4.0, 0.05);
    EXPECT_EQ(link.Lost(), 10u);
}

TEST(LinkFigures, AnOutageCountsItsRecordsOverItsOwnTime) {
    LinkHealth link;
    Send(link, 1, 0, 240);                       // the last one at 59.75 s
    EXPECT_TRUE(link.Check(61000).has_value());  // stale
    EXPECT_NEAR(link.RatePerSecond(89000), 120 / 60.0, 0.05) << "the rate falls while nothing comes";
    // 30 s later the host is heard again; it went on counting: 119 records are missing, spread
    // over the 30 s, all inside the last minute.
    link.RecordReceived(360, 89750);
    EXPECT_EQ(link.Lost(), 119u);
    EXPECT_NEAR(link.LossPercent(89750), 100.0 * 119 / (121 + 119), 1e-9);
    // 45 s on, only the records due in the outage's last 15 s are still in the window.
    Send(link, 361, 90000, 180);
    EXPECT_NEAR(link.LossPercent(134750), 100.0 * 59 / (59 + 181), 1e-9);
}

TEST(LinkTexts, NoDataAndTheSummary) {
    const struct {
        int64_t ageMs;
        const char* text;
    } cases[] = {
        {-1, "NO DATA"},           {0, "NO DATA 0 s"},           {12999, "NO DATA 12 s"},  {119999, "NO DATA 119 s"},
        {120000, "NO DATA 2 min"}, {7199999, "NO DATA 119 min"}, {7200000, "NO DATA 2 h"}, {86400000, "NO DATA 24 h"},
    };
    for (const auto& c : cases) EXPECT_EQ(NoDataText(c.ageMs), c.text) << c.ageMs;

    LinkHealth link;
    EXPECT_EQ(LinkSummaryText(link, 0), "never heard");
    Send(link, 1, 0, 240, 5, 7);
    EXPECT_EQ(LinkSummaryText(link, 59750), "live  4.0 rec/s  0.8 % lost");
    link.Check(71750);
    // The two lost records have left the window by now.
    EXPECT_EQ(LinkSummaryText(link, 71750), "STALE  NO DATA 12 s  3.2 rec/s  0.0 % lost");
}

TEST(LinkJournal, StaleAndLiveEvents) {
    const struct {
        LinkChange change;
        const char* name;
        const char* fields;
    } cases[] = {
        {{LinkState::Live, LinkState::Stale, 1001}, "host.stale", R"("silent_s":1.001,"last_sequence":4294967295)"},
        {{LinkState::Stale, LinkState::Live, 12000}, "host.live", R"("first":false,"silent_s":12)"},
        {{LinkState::NeverHeard, LinkState::Live, -1}, "host.live", R"("first":true)"},
    };
    for (const auto& c : cases) {
        const JournalEvent event = LinkChangeEvent("10.0.0.9", c.change, 4294967295u);
        EXPECT_EQ(event.Name(), c.name);
        EXPECT_EQ(event.HostAddress(), "10.0.0.9");
        EXPECT_EQ(event.BitsyncNumber(), 0);
        EXPECT_EQ(event.FieldsText(), c.fields);
    }
}

TEST(CardAnswers, ACardThatStopsAnsweringIsSilentSinceItsFirstFailedPoll) {
    CardAnswers cards;
    // 2024-05-01T14:32:05.123Z
    const int64_t noon = 1714573925123LL;
    cards.PollResult(1, true, 0, noon);
    cards.PollResult(1, false, 1000, noon + 1000);
    cards.PollResult(1, false, 2000, noon + 2000);
    cards.PollResult(2, true, 2000, noon + 2000);
    EXPECT_EQ(cards.SilentSlots(), (std::array<bool, 4>{false, true, false, false}));
    EXPECT_EQ(cards.SilentSinceSteadyMs(1), 1000);
    EXPECT_EQ(cards.FailedPolls(1), 2u);
    EXPECT_EQ(CardSilentText(cards, 1), "NOT ANSWERING since 14:32:06 UTC");
    EXPECT_EQ(CardSilentText(cards, 2), "");

    cards.PollResult(1, true, 3000, noon + 3000);
    EXPECT_FALSE(cards.Silent(1));
    EXPECT_EQ(cards.SilentSinceUtcMs(1), -1);
    cards.PollResult(3, false, 4000, noon + 4000);
    cards.Forget(3);
    EXPECT_FALSE(cards.Silent(3));
}

}  // namespace
