// The profile layer on real files: reads, in-place writes, appended keys and sections, line ends.
#include "VexLibs/VexBorFilesUnit.h"

#include "VexTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using vextest::ReadFile;
using vextest::TempDir;
using vextest::WriteFile;

// Gives the profile tests a temporary folder and one file in it, which they fill with exact bytes,
// pass to the read and write functions and often compare byte for byte afterwards. GoogleTest
// builds a new fixture for each test, so no file content carries over from one to the next. Reads
// return whether a usable value was found and leave the caller's variable alone otherwise, which
// the tests show by presetting it. Single writes go straight to the file, while ProfileFileEdit
// gathers several and stores them on Commit.
class ProfileFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& bytes)
    {
        WriteFile(file_, bytes);
        return file_;
    }
    TempDir dir_;
    // Must stay declared after dir_: members are initialised in declaration order, and this
    // initialiser calls dir_.File.
    std::string file_ = dir_.File("Test.cfg");
};

// Covers the parsing rules: blanks around names and values are dropped, a matching pair of single
// or double quotes is removed with its inner blanks kept, and an unclosed quote stays as text.
// Names match without regard to case, and the first of two equal keys wins.
TEST_F(ProfileFileTest, ReadsFollowThePlatformRules)
{
    Write("; comment line\n"
          "[Main]\r\n"
          "  Name  =   Value with blanks   \r\n"
          "Quoted=\"  kept inside  \"\n"
          "Single='x'\n"
          "Half=\"open\n"
          "Empty=\n"
          "Dup=first\n"
          "Dup=second\n"
          "Missing=BOGUS SECTION or KEY\n"
          "[Other]\n"
          "Name=other\n"
          "[MAIN]\n"
          "Late=from second heading\n"
          "[ Spaced ]\n"
          "k=v");
    struct Case {
        const char* section;
        const char* key;
        bool found;
        const char* value;
    };
    const Case cases[] = {
        {"Main", "Name", true, "Value with blanks"},
        {"main", "NAME", true, "Value with blanks"},
        {"Main", "Quoted", true, "  kept inside  "},
        {"Main", "Single", true, "x"},
        {"Main", "Half", true, "\"open"},
        {"Main", "Empty", true, ""},
        {"Main", "Dup", true, "first"},
        {"Main", "Missing", false, "preset"},  // a stored sentinel reads as missing
        {"Other", "Name", true, "other"},
        {"Main", "Late", true, "from second heading"},
        {"Spaced", "k", true, "v"},
        {"Main", "Absent", false, "preset"},
        {"NoSuch", "Name", false, "preset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        std::string out = "preset";
        EXPECT_EQ(ReadProfileString(file_, c.section, c.key, out), c.found);
        EXPECT_EQ(out, c.value);
    }
    // A file that does not exist behaves like a missing key: false, with the variable untouched.
    std::string out = "preset";
    EXPECT_FALSE(ReadProfileString(dir_.File("none.cfg"), "Main", "Name", out));
    EXPECT_EQ(out, "preset");
}

TEST_F(ProfileFileTest, NumberAndFlagReads)
{
    Write("[N]\nEmpty=\nHex=0x10\nNeg=-3\nTrail=12abc\nBig=99999999999\nYes=YES\nLower=yes\nMinus=-1\n");
    struct IntCase {
        const char* key;
        bool found;
        int32_t value;
    };
    // A failed conversion leaves the preset 7 in place, even for "12abc", where TextToSigned
    // itself would hand back 12. An empty value is different: it is found and reads as 0.
    const IntCase ints[] = {
        {"Empty", true, 0}, {"Hex", false, 7}, {"Neg", true, -3},
        {"Trail", false, 7}, {"Big", false, 7}, {"Absent", false, 7},
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.key);
        int32_t v = 7;
        EXPECT_EQ(ReadProfileInt(file_, "N", c.key, v), c.found);
        EXPECT_EQ(v, c.value);
    }
    uint32_t u = 7;
    // The minus sign wraps here as in TextToUnsigned, so -1 reads as 4294967295 and counts as
    // found.
    EXPECT_TRUE(ReadProfileUnsigned(file_, "N", "Minus", 10, u));
    EXPECT_EQ(u, 4294967295u);
    u = 7;
    EXPECT_FALSE(ReadProfileUnsigned(file_, "N", "Trail", 10, u));
    EXPECT_EQ(u, 7u);

    // Only the exact text "YES" gives true here. "yes" is found but reads as false, so the flag
    // starts as true to show that it was written.
    bool flag = true;
    EXPECT_TRUE(ReadProfileYesNo(file_, "N", "Lower", flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(ReadProfileYesNo(file_, "N", "Yes", flag));
    EXPECT_TRUE(flag);
    flag = true;
    EXPECT_FALSE(ReadProfileYesNo(file_, "N", "Absent", flag));
    EXPECT_TRUE(flag);
}

// A longer value is cut and still counts as found, so a caller gets no sign that 3977 of these
// 5000 characters were dropped.
TEST_F(ProfileFileTest, LongValuesAreCutTo1023Characters)
{
    Write("[L]\nLong=" + std::string(5000, 'z') + "\n");
    std::string out;
    ASSERT_TRUE(ReadProfileString(file_, "L", "Long", out));
    EXPECT_EQ(out, std::string(1023, 'z'));
}

TEST_F(ProfileFileTest, WritesReplaceInPlaceAndLeaveOtherLinesUntouched)
{
    // LF lines, a comment, odd spacing and a last line without newline must survive byte for byte.
    Write("; keep me\n[A]\nx = 1\n  y=2\n\n[B]\nz=3");
    ASSERT_TRUE(WriteProfileString(file_, "a", "Y", "20"));
    // The touched line is rebuilt in full: the indent goes, the key takes the caller's spelling
    // and the line ends in CR LF, while its neighbours keep their LF.
    EXPECT_EQ(ReadFile(file_), "; keep me\n[A]\nx = 1\nY=20\r\n\n[B]\nz=3");
}

// The key goes after the last line with content, before the blank line that separates the
// sections, so the gap in front of [B] survives.
TEST_F(ProfileFileTest, NewKeyGoesToTheEndOfItsSection)
{
    Write("[A]\r\nx=1\r\n\r\n[B]\r\nz=3\r\n");
    ASSERT_TRUE(WriteProfileString(file_, "A", "w", "new"));
    EXPECT_EQ(ReadFile(file_), "[A]\r\nx=1\r\nw=new\r\n\r\n[B]\r\nz=3\r\n");
    ASSERT_TRUE(WriteProfileString(file_, "B", "q", "9"));
    EXPECT_EQ(ReadFile(file_), "[A]\r\nx=1\r\nw=new\r\n\r\n[B]\r\nz=3\r\nq=9\r\n");
}

TEST_F(ProfileFileTest, NewLinesStartOnALineOfTheirOwnAfterAnUnterminatedLastLine)
{
    struct Case {
        const char* before;
        const char* section;
        const char* after;
    };
    // The last line without a line end, or cut after the CR of its CR LF.
    const Case cases[] = {
        {"[A]\nx=1", "C", "[A]\nx=1\r\n[C]\r\nk=v\r\n"},
        {"[A]", "A", "[A]\r\nk=v\r\n"},
        {"[A]\r\nx=1\r", "A", "[A]\r\nx=1\r\nk=v\r\n"},
        {"[A]\r", "A", "[A]\r\nk=v\r\n"},
        {"[A]\r\nx=1\r", "C", "[A]\r\nx=1\r\n[C]\r\nk=v\r\n"},
    };
    for (const Case& c : cases) {
        Write(c.before);
        ASSERT_TRUE(WriteProfileString(file_, c.section, "k", "v")) << c.before;
        EXPECT_EQ(ReadFile(file_), c.after) << c.before;
        std::string value;
        EXPECT_TRUE(ReadProfileString(file_, c.section, "k", value) && value == "v") << c.before;
    }
}

TEST_F(ProfileFileTest, ManyWritesInOneEditGiveWhatOneWriteAtATimeGives)
{
    // One edit keeps its parsed lines between writes and reads again only from the line a write
    // touched: writes that lengthen, shorten, append to a section, add sections and complete an
    // unterminated last line must leave the same bytes as the same writes made one per file.
    struct Edit {
        const char* section;
        const char* key;
        const char* value;
    };
    // Names repeat in different case on purpose: "x" first grows to the long text and is then
    // replaced through section "a", key "X", leaving "X=2". Emptying z also completes the last
    // line, and w goes from "new" to "n".
    const Edit edits[] = {
        {"A", "x", "a much longer value than before"},
        {"B", "z", ""},
        {"A", "w", "new"},
        {"C", "k", "1"},
        {"a", "X", "2"},
        {"B", "q", "9"},
        {"C", "k", "22"},
        {"D", "m", "last"},
        {"A", "w", "n"},
    };
    const std::string start = "; keep\n[A]\nx = 1\n\n[B]\r\nz=3";
    // This copy takes one complete read and write of the file per entry and serves as the
    // reference for the edit below.
    const std::string single = dir_.File("Single.cfg");
    WriteFile(single, start);
    for (const Edit& w : edits) {
        ASSERT_TRUE(WriteProfileString(single, w.section, w.key, w.value)) << w.section << " " << w.key;
    }
    Write(start);
    // Without the second constructor argument the edit starts from the text already in the file,
    // so lines it does not touch reach the result.
    ProfileFileEdit edit(file_);
    for (const Edit& w : edits) {
        edit.WriteString(w.section, w.key, w.value);
    }
    ASSERT_TRUE(edit.Commit());
    EXPECT_EQ(ReadFile(file_), ReadFile(single));
    std::string value;
    EXPECT_TRUE(ReadProfileString(file_, "A", "x", value) && value == "2");
    EXPECT_TRUE(ReadProfileString(file_, "C", "k", value) && value == "22");
}

TEST_F(ProfileFileTest, WriteCreatesAMissingFileButNotItsFolder)
{
    const std::string fresh = dir_.File("Fresh.cfg");
    ASSERT_TRUE(WriteProfileString(fresh, "Sec", "Key", "Val"));
    EXPECT_EQ(ReadFile(fresh), "[Sec]\r\nKey=Val\r\n");
    // A missing folder is a failure, not something to create, so the caller has to make it first.
    EXPECT_FALSE(WriteProfileString(dir_.File("NoFolder/x.cfg"), "Sec", "Key", "Val"));
}

TEST_F(ProfileFileTest, NumberForms)
{
    struct Case {
        int radix;
        uint32_t value;
        std::string stored;
    };
    // Radix 16, 8 and 2 are padded to the digits a full 32-bit value needs: 8, 11 and 32. Decimal
    // has no padding, and radix 7 is stored as decimal, so 12 stays "12".
    const Case cases[] = {
        {16, 255, "000000FF"},
        {8, 255, "00000000377"},
        {2, 255, std::string(24, '0') + "11111111"},
        {2, 5, std::string(29, '0') + "101"},
        {10, 255, "255"},
        {10, 0xFFFFFFFFu, "4294967295"},
        {7, 12, "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radix);
        ASSERT_TRUE(WriteProfileNumber(file_, "N", "v", c.radix, c.value));
        std::string out;
        ASSERT_TRUE(ReadProfileString(file_, "N", "v", out));
        EXPECT_EQ(out, c.stored);
    }
    ASSERT_TRUE(WriteProfileInt(file_, "N", "i", -1));
    ASSERT_TRUE(WriteProfileYesNo(file_, "N", "f", false));
    // The loop kept replacing the same key, so only the radix 7 text from its last row remains;
    // the two later keys follow in the order they were written.
    EXPECT_EQ(ReadFile(file_), "[N]\r\nv=12\r\ni=-1\r\nf=NO\r\n");
}

// These texts would not read back as written: a line break in a value starts a second line, "="
// ends a key early and "]" closes a heading early. Empty names are refused too, and a refusal
// leaves the bytes as they were.
TEST_F(ProfileFileTest, WritesThatWouldBreakTheFileAreRefused)
{
    Write("[A]\r\nx=1\r\n");
    EXPECT_FALSE(WriteProfileString(file_, "A", "x", "two\r\nlines"));
    EXPECT_FALSE(WriteProfileString(file_, "A", "k=y", "v"));
    EXPECT_FALSE(WriteProfileString(file_, "A]", "k", "v"));
    EXPECT_FALSE(WriteProfileString(file_, "A", "", "v"));
    EXPECT_FALSE(WriteProfileString(file_, "", "k", "v"));
    EXPECT_EQ(ReadFile(file_), "[A]\r\nx=1\r\n");
}

TEST_F(ProfileFileTest, ReadOnlyFileIsProtectedAndNotWritten)
{
    Write("[A]\r\nx=1\r\n");
    EXPECT_FALSE(IsFileWriteProtected(file_));
    // A missing file does not count as protected, which fits with writes being able to create one.
    EXPECT_FALSE(IsFileWriteProtected(dir_.File("missing.cfg")));
    ASSERT_EQ(::chmod(file_.c_str(), 0444), 0);
    EXPECT_TRUE(IsFileWriteProtected(file_));
    EXPECT_FALSE(WriteProfileString(file_, "A", "x", "2"));
    EXPECT_EQ(ReadFile(file_), "[A]\r\nx=1\r\n");
}

TEST_F(ProfileFileTest, ModeOfARewrittenFileIsKept)
{
    Write("[A]\r\nx=1\r\n");
    ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
    ASSERT_TRUE(WriteProfileString(file_, "A", "x", "2"));
    struct stat info {};
    ASSERT_EQ(::stat(file_.c_str(), &info), 0);
    // st_mode also carries the file type, so the mask leaves just the permission and special bits
    // for the comparison.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(ProfileFileTest, BinaryAndMalformedContentNeverCrashes)
{
    // The explicit length keeps the NUL bytes, at which a plain C string would end. The unclosed
    // "[A" is no heading, so "k=v" after it still belongs to section A.
    std::string junk("[A]\n\0\0\xff\xfe=\x01\n[\n]=]\n=novalue\n[A\nk=v\n", 34);
    junk += std::string(200000, 'q');  // a very long line without any newline
    Write(junk);
    std::string out;
    EXPECT_TRUE(ReadProfileString(file_, "A", "k", out));
    EXPECT_EQ(out, "v");
    ASSERT_TRUE(WriteProfileString(file_, "A", "k", "w"));
    ASSERT_TRUE(WriteProfileString(file_, "Z", "k", "z"));
    const std::string after = ReadFile(file_);
    // The first 20 bytes lie before the line with k, so neither write may change them. Section Z
    // has to start on a new line after the very long one, or its key could not be read back.
    EXPECT_EQ(after.substr(0, 20), junk.substr(0, 20));
    EXPECT_TRUE(ReadProfileString(file_, "Z", "k", out));
    EXPECT_EQ(out, "z");
}

TEST(FileTitle, NameWithoutFolderAndExtension)
{
    struct Case {
        std::string path, title;
    };
    // The title starts after the last slash, backslash or drive colon and ends at the first dot,
    // so "a.b.TARNB" gives "a". Outer blanks are trimmed, a path ending in a slash gives an empty
    // title, and the result is cut to 259 characters.
    const Case cases[] = {
        {"C:\\Prog\\Setup\\MyRun.TARNB", "MyRun"},
        {"/opt/tarn/Setup/MyRun.TARNB", "MyRun"},
        {"a.b.TARNB", "a"},
        {"", ""},
        {"D:\\x\\Name  ", "Name"},
        {"  D:\\x\\Name  ", "Name"},
        {"C:Name.txt", "Name"},
        {"/folder/", ""},
        {"NoExtension", "NoExtension"},
        {std::string(300, 'p') + ".TARNB", std::string(259, 'p')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileTitleOf(c.path), c.title);
    }
}

}  // namespace
