// The emulated card on a serial line: what comes back for a request, when each byte is due at
// the line's baud rate, and the line's scriptable faults.
#include "Common/emu/EmulatedSerialLink.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Drives an emulated card through its serial link and checks which bytes come back and when they
// are due. Each test sends raw bytes, moves the manual clock and collects the bytes that have
// become due; nothing arrives unless the clock is advanced past its due time. Card and link share
// that one clock, and faults can be set on either, before the request is sent.
struct linkrig {
    std::shared_ptr<manualemulatedclock> clock = std::make_shared<manualemulatedclock>();
    // Must stay declared after clock, since members are initialised in declaration order and this
    // one uses it.
    emulatedseriallink link{std::make_shared<emulatedbitsynccard>(emulatedcardprofile{}, clock), clock};

    void Send(const Bytes& bytes) { link.TakeBytes(bytes.data(), bytes.size()); }
    Bytes All()
    {
        // Ten seconds is far longer than any delay set in these tests, so whatever is still
        // waiting comes out.
        clock->Advance(10.0);
        return link.TakeDueBytes();
    }
};

TEST(EmulatedSerialLink, ReplyBytesComeOneCharacterTimeApartAfterTheCardsDelay)
{
    linkrig rig;
    rig.link.SetBaud(57600);
    rig.Send({0xE0, 0x0A});
    // Ten bit times per character: about 174 microseconds at 57600 baud.
    const double character = 10.0 / 57600.0;
    const double first = rig.link.Card().Profile().replyDelayMs / 1000.0 + character;
    EXPECT_NEAR(rig.link.NextDueSeconds(), first, 1e-9);
    // Half a character past the first byte's due time falls before the second byte's, so exactly
    // one byte is ready.
    rig.clock->Advance(first + character * 0.5);
    const Bytes early = rig.link.TakeDueBytes();
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early[0], 0xE0);
    EXPECT_EQ(rig.All().size(), 2u) << "three bytes in all";
    // A negative value means that no byte is waiting.
    EXPECT_LT(rig.link.NextDueSeconds(), 0);
    EXPECT_EQ(rig.link.RequestsTaken(), 1);
}

TEST(EmulatedSerialLink, SetupsAndFspCommandsGetNoReply)
{
    linkrig rig;
    rig.Send({0x06, 0x0A});
    rig.Send({0x00, 0x02, 0x90, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70});
    EXPECT_TRUE(rig.All().empty());
    EXPECT_EQ(rig.link.RequestsTaken(), 0);
}

TEST(EmulatedSerialLink, ScriptedFaults)
{
    const struct {
        const char* name;
        std::function<void(emulatedserialfaults&)> set;
        std::function<void(linkrig&, const Bytes&)> check;
    } cases[] = {
        {"wrong echo", [](emulatedserialfaults& f) { f.wrongEcho = true; },
         [](linkrig&, const Bytes& b) {
             ASSERT_EQ(b.size(), 3u);
             // The length is still right, so only comparing the first byte with the 0xE0 sent
             // reveals this fault.
             EXPECT_EQ(b[0], 0xE1);
             EXPECT_EQ(b[1], 0x5A);
         }},
        {"silent", [](emulatedserialfaults& f) { f.silent = true; }, [](linkrig&, const Bytes& b) { EXPECT_TRUE(b.empty()); }},
        {"garbage", [](emulatedserialfaults& f) { f.garbageBytes = 4; },
         [](linkrig&, const Bytes& b) {
             // Three reply bytes plus four of garbage; the true echo still comes first.
             ASSERT_EQ(b.size(), 7u);
             EXPECT_EQ(b[0], 0xE0);
         }},
        {"hang-up", [](emulatedserialfaults& f) { f.hangUpAfterRequests = 1; },
         [](linkrig& rig, const Bytes&) {
             EXPECT_TRUE(rig.link.HungUp());
             rig.link.Reconnect();
             EXPECT_FALSE(rig.link.HungUp());
         }},
    };
    for (const auto& c : cases) {
        linkrig rig;
        c.set(rig.link.Faults());
        rig.Send({0xE0, 0x0A});
        c.check(rig, rig.All());
    }
}

// The card's own fault: a reply cut short reaches the line cut short too.
TEST(EmulatedSerialLink, AReplyCutShortEndsBeforeTheCutByte)
{
    for (int cut : {0, 1, 2, 3, 9}) {
        linkrig rig;
        rig.link.Card().Faults().replyCutAtByte = cut;
        rig.Send({0xE0, 0x0A});
        const Bytes reply = rig.All();
        // The cut position counts from zero and that byte is not sent: 2 leaves two bytes, while 3
        // and 9 lie past the three-byte reply and change nothing.
        EXPECT_EQ(reply.size(), static_cast<size_t>(std::min(cut, 3))) << cut;
        if (!reply.empty()) {
            EXPECT_EQ(reply[0], 0xE0) << cut;
        }
    }
}

TEST(EmulatedSerialLink, ASlowCardAnswersLater)
{
    linkrig rig;
    rig.link.Faults().extraReplyDelayMs = 600;
    rig.Send({0xE0, 0x0A});
    // No baud rate is set here, and no character time is added: even the 0.17 ms of 57600 baud
    // would exceed the tolerance.
    EXPECT_NEAR(rig.link.NextDueSeconds(), (rig.link.Card().Profile().replyDelayMs + 600) / 1000.0, 1e-9);
}

}  // namespace
