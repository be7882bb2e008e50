// Setup files of a box's four slots, "LastSetup.last" and the setup log, on real files in a
// private program folder.
#include "Common/model/BitsyncTables.h"
#include "Common/model/TarnSetupFiles.h"
#include "VexLibs/VexBorFilesUnit.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR LF visible to the caller. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lines without their CR LF; blank lines dropped when asked.
std::vector<std::string> FileLines(const std::string& path, bool dropBlank) {
    std::vector<std::string> lines;
    std::istringstream in(ReadWholeFile(path));
    std::string line;
    while (std::getline(in, line)) {
        // getline cuts at LF only. The CR has to go before the blank test, or a line holding just
        // a CR would count as text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (dropBlank && line.empty()) continue;
        lines.push_back(line);
    }
    return lines;
}

void WriteText(const std::string& path, const std::string& text) {
    // Replaces an existing file, and binary mode writes the line ends just as given. The stream
    // closes when the function returns, so the next read sees the whole text.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

BoxEntries DefaultBox() {
    BoxEntries box;
    // Only the setup part is given defaults; the slot's state, status and other flags stay as
    // BoxEntries creates them.
    for (auto& e : box) SetDefaultBitsyncSetup(0, e.setup);
    return box;
}

// A private program folder with "Config/" and "Setup/", made StartDirectory for the test.
class SetupFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // StartDirectory and the working directory belong to the whole process, so both are saved
        // before anything can fail. TearDown runs even when an ASSERT in here ends the preparation
        // early.
        savedStart_ = StartDirectory;
        savedCwd_ = fs::current_path();
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tarn-model-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ + "/Config");
        fs::create_directory(dir_ + "/Setup");
        StartDirectory = dir_;
    }
    void TearDown() override {
        // Leaves the private folder before it is deleted, since SetupLogLines makes it the working
        // directory.
        fs::current_path(savedCwd_);
        StartDirectory = savedStart_;
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string SetupFile(const std::string& name) const { return dir_ + "/Setup/" + name; }

    std::string dir_;
    std::string savedStart_;
    fs::path savedCwd_;
};

TEST_F(SetupFiles, DefaultSetupFileText) {
    const std::string file = SetupFile("DEFAULT.TARNB");
    ASSERT_TRUE(SaveBoxSetupFile(false, file, "", 0, DefaultBox()));

    // The order matters, as the comparison goes line by line: one header and 24 keys for each
    // slot, 100 lines in all. Table indexes are saved as their texts and pattern words as decimal
    // numbers, so 0xFE6B2840 appears as 4268435520. FspOptionInstalled has no key.
    const std::vector<std::string> keys = {
        "Model=BRIO_20",
        "InputSource=SE_INPUT 1",
        "InputCode=NRZL",
        "OutputCode=BIOL",
        "LoopBandwidth=0.2",
        "BitRate=2000000",
        "BitDecisionDetector=YES",
        "Do90DegClkOut=NO",
        "StartupAutoTestEnabled=YES",
        "Pattern15Bit=YES",
        "NrzlDcOutputDisabledAtSymbolUnlock=NO",
        "NrzlDcOutputDisabledAtEsNo5Db=NO",
        "PcmEncoderOutputDisabledAtSymbolUnlock=NO",
        "PcmEncoderOutputDisabledAtEsNo5Db=NO",
        "BerTestingEnabled=NO",
        "ExtBerMode=NO",
        "KnownErrorMode=NO",
        "QuickReactMode=NO",
        "UsingFsp=NO",
        "BitsPerFrame=2048",
        "FspLen=32",
        "FspTolerance=1",
        "FspMsw=4268435520",
        "FspLsw=0",
    };
    std::vector<std::string> expected;
    for (int slot = 1; slot <= 4; ++slot) {
        expected.push_back("[VOR Box 0Bitsync Number " + std::to_string(slot) + "]");
        expected.insert(expected.end(), keys.begin(), keys.end());
    }
    const std::vector<std::string> lines = FileLines(file, true);
    // A differing count ends the test here, before expected[i] could be read past its end.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;

    // Lines end in CR LF so the files move between installations unchanged.
    const std::string raw = ReadWholeFile(file);
    // FileLines strips the CR, so only the raw text can show it.
    EXPECT_NE(raw.find("[VOR Box 0Bitsync Number 1]\r\nModel=BRIO_20\r\n"), std::string::npos);
}

TEST_F(SetupFiles, SectionNames) {
    // Box numbers start at 0 and slot numbers at 1, and no blank stands between the box number and
    // "Bitsync". RecallRejectsFilesWithoutTheBoxSections shows that sections spelled with a blank
    // are not found.
    EXPECT_EQ(BitsyncSectionName(0, 1), "VOR Box 0Bitsync Number 1");
    EXPECT_EQ(BitsyncSectionName(12, 4), "VOR Box 12Bitsync Number 4");
    EXPECT_EQ(LastSetupPath(), dir_ + "/Config/LastSetup.last");
    EXPECT_EQ(SetupFolderPath(), dir_ + "/Setup/");
}

TEST_F(SetupFiles, RandomSetupsReadBackEqual) {
    constexpr uint32_t rngStart = 1957;
    std::mt19937 rng(rngStart);
    std::uniform_int_distribution<uint32_t> word;
    // The modulo keeps the index below n, so each pick is an existing entry whose text can be
    // written. n must not be zero.
    const auto pick = [&](std::size_t n) { return static_cast<uint32_t>(word(rng) % n); };
    const auto flag = [&] { return (word(rng) & 1) != 0; };

    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        const int boxIndex = static_cast<int>(pick(32));
        BoxEntries written;
        BoxEntries expected;
        for (std::size_t slot = 0; slot < 4; ++slot) {
            bitsyncsetupstruct& s = written[slot].setup;
            s.Model = pick(gModelText.size());
            s.InputSource = pick(gInputSourceText.size());
            s.InputCode = pick(gInputCodeText.size());
            s.OutputCode = pick(gOutputCodeText.size());
            // The same loop index means a different text for each model family: models 0 and 1 use
            // the brio table, 2 and 3 the hawk table. An index outside the chosen table would not
            // be saved and so could not come back.
            s.LoopBandwidth = s.Model < 2 ? pick(gLoopBwTextBrio.size()) : pick(gLoopBwTextHawk.size());
            s.BitRate = word(rng);
            s.BitDecisionDetector = flag();
            s.Do90DegClkOut = flag();
            s.StartupAutoTestEnabled = flag();
            s.Pattern15Bit = flag();
            s.NrzlDcOutputDisabledAtSymbolUnlock = flag();
            s.NrzlDcOutputDisabledAtEsNo5Db = flag();
            s.PcmEncoderOutputDisabledAtSymbolUnlock = flag();
            s.PcmEncoderOutputDisabledAtEsNo5Db = flag();
            s.BerTestingEnabled = flag();
            s.ExtBerMode = flag();
            s.KnownErrorMode = flag();
            s.FspOptionInstalled = flag();
            s.UsingFsp = flag();
            s.BitsPerFrame = static_cast<int32_t>(word(rng));
            s.FspLen = static_cast<int32_t>(word(rng));
            s.FspTolerance = static_cast<int32_t>(word(rng));
            s.FspMsw = word(rng);
            s.FspLsw = word(rng);
            written[slot].QuickReactMode = flag();

            // Starts as a copy of the finished slot; the lines below then adjust what does not
            // come back from a file as it was written.
            expected[slot] = written[slot];
            bitsyncsetupstruct& e = expected[slot].setup;
            // Repeated input-source texts come back as their first position.
            e.InputSource = InputSourceIndexOf(gInputSourceText[s.InputSource]);
            e.BerTestingEnabled = false;
            e.FspOptionInstalled = (slot % 2) != 0;  // never stored: the reader keeps its own
        }
        const std::string file = SetupFile("RUN" + std::to_string(round) + ".TARNB");
        ASSERT_TRUE(SaveBoxSetupFile(false, file, "", boxIndex, written));

        BoxEntries read = DefaultBox();
        // Presets the option differently in neighbouring slots, so a reader that set it or cleared
        // it would be noticed either way.
        for (std::size_t slot = 0; slot < 4; ++slot) read[slot].setup.FspOptionInstalled = (slot % 2) != 0;
        std::string lastName = "unchanged";
        ASSERT_TRUE(LoadBoxSetupFile(false, file, lastName, boxIndex, read));
        EXPECT_EQ(read, expected);
        EXPECT_EQ(lastName, "unchanged");
    }
}

// One slot section with the given body, read over a preset setup.
struct ReadCase {
    const char* name;
    const char* body;
    // Runs after the defaults and before the read, so check can tell a field taken from the file
    // from one that was left alone.
    std::function<void(bitsyncsetupstruct&)> preset;
    // quick arrives separately because the quick-react flag belongs to the slot's entry, not to
    // the setup.
    std::function<void(const bitsyncsetupstruct&, bool quick)> check;
};

TEST_F(SetupFiles, ReadingOneSection) {
    const auto none = [](bitsyncsetupstruct&) {};
    const ReadCase cases[] = {
        {"hawk without loop bandwidth keeps the index", "Model=HAWK\r\n",
         [](bitsyncsetupstruct& s) { s.LoopBandwidth = 5; },
         [](const bitsyncsetupstruct& s, bool) {
             EXPECT_EQ(s.Model, 2u);
             EXPECT_EQ(s.LoopBandwidth, 5u);
         }},
        {"hawkx reads the hawk table", "Model=HAWKX\r\nLoopBandwidth=1.5\r\n", none,
         [](const bitsyncsetupstruct& s, bool) { EXPECT_EQ(s.LoopBandwidth, 14u); }},
        {"brio reads the brio table", "Model=BRIO_10\r\nLoopBandwidth=1.5\r\n", none,
         [](const bitsyncsetupstruct& s, bool) { EXPECT_EQ(s.LoopBandwidth, 0u); }},
        {"no model key: the record's model picks the table", "LoopBandwidth=1.5\r\n",
         [](bitsyncsetupstruct& s) { s.Model = 2; },
         [](const bitsyncsetupstruct& s, bool) { EXPECT_EQ(s.LoopBandwidth, 14u); }},
        {"unknown model: loop bandwidth not read", "LoopBandwidth=0.01\r\n",
         [](bitsyncsetupstruct& s) { s.Model = 9; },
         [](const bitsyncsetupstruct& s, bool) {
             EXPECT_EQ(s.Model, 9u);
             // The brio table would give 7 for 0.01. Model 9 selects no table, so the key is
             // passed over and the default 3 stays.
             EXPECT_EQ(s.LoopBandwidth, 3u);
         }},
        {"BER testing is always cleared", "BerTestingEnabled=YES\r\n",
         [](bitsyncsetupstruct& s) { s.BerTestingEnabled = true; },
         [](const bitsyncsetupstruct& s, bool) { EXPECT_FALSE(s.BerTestingEnabled); }},
        {"texts in no table read as 0", "InputCode=XYZ\r\nOutputCode=\r\nModel=hawk\r\n",
         [](bitsyncsetupstruct& s) { s.Model = 3; s.InputCode = 7; },
         [](const bitsyncsetupstruct& s, bool) {
             // An unknown text overwrites the field with 0, and the preset 7 is lost. A missing
             // key, by contrast, leaves the field alone.
             EXPECT_EQ(s.InputCode, 0u);
             EXPECT_EQ(s.OutputCode, 0u);
             EXPECT_EQ(s.Model, 0u);
         }},
        {"key names are case-blind", "model=HAWK\r\nBITRATE=5000\r\n", none,
         [](const bitsyncsetupstruct& s, bool) {
             EXPECT_EQ(s.Model, 2u);
             EXPECT_EQ(s.BitRate, 5000u);
         }},
        {"numbers that do not convert leave the field",
         "BitRate=12abc\r\nBitsPerFrame=0x10\r\nFspMsw=lots\r\nFspLen=3.5\r\n", none,
         [](const bitsyncsetupstruct& s, bool) {
             // The whole text must be a decimal integer: 12abc is not taken as 12, nor 3.5 as 3.
             // The defaults stay in place.
             EXPECT_EQ(s.BitRate, 2000000u);
             EXPECT_EQ(s.BitsPerFrame, 2048);
             EXPECT_EQ(s.FspMsw, 0xFE6B2840u);
             EXPECT_EQ(s.FspLen, 32);
         }},
        {"out-of-range values are read as they stand",
         "BitRate=99999999\r\nFspLen=100\r\nFspTolerance=-3\r\nBitsPerFrame=70000\r\n", none,
         [](const bitsyncsetupstruct& s, bool) {
             // Reading applies no limits: 99999999 gets through although MaxBitRateFor gives
             // 20000000 for this model and input code.
             EXPECT_EQ(s.BitRate, 99999999u);
             EXPECT_EQ(s.FspLen, 100);
             EXPECT_EQ(s.FspTolerance, -3);
             EXPECT_EQ(s.BitsPerFrame, 70000);
         }},
        {"a negative bit rate wraps as unsigned", "BitRate=-1\r\n", none,
         [](const bitsyncsetupstruct& s, bool) { EXPECT_EQ(s.BitRate, 4294967295u); }},
        {"flags are YES exactly", "Do90DegClkOut=yes\r\nPattern15Bit=NO\r\nUsingFsp=YES\r\n",
         [](bitsyncsetupstruct& s) { s.Do90DegClkOut = true; },
         [](const bitsyncsetupstruct& s, bool) {
             // A key that is present with a text other than YES clears the flag; the preset true
             // does not survive.
             EXPECT_FALSE(s.Do90DegClkOut);
             EXPECT_FALSE(s.Pattern15Bit);
             EXPECT_TRUE(s.UsingFsp);
         }},
        {"quick-react goes to the slot's flag", "QuickReactMode=YES\r\n", none,
         [](const bitsyncsetupstruct&, bool quick) { EXPECT_TRUE(quick); }},
        {"the FSP option is never read", "FspOptionInstalled=YES\r\n", none,
         [](const bitsyncsetupstruct& s, bool) { EXPECT_FALSE(s.FspOptionInstalled); }},
        {"pattern words are unsigned decimal", "FspMsw=4294967295\r\nFspLsw=16\r\n", none,
         [](const bitsyncsetupstruct& s, bool) {
             EXPECT_EQ(s.FspMsw, 0xFFFFFFFFu);
             EXPECT_EQ(s.FspLsw, 16u);
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = SetupFile("CASE.TARNB");
        // The sections before and after both name HAWKX. In the cases without a model key, a
        // reader that strayed out of the wanted section would turn up as model 3.
        WriteText(file, std::string("[Other]\r\nModel=HAWKX\r\n[VOR Box 0Bitsync Number 1]\r\n") + c.body +
                            "[VOR Box 0Bitsync Number 2]\r\nModel=HAWKX\r\n");
        bitsyncsetupstruct s;
        SetDefaultBitsyncSetup(0, s);
        c.preset(s);
        bool quick = false;
        ASSERT_TRUE(ReadBitsyncSetup(file, "VOR Box 0Bitsync Number 1", s, quick));
        c.check(s, quick);
    }
}

TEST_F(SetupFiles, RecallRejectsFilesWithoutTheBoxSections) {
    const std::string full = SetupFile("FULL.TARNB");
    BoxEntries other = DefaultBox();
    // Gives box 0 a rate that differs from the default, so values taken from it by mistake for box
    // 3 would show.
    for (auto& e : other) e.setup.BitRate = 1234;
    ASSERT_TRUE(SaveBoxSetupFile(false, full, "", 0, other));

    std::string slotsOneTwoFour;
    // Slots 1 and 2 are present, so a loader that filled slots as it went would have changed them
    // before finding the third missing. All four sections have to be confirmed before the box is
    // touched.
    for (int slot : {1, 2, 4}) slotsOneTwoFour += "[VOR Box 0Bitsync Number " + std::to_string(slot) + "]\r\nBitRate=77\r\n";
    const struct {
        const char* name;
        std::string file;
        std::string text;  // written first when not empty
        int boxIndex;
    } cases[] = {
        {"missing file", SetupFile("NONE.TARNB"), "", 0},
        {"a folder, not a file", dir_ + "/Setup", "", 0},
        {"third slot missing", SetupFile("PART.TARNB"), slotsOneTwoFour, 0},
        {"blank before Bitsync", SetupFile("BLANK.TARNB"),
         "[VOR Box 0 Bitsync Number 1]\r\n[VOR Box 0 Bitsync Number 2]\r\n"
         "[VOR Box 0 Bitsync Number 3]\r\n[VOR Box 0 Bitsync Number 4]\r\n", 0},
        {"sections of another box", full, "", 3},
        {"not a profile file", SetupFile("JUNK.TARNB"), std::string("\x01\x02garbage\r\n=\r\n[", 14), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows without text use the path as it is. FULL.TARNB was saved above and must not be
        // overwritten.
        if (!c.text.empty()) WriteText(c.file, c.text);
        BoxEntries box = DefaultBox();
        box[0].QuickReactMode = true;
        const BoxEntries before = box;
        std::string lastName = "kept";
        EXPECT_FALSE(LoadBoxSetupFile(true, c.file, lastName, c.boxIndex, box));
        EXPECT_EQ(box, before);  // no slot half-loaded
        EXPECT_EQ(lastName, "kept");
    }
}

TEST_F(SetupFiles, SectionsWithoutKeysAreValidAndChangeLittle) {
    const std::string file = SetupFile("EMPTY.TARNB");
    // Section names match without regard to case, blanks around and inside the brackets are
    // ignored, and a missing closing bracket is accepted.
    WriteText(file, "[vor box 0bitsync number 1]\r\n[VOR BOX 0BITSYNC NUMBER 2]\r\n"
                    "  [ VOR Box 0Bitsync Number 3 ]  \r\n[VOR Box 0Bitsync Number 4\r\n");
    BoxEntries box = DefaultBox();
    // The one field that changes without a key; the quick-react flag set next to it keeps its
    // value.
    box[2].setup.BerTestingEnabled = true;
    box[2].QuickReactMode = true;
    BoxEntries expected = box;
    expected[2].setup.BerTestingEnabled = false;
    std::string lastName = "kept";
    ASSERT_TRUE(LoadBoxSetupFile(true, file, lastName, 0, box));
    EXPECT_EQ(box, expected);
    EXPECT_EQ(lastName, "kept");  // no "Common Area": the name stays
}

TEST_F(SetupFiles, BoxesShareOneFileAndRewritesReplaceInPlace) {
    const std::string file = SetupFile("SHARED.TARNB");
    BoxEntries host0 = DefaultBox();
    BoxEntries host12 = DefaultBox();
    for (std::size_t i = 0; i < 4; ++i) {
        host0[i].setup.BitRate = 1000 + static_cast<uint32_t>(i);
        host12[i].setup.BitRate = 2000 + static_cast<uint32_t>(i);
        host12[i].setup.Model = 2;
        host12[i].setup.LoopBandwidth = 16;
    }
    ASSERT_TRUE(SaveBoxSetupFile(false, file, "", 0, host0));
    ASSERT_TRUE(SaveBoxSetupFile(false, file, "", 12, host12));
    host0[1].setup.BitRate = 999;
    // By now the sections of box 12 are in the file, so this save has to change the lines of box 0
    // without disturbing them.
    ASSERT_TRUE(SaveBoxSetupFile(false, file, "", 0, host0));

    int modelLines = 0;
    for (const std::string& line : FileLines(file, true)) modelLines += line.rfind("Model=", 0) == 0;
    // Two boxes with four slots each. Had the third save appended its sections instead of
    // replacing them, there would be 12.
    EXPECT_EQ(modelLines, 8);

    BoxEntries read0 = DefaultBox();
    BoxEntries read12 = DefaultBox();
    std::string name;
    ASSERT_TRUE(LoadBoxSetupFile(false, file, name, 0, read0));
    ASSERT_TRUE(LoadBoxSetupFile(false, file, name, 12, read12));
    EXPECT_EQ(read0, host0);
    EXPECT_EQ(read12, host12);
}

TEST_F(SetupFiles, IndexesOutsideTheTablesAreNotWrittenAsTexts) {
    const std::string file = SetupFile("ODD.TARNB");
    bitsyncsetupstruct s;
    SetDefaultBitsyncSetup(0, s);
    s.InputCode = 30;      // one past the table
    s.LoopBandwidth = 8;   // one past the brio table
    {
        ProfileFileEdit edit(file);
        WriteBitsyncSetup(edit, "S", s, false);
        ASSERT_TRUE(edit.Commit());
    }
    std::string text;
    // The key is left out instead of holding a placeholder. A reader then keeps its own value,
    // where an unknown text would have set it to 0.
    EXPECT_FALSE(ReadProfileString(file, "S", "InputCode", text));
    EXPECT_FALSE(ReadProfileString(file, "S", "LoopBandwidth", text));

    s.Model = 4;  // no model text and no loop-bandwidth table
    s.LoopBandwidth = 1;
    {
        ProfileFileEdit edit(file);
        WriteBitsyncSetup(edit, "T", s, false);
        ASSERT_TRUE(edit.Commit());
    }
    EXPECT_FALSE(ReadProfileString(file, "T", "Model", text));
    EXPECT_FALSE(ReadProfileString(file, "T", "LoopBandwidth", text));
    EXPECT_TRUE(ReadProfileString(file, "T", "BitRate", text));
}

TEST_F(SetupFiles, LastSetupCarriesTheCurrentFileName) {
    BoxEntries box = DefaultBox();
    box[3].setup.BitRate = 4321;
    box[3].QuickReactMode = true;
    // The name is stored as plain text; nothing has to exist at that path.
    ASSERT_TRUE(SaveLastSetup(0, box, "/x/Setup/RUN1.TARNB"));
    std::string stored;
    ASSERT_TRUE(ReadProfileString(LastSetupPath(), "Common Area", "Last Setup File", stored));
    EXPECT_EQ(stored, "/x/Setup/RUN1.TARNB");

    BoxEntries read = DefaultBox();
    std::string current = "before";
    ASSERT_TRUE(LoadLastSetup(0, read, current));
    EXPECT_EQ(read, box);
    EXPECT_EQ(current, "/x/Setup/RUN1.TARNB");

    // An empty name is stored and read back as empty.
    ASSERT_TRUE(SaveLastSetup(0, box, ""));
    // An empty stored name replaces the caller's, unlike a missing entry, which leaves the
    // caller's name in place.
    ASSERT_TRUE(LoadLastSetup(0, read, current));
    EXPECT_EQ(current, "");
}

TEST_F(SetupFiles, RelativeNamesLandInTheProgramFolder) {
    // The root is not the program folder, so the file can only land in dir_ if its name is
    // resolved against StartDirectory.
    fs::current_path("/");
    ASSERT_TRUE(SaveBoxSetupFile(false, kDefaultSetupFileName, "", 0, DefaultBox()));
    EXPECT_TRUE(fs::exists(dir_ + "/DefaultSetup.TARNB"));
    fs::current_path("/");
    // Not filled with defaults first, so the final comparison holds only if the file supplies the
    // values that differ from an untouched record.
    BoxEntries box;
    std::string name;
    EXPECT_TRUE(LoadBoxSetupFile(false, kDefaultSetupFileName, name, 0, box));
    EXPECT_EQ(box, DefaultBox());
}

TEST_F(SetupFiles, SaveWritesTheFileAndTheLastSetup) {
    const std::string file = SetupFile("RUN.TARNB");
    BoxEntries box = DefaultBox();
    box[1].setup.FspLen = 16;
    // One call writes two files: the named one, without a stored file name, and "LastSetup.last",
    // which records the path of the first.
    EXPECT_EQ(SaveSetupAndLast(file, 0, box), SetupSaveResult::Saved);

    BoxEntries read = DefaultBox();
    std::string name;
    ASSERT_TRUE(LoadBoxSetupFile(false, file, name, 0, read));
    EXPECT_EQ(read, box);
    std::string text;
    EXPECT_FALSE(ReadProfileString(file, "Common Area", "Last Setup File", text));
    ASSERT_TRUE(LoadLastSetup(0, read, name));
    EXPECT_EQ(name, file);
}

TEST_F(SetupFiles, SaveRefusesAWriteProtectedFile) {
    const std::string file = SetupFile("LOCKED.TARNB");
    const std::string original = "[VOR Box 0Bitsync Number 1]\r\nBitRate=5\r\n";
    WriteText(file, original);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    // A privileged process can write the file in spite of mode 0444, and then there would be
    // nothing to refuse.
    if (!IsFileWriteProtected(file)) GTEST_SKIP() << "this process may write read-only files";

    BoxEntries box = DefaultBox();
    EXPECT_EQ(SaveSetupAndLast(file, 0, box), SetupSaveResult::WriteProtected);
    EXPECT_EQ(ReadWholeFile(file), original);
    // The refusal comes before "LastSetup.last" is written, so that file does not name a setup
    // that was not saved here.
    EXPECT_FALSE(fs::exists(LastSetupPath()));
}

TEST_F(SetupFiles, SaveIntoAMissingFolderIsReportedAsFailed) {
    const std::string file = dir_ + "/NoSuchFolder/RUN.TARNB";
    // The missing folder is not created on the way; the save just reports false.
    EXPECT_FALSE(SaveBoxSetupFile(false, file, "", 0, DefaultBox()));
    EXPECT_EQ(SaveSetupAndLast(file, 0, DefaultBox()), SetupSaveResult::WriteFailed);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(SetupFiles, SetupLogLines) {
    fs::create_directory(dir_ + "/ErrorLogs");
    fs::current_path(dir_);
    StartErrorLog("1.0", "ModelTest", "/ErrorLogs/", nullptr);
    ASSERT_NE(TheErrorLog, nullptr);
    // Copied now because the file is read after EndErrorLog, when the log object should no longer
    // be relied on.
    const std::string logPath = TheErrorLog->Path();

    bitsyncsetupstruct s;
    SetDefaultBitsyncSetup(3, s);
    s.InputSource = 23;
    s.InputCode = 123456;       // cut to four characters
    s.OutputCode = 18;
    s.LoopBandwidth = 16;
    s.BitRate = 4294967295u;    // ten digits, under the fourteen-character cut
    s.Do90DegClkOut = true;
    s.BerTestingEnabled = true;
    s.KnownErrorMode = true;
    LogBitsyncSetup(s);
    s.Model = 9;                // no model text
    LogBitsyncSetup(s);
    EndErrorLog();

    // The model is logged as text and the other table fields as bare indexes. The first seven
    // values start at position 34, counted from 0; the remaining labels are followed by just two
    // blanks.
    const std::vector<std::string> expectedBlock = {
        "The Setup Data Used is as follow:",
        "Model                             HAWKX",
        "InputSource                       23",
        "InputCode                         1234",
        "OutputCode                        18",
        "LoopBandwidth                     16",
        "BitRate                           4294967295",
        "BitDecisionDetector (k^2 or I&D)  YES",
        "Do90DegClkOut  YES",
        "StartupAutoTestEnabled  YES",
        "Pattern15Bit  YES",
        "NrzlDcOutputDisabledAtSymbolUnlock  NO",
        "NrzlDcOutputDisabledAtEsNo5Db  NO",
        "PcmEncoderOutputDisabledAtSymbolUnlock  NO",
        "PcmEncoderOutputDisabledAtEsNo5Db  NO",
        "BerTestingEnabled  YES",
        "ExtBerMode  NO",
        "KnownErrorMode  YES",
    };
    // Each log line is "code  DDD:HH:MM:SS.ssssss  text": take the code and the text.
    std::vector<std::pair<std::string, std::string>> logged;
    for (const std::string& line : FileLines(logPath, true)) {
        // The code fills positions 0 to 5 and two blanks follow, so a search from 8, where the
        // stamp begins, finds the blanks after the stamp. The text can hold runs of blanks of its
        // own, so it is the first hit that counts.
        const auto stampEnd = line.find("  ", 8);
        ASSERT_NE(stampEnd, std::string::npos) << line;
        logged.emplace_back(line.substr(0, 6), line.substr(stampEnd + 2));
    }
    std::size_t start = 0;
    while (start < logged.size() && logged[start].second != expectedBlock[0]) ++start;
    // Both blocks must fit behind start. This also fails when the first block was not found, and
    // it keeps the indexes below in range.
    ASSERT_LE(start + 2 * expectedBlock.size(), logged.size());
    for (std::size_t i = 0; i < expectedBlock.size(); ++i) {
        EXPECT_EQ(logged[start + i].second, expectedBlock[i]);
        EXPECT_EQ(logged[start + i].first, "000000");
    }
    const std::size_t second = start + expectedBlock.size();
    EXPECT_EQ(logged[second].second, expectedBlock[0]);
    // A model without a text is logged as ERROR, and the lines after it carry on as in the first
    // block.
    EXPECT_EQ(logged[second + 1].second, "Model                             ERROR");
    EXPECT_EQ(logged[second + 2].second, expectedBlock[2]);
}

}  // namespace
