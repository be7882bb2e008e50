#include "VexLibs/VexSysUtils.h"

#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexFileAccess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;
#include "VexLibs/VexErrorLog.h"

namespace {

bool ReapWithin(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// True while a process of the group is alive. Read from /proc rather than asked with kill(),
// which also counts members that have exited and wait to be reaped: the group leader until we
// reap it, and children left to an init process that may be slow to reap them (or never does).
bool GroupHasLiveMembers(pid_t group)
{
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return ::kill(-group, 0) == 0;
    }
    bool live = false;
    while (!live) {
        const dirent* entry = ::readdir(proc);
        if (entry == nullptr) {
            break;
        }
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;  // gone meanwhile
        }
        char text[512];
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n <= 0) {
            continue;
        }
        text[n] = '\0';
        // "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses.
        std::string line(text);
        const size_t close = line.rfind(')');
        char state = 0;
        long ppid = 0;
        long pgrp = 0;
        if (close != std::string::npos &&
            std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3) {
            live = pgrp == group && state != 'Z' && state != 'X';
        }
    }
    ::closedir(proc);
    return live;
}

bool GroupEndsWithin(pid_t group, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (!GroupHasLiveMembers(group)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Ends a program that leads its own group, with every process left in the group. The leader is
// reaped only at the end: while it is our unreaped child its process id, and so the group id,
// cannot be given to another process, so the signals reach this group and no other.
void EndProcessGroup(pid_t leader)
{
    if (GroupHasLiveMembers(leader)) {
        ::kill(-leader, SIGTERM);
        if (!GroupEndsWithin(leader, std::chrono::milliseconds(500))) {
            ::kill(-leader, SIGKILL);
            GroupEndsWithin(leader, std::chrono::milliseconds(1000));
        }
    }
    ReapWithin(leader, std::chrono::milliseconds(1000));
}

bool Spawn(const std::string& program, const std::vector<std::string>& args, bool idle, ProcessGroup group,
           pid_t& pid)
{
    std::vector<std::string> argvText;
    argvText.reserve(args.size() + 1);
    argvText.push_back(program);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The new program inherits no descriptor of ours beyond standard input, output and error.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (group == ProcessGroup::Own) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags = static_cast<short>(flags | POSIX_SPAWN_SETPGROUP);
    }
    const short baseFlags = flags;
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    if (idle) {
        sched_param param{};
        param.sched_priority = 0;
        posix_spawnattr_setschedpolicy(&attr, SCHED_IDLE);
        posix_spawnattr_setschedparam(&attr, &param);
        flags = static_cast<short>(flags | POSIX_SPAWN_SETSCHEDULER);
    }
    posix_spawnattr_setflags(&attr, flags);
    int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    if (rc == EPERM || rc == EINVAL) {
        // The idle scheduling class was refused: start at normal class, lowered by nice below.
        posix_spawnattr_setflags(&attr, baseFlags);
        rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    if (idle) {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 19);
    }
    return true;
}

}  // namespace

bool PathExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool FileCanBeOpened(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

bool CopyFileBinary(const std::string& from, const std::string& to)
{
    // The source is read as every file the programs read (a regular file, at most 1 MiB), and
    // the copy replaces the target's name without writing through a link planted there.
    std::string bytes;
    const FileResult read = ReadRegularFile(from, bytes);
    if (!read.Ok()) {
        LogFileProblem(from, read, FileUse::Read);
        return false;
    }
    const FileResult written = ReplaceFile(to, bytes);
    if (!written.Ok()) {
        LogInfo(FileLogText(to, written, FileUse::Write), 1);
        return false;
    }
    return true;
}

void BackupFile(const std::string& path)
{
    if (path.empty() || !ExamineFile(path).Ok()) {
        return;
    }
    CopyFileBinary(path, path + ".BAK");
}

bool ChangeToDirectory(const std::string& path)
{
    const bool ok = !path.empty() && ::chdir(path.c_str()) == 0;
    ForgetLogDirectory();
    return ok;
}

bool RunProgram(const std::string& program, const std::vector<std::string>& args, bool idle, ProcessRecord& record,
                ProcessGroup group)
{
    if (program.empty()) {
        return false;
    }
    pid_t pid = 0;
    if (!Spawn(program, args, idle, group, pid)) {
        return false;
    }
    record.pid = pid;
    record.group = group;
    return true;
}

void KillProgram(ProcessRecord& record)
{
    if (record.pid <= 0) {
        record = ProcessRecord{};
        return;
    }
    const pid_t pid = record.pid;
    const ProcessGroup group = record.group;
    record = ProcessRecord{};
    if (group == ProcessGroup::Own) {
        EndProcessGroup(pid);
        return;
    }
    // A program that already ended is only reaped; one that runs is asked to stop, then forced.
    if (ReapWithin(pid, std::chrono::milliseconds(0))) {
        return;
    }
    ::kill(pid, SIGTERM);
    if (ReapWithin(pid, std::chrono::milliseconds(500))) {
        return;
    }
    ::kill(pid, SIGKILL);
    ReapWithin(pid, std::chrono::milliseconds(1000));
}

void PowerOffWindows()
{
    PowerOffWindows(kPowerOffWait);
}

void PowerOffWindows(std::chrono::milliseconds wait)
{
    const std::vector<std::string> command = SplitCommandLine(ThePlatformConfig().PowerOffCommand);
    if (command.empty()) {
        return;
    }
    ProcessRecord record;
    if (!RunProgram(command.front(), std::vector<std::string>(command.begin() + 1, command.end()), false, record)) {
        std::fprintf(stderr, "The power-off command %s cannot be started\n", command.front().c_str());
        return;
    }
    // The program ends right after this; a service manager then stops what is left of it, so the
    // command is given the time to hand its request on (systemctl poweroff asks logind and ends).
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(record.pid, &status, WNOHANG);
        if (r == record.pid) {
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                // The log has ended by now: the console (the service's journal) says it.
                std::fprintf(stderr, "The power-off command %s failed (%s %d); the PC stays on\n",
                             command.front().c_str(), WIFEXITED(status) ? "exit status" : "signal",
                             WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
            }
            return;
        }
        if (r < 0 || std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool IsWow64()
{
    return false;
}

std::string SystemErrorText(int code)
{
    return std::system_category().message(code);
}
