// Which key files a program takes as the station's site key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/net/SiteKey.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a new temporary folder, so key files, links and modes left by one test cannot
// affect another.
class SiteKeyFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarn_key_XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string Write(const std::string& name, std::size_t bytes, mode_t mode) {
        const std::string path = dir + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the bytes are
        // written out before the mode is set. The mode needs its own chmod because the umask has a
        // say in the mode at creation.
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'k');
        ::chmod(path.c_str(), mode);
        return path;
    }
    std::string dir;
};

TEST_F(SiteKeyFile, OnlyAPrivateRegularFileOfThisUserWithEnoughBytes) {
    struct Case {
        const char* what;
        std::size_t bytes;
        mode_t mode;
        const char* problem;  // empty: taken
    };
    // The sizes sit on both sides of each limit: 32 and 4096 are taken, 31 and 4097 refused. The
    // refused modes each add a single permission bit for group or others to 0600.
    const Case cases[] = {
        {"private, 32 bytes", 32, 0600, ""},
        {"read-only for its owner, 4096 bytes", 4096, 0400, ""},
        {"31 bytes", 31, 0600, "a key needs at least 32"},
        {"4097 bytes", 4097, 0600, "longer than 4096"},
        {"group may read", 64, 0640, "group or others have access"},
        {"others may read", 64, 0604, "group or others have access"},
        {"group may write", 64, 0620, "group or others have access"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SiteKeyLoad load = LoadSiteKeyFile(Write("site.key", c.bytes, c.mode));
        EXPECT_EQ(load.ok, c.problem[0] == '\0');
        // An empty text is found in any string, so for the accepted cases this always holds and
        // load.ok is the real check.
        EXPECT_NE(load.problem.find(c.problem), std::string::npos) << load.problem;
        // A refused file must leave the key empty, so no partial key can be picked up.
        EXPECT_EQ(load.key.size(), load.ok ? c.bytes : 0u);
    }
}

TEST_F(SiteKeyFile, LinksDirectoriesAndMissingFilesAreRefused) {
    // The link points to a key that is good in itself, as the last line of the test confirms, so
    // the refusal is due to the link alone.
    const std::string key = Write("real.key", 32, 0600);
    const std::string link = dir + "/link.key";
    ASSERT_EQ(::symlink(key.c_str(), link.c_str()), 0);
    // Set to 0700 below, so that access for group or others cannot be the reason for refusing it.
    fs::create_directory(dir + "/folder.key");
    ::chmod((dir + "/folder.key").c_str(), 0700);
    struct Case {
        std::string path;
        const char* problem;
    };
    const Case cases[] = {
        {link, "symbolic link"},
        {dir + "/folder.key", "not a regular file"},
        {dir + "/none.key", "cannot open it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const SiteKeyLoad load = LoadSiteKeyFile(c.path);
        EXPECT_FALSE(load.ok);
        EXPECT_NE(load.problem.find(c.problem), std::string::npos) << load.problem;
    }
    EXPECT_TRUE(LoadSiteKeyFile(key).ok);
}

TEST_F(SiteKeyFile, AFileOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    // Size and mode are acceptable and root can open the file anyway, which leaves the owner as
    // the only ground for refusal.
    const std::string key = Write("theirs.key", 32, 0600);
    ASSERT_EQ(::chown(key.c_str(), 65534, 65534), 0);
    const SiteKeyLoad load = LoadSiteKeyFile(key);
    EXPECT_FALSE(load.ok);
    EXPECT_NE(load.problem.find("another user"), std::string::npos) << load.problem;
}

// An absolute setting is used unchanged, while a relative one is appended to the program folder,
// so the result does not depend on the current directory.
TEST(SiteKeyPath, RelativeSettingsLieInTheProgramFolder) {
    EXPECT_EQ(SiteKeyPath("/etc/tarn/site.key", "/var/lib/tarn/TarnHost"), "/etc/tarn/site.key");
    EXPECT_EQ(SiteKeyPath("Config/site.key", "/var/lib/tarn/TarnHost"), "/var/lib/tarn/TarnHost/Config/site.key");
}

}  // namespace
