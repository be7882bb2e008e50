#pragma once
// Helpers of the support-library tests: a temporary folder made current for the test's length,
// whole-file reads and writes, and a quiet speaker for every test.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <functional>

namespace vextest {

// The one application object of the support-library tests, made on first use.
inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "vexlibs_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline bool Exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// A fresh folder under /tmp, made the current directory; the old one is restored at the end.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/vextest.XXXXXX";
        const char* made = ::mkdtemp(pattern);
        path_ = made != nullptr ? made : "/tmp";
        char cwd[4096];
        previous_ = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
    }
    ~TempDir()
    {
        if (::chdir(previous_.c_str()) != 0) {
            // nothing more to restore
        }
        const std::string command = "rm -rf '" + path_ + "'";
        (void)std::system(command.c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    void MakeCurrent() const
    {
        ASSERT_EQ(::chdir(path_.c_str()), 0);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    void MakeFolder(const std::string& name) const { ::mkdir(File(name).c_str(), 0755); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

// Faults that need a file system of their own run in a child process with a private mount
// table, so nothing is mounted on the machine itself. The child exits 0 when the old text
// survived whole and the reason was given, 77 when it cannot mount (not root, or no mount
// namespaces here).
inline int RunInPrivateMount(const std::string& folder, const char* options, const std::function<bool()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tarntest", folder.c_str(), "tmpfs", 0, options) != 0) {
            ::_exit(77);
        }
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace vextest
