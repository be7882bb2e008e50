// The COM configuration file, the port clash rule and the COM information block.
#include "Common/rs232/ComPortConfigFile.h"
#include "tests/rs232/Rs232TestSupport.h"

#include <fstream>
#include <unistd.h>

namespace {

// Each card gets its own PortIndex, 0 to 3, so the defaults hold no port clash. WriteCount 1024
// lies above the limit of 32 that the reader applies, which lets the tests tell a value that was
// kept from one that came out of a file.
CardPortSettings Defaults()
{
    CardPortSettings cards;
    for (int i = 0; i < 4; ++i) {
        ComPortConfig& c = cards[static_cast<std::size_t>(i)];
        c.PortIndex = i;
        // Index 19 is the USERDEF entry of the baud table, so the rate in effect is the one in
        // UserBaud.
        c.BaudIndex = 19;
        c.UserBaud = 57600;
        c.WriteCount = 1024;
    }
    return cards;
}

class ComConfigFile : public Rs232Test {
protected:
    std::string Path() const { return dir_ + "/Tarn232ComPortCfg.Cfg"; }
    void Write(const std::string& text) { tarntest::WriteText(Path(), text); }
};

// Each case starts from fresh defaults and a count of 3, so whatever still has its starting value
// afterwards was left alone by the reader. The expected count is therefore 3 only where the file
// gives none.
TEST_F(ComConfigFile, ReadingClampsAndKeepsWhatIsMissing)
{
    const struct {
        const char* name;
        std::string text;
        bool read;
        int count;
        std::function<void(const CardPortSettings&)> check;
    } cases[] = {
        {"no NumCards", "[PortConfig_Card_1]\r\nPortNum=9\r\n", false, 3,
         [](const CardPortSettings& c) { EXPECT_EQ(c[0].PortIndex, 0); }},
        {"NumCards 0", "[Number of Cards]\r\nNumCards=0\r\n", true, 1, nullptr},
        {"NumCards 7", "[Number of Cards]\r\nNumCards=7\r\n", true, 4, nullptr},
        {"NumCards -3", "[Number of Cards]\r\nNumCards=-3\r\n", true, 1, nullptr},
        {"buffer sizes clamped",
         "[Number of Cards]\r\nNumCards=2\r\n[PortConfig_Card_2]\r\nMaxTxBufSize=1024\r\nMaxRxBufSize=0\r\n", true, 2,
         [](const CardPortSettings& c) {
             // Both ends of the range show here: 1024 comes down to 32 and 0 goes up to 1.
             EXPECT_EQ(c[1].WriteCount, 32);
             EXPECT_EQ(c[1].ReadSize, 1);
             // Only values found in the file are clamped, so a default of 1024 stays as it is.
             EXPECT_EQ(c[0].WriteCount, 1024) << "card 1 has no section";
         }},
        {"card 3 missing, others read",
         "[Number of Cards]\r\nNumCards=4\r\n[PortConfig_Card_1]\r\nPortNum=5\r\nUserDefBaudRate=115200\r\n"
         "PortName=COM6 with a very long name\r\n[PortConfig_Card_4]\r\nParity=2\r\n",
         true, 4,
         [](const CardPortSettings& c) {
             EXPECT_EQ(c[0].PortIndex, 5);
             EXPECT_EQ(c[0].UserBaud, 115200);
             // The cut at ten characters falls just after the second blank, so the name keeps a
             // trailing blank.
             EXPECT_EQ(c[0].DeviceNameText(), "COM6 with ");
             // A missing section leaves that card's settings untouched and does not stop the
             // reader from going on to card 4.
             EXPECT_EQ(c[2], Defaults()[2]);
             EXPECT_EQ(c[3].Parity, 2);
         }},
        {"values that are no numbers are ignored",
         "[Number of Cards]\r\nNumCards=2\r\n[PortConfig_Card_1]\r\nPortNum=abc\r\nBaudRate=\r\nMaxTxBufSize=-1x\r\n",
         true, 2,
         [](const CardPortSettings& c) {
             EXPECT_EQ(c[0].PortIndex, 0);
             // "-1x" is rejected as a whole. Had its leading -1 been taken, clamping would have
             // given 1 instead of 1024.
             EXPECT_EQ(c[0].WriteCount, 1024);
         }},
    };
    for (const auto& c : cases) {
        Write(c.text);
        CardPortSettings cards = Defaults();
        int count = 3;
        EXPECT_EQ(ReadComConfigFile(Path(), cards, count), c.read) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        // Rows with nullptr hold an empty std::function, and calling one would throw.
        if (c.check) c.check(cards);
    }
    CardPortSettings cards = Defaults();
    int count = 3;
    EXPECT_FALSE(ReadComConfigFile(dir_ + "/none.Cfg", cards, count));
    EXPECT_EQ(cards, Defaults());
}

TEST_F(ComConfigFile, WrittenFileHoldsAllFourCardsAndReadsBack)
{
    // The previous file need not be a valid configuration; its text is carried over to the .BAK
    // file unchanged.
    Write("old contents\r\n");
    CardPortSettings cards = Defaults();
    cards[1].PortIndex = 7;
    cards[1].SetDeviceName("COM8");
    cards[3].UserBaud = 28750;
    // The count of 2 goes into NumCards only. All four cards are written, so the change to card 4
    // below survives though just two cards are installed.
    ASSERT_TRUE(WriteComConfigFile(Path(), cards, 2));
    EXPECT_EQ(tarntest::ReadText(Path() + ".BAK"), "old contents\r\n");
    EXPECT_EQ(::access((Path() + ".new").c_str(), F_OK), -1);
    const std::string text = tarntest::ReadText(Path());
    // Comparing with position 0 requires the count section to be the very start of the file.
    EXPECT_EQ(text.find("[Number of Cards]\r\nNumCards=2\r\n"), 0u);
    // Selections are stored as raw indices, so the fourth card shows PortNum=3. DataBits=3 and
    // MaxRxBufSize=1 are not set by Defaults() and come from the record's own initial values.
    EXPECT_NE(text.find("[PortConfig_Card_4]\r\nPortNum=3\r\nPortName=\r\nBaudRate=19\r\nUserDefBaudRate=28750\r\n"
                        "FlowControl=0\r\nDataBits=3\r\nParity=0\r\nStopBits=0\r\nMaxRxBufSize=1\r\nMaxTxBufSize=1024\r\n"),
              std::string::npos)
        << text;
    CardPortSettings back = Defaults();
    int count = 0;
    ASSERT_TRUE(ReadComConfigFile(Path(), back, count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(back[1].PortIndex, 7);
    EXPECT_EQ(back[1].DeviceNameText(), "COM8");
    EXPECT_EQ(back[3].UserBaud, 28750);
    // The writer stores the value as given and the reader clamps it, so a round trip is not exact
    // for values out of range.
    EXPECT_EQ(back[3].WriteCount, 32) << "1024 as written reads back as 32";
}

TEST_F(ComConfigFile, AFileThatCannotBeWrittenLeavesTheOldOneWhole)
{
    Write("[Number of Cards]\r\nNumCards=3\r\n");
    CardPortSettings cards = Defaults();
    EXPECT_FALSE(WriteComConfigFile(dir_ + "/NoFolder/Tarn232ComPortCfg.Cfg", cards, 2));
    EXPECT_EQ(tarntest::ReadText(Path()), "[Number of Cards]\r\nNumCards=3\r\n");
}

// A card that must move takes the lowest port that no installed card holds, later cards included.
// With {2, 2, 0, 1} the second card finds 0 and 1 held by the cards after it and 2 by the first,
// so it gets 3.
TEST(PortClashes, NoTwoInstalledCardsShareAPort)
{
    const struct {
        const char* name;
        std::array<int, 4> ports;
        int count;
        // Zero-based card index, or -1 when no card has priority. With keep 1 and ports {2, 2, 0,
        // 3} the first card gives way and moves to 1.
        int keep;
        std::array<int, 4> expected;
    } cases[] = {
        {"no clash", {0, 1, 2, 3}, 4, -1, {0, 1, 2, 3}},
        {"the later card moves to the lowest free port", {2, 2, 0, 1}, 4, -1, {2, 3, 0, 1}},
        {"all four on one port", {5, 5, 5, 5}, 4, -1, {5, 0, 1, 2}},
        {"the card the operator changed keeps its port", {2, 2, 0, 3}, 4, 1, {1, 2, 0, 3}},
        {"cards not installed do not count", {0, 1, 0, 1}, 2, -1, {0, 1, 0, 1}},
        {"a port outside the table is moved", {40, 1, -2, 3}, 4, -1, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        CardPortSettings cards = Defaults();
        for (int i = 0; i < 4; ++i) cards[static_cast<std::size_t>(i)].PortIndex = c.ports[static_cast<std::size_t>(i)];
        ResolvePortClashes(cards, c.count, c.keep);
        std::array<int, 4> got{};
        for (int i = 0; i < 4; ++i) got[static_cast<std::size_t>(i)] = cards[static_cast<std::size_t>(i)].PortIndex;
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(ComConfigFile, ComInfoBlock)
{
    ComPortConfig c = Defaults()[2];
    c.PortIndex = 4;
    c.FlowControl = 4;
    c.Parity = 1;
    const size_t mark = Mark();
    // The card number is passed zero-based and printed from one, so 2 appears as CARD 3, just as
    // PortIndex 4 appears as COM5. The baud line shows the user rate, not the table text USERDEF.
    LogComInfo(2, c);
    const std::string log = tarntest::ReadText(TheErrorLog->Path());
    EXPECT_NE(log.find("---COM INFO USED FOR CARD 3\r\n   Port         COM5\r\n   Baud         57600\r\n"
                       "   Flow Control XON\r\n   Data Bits    EIGHT\r\n   Parity       ODD\r\n"
                       "   Stop Bits    ONE\r\n\r\n"),
              std::string::npos);
    const auto lines = LogSince(mark);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front().text, "");
    EXPECT_EQ(lines.front().code, 2);
    EXPECT_EQ(lines.back().text, "");
}

}  // namespace
