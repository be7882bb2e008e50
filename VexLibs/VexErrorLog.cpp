#include "VexLibs/VexErrorLog.h"

#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSpeaker.h"
#include "VexLibs/VexSysUtils.h"
#include "VexLibs/VexTimeUnit.h"

#include <cerrno>
#include <cstdio>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <shared_mutex>
#include <sys/stat.h>
#include <unistd.h>

vexerrorlog* TheErrorLog = nullptr;

namespace {

constexpr const char* kClockReinitNote = "  >>>> HAD TO REINIT ErrorLog TIMER";
constexpr const char* kCpuTimeNote = "  >>>> HAD TO USE THE CPU TIME";
constexpr std::chrono::milliseconds kWriterWait(100);

// Guards TheErrorLog itself: every log call reads it shared, start and end replace it.
std::shared_timed_mutex& LogLifetimeLock()
{
    static std::shared_timed_mutex m;
    return m;
}

// The directory LogInfo last made current; LogInfo compares against it instead of asking the
// system on every line.
std::mutex gCwdMutex;
std::string gCurrentDirectory;

// Appends n as decimal zero-padded to width into p; returns the new end.
char* PutNumber(char* p, long long n, int width)
{
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, n < 0 ? -n : n);
    const int len = static_cast<int>(r.ptr - digits);
    if (n < 0) {
        *p++ = '-';
        --width;
    }
    for (int i = len; i < width; ++i) {
        *p++ = '0';
    }
    std::memcpy(p, digits, static_cast<size_t>(len));
    return p + len;
}

// "%03d:%02d:%02d:%09.6f" of the time value, written with "." whatever the locale.
char* PutStamp(char* p, double value)
{
    int day = 0;
    int hours = 0;
    int minutes = 0;
    double seconds = 0;
    SplitSeconds(value, day, hours, minutes, seconds);
    p = PutNumber(p, day, 3);
    *p++ = ':';
    p = PutNumber(p, hours, 2);
    *p++ = ':';
    p = PutNumber(p, minutes, 2);
    *p++ = ':';
    char sec[64];
    auto r = std::to_chars(sec, sec + sizeof sec, seconds, std::chars_format::fixed, 6);
    const int len = static_cast<int>(r.ptr - sec);
    for (int i = len; i < 9; ++i) {
        *p++ = '0';
    }
    std::memcpy(p, sec, static_cast<size_t>(len));
    return p + len;
}

std::string CurrentDirectory()
{
    std::string buffer(4096, '\0');
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        return std::string();
    }
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

void RestoreStartDirectory()
{
    std::lock_guard<std::mutex> guard(gCwdMutex);
    if (StartDirectory.empty() || gCurrentDirectory == StartDirectory) {
        return;
    }
    if (::chdir(StartDirectory.c_str()) == 0) {
        gCurrentDirectory = StartDirectory;
    }
}

std::string FileNamePart(const char* path)
{
    if (path == nullptr) {
        return std::string();
    }
    std::string text(path);
    const std::string::size_type slash = text.find_last_of("/\\");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

// Other parts of the program that change the current directory tell the log, so that the next
// line makes StartDirectory current again.
void ForgetLogDirectory()
{
    std::lock_guard<std::mutex> guard(gCwdMutex);
    gCurrentDirectory.clear();
}

vexerrorlog::vexerrorlog(const std::string& path)
    : clock_(std::make_unique<Ctimerclass>()), path_(path.empty() ? std::string("ErrorLog.Log") : path)
{
    clock_->Rebase();
    line_[0] = '\0';
    // Every run starts a fresh log, in a file of the program's own: a link or a FIFO planted
    // where the log goes is refused rather than followed or waited on.
    fd_ = OpenForAppend(path_, true, openResult_);
}

vexerrorlog::~vexerrorlog()
{
    CloseFile();
}

void vexerrorlog::CloseFile()
{
    if (!mutex_.try_lock_for(kWriterWait)) {
        return;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    mutex_.unlock();
}

void vexerrorlog::ReplaceClock()
{
    retiredClocks_.push_back(std::move(clock_));
    clock_ = std::make_unique<Ctimerclass>();
    clock_->Rebase();
}

void vexerrorlog::WriteLine(std::string_view text, int code)
{
    if (!mutex_.try_lock_for(kWriterWait)) {
        return;
    }
    std::lock_guard<std::timed_mutex> guard(mutex_, std::adopt_lock);
    if (fd_ < 0) {
        return;
    }
    try {
        const char* notes[2] = {nullptr, nullptr};
        int noteCount = 0;
        double now = clock_->GetTime();
        if (now > kMaxSecondsIntoYear) {
            clock_->Rebase();
            now = clock_->GetTime();
            notes[noteCount++] = kClockReinitNote;
        }
        if (now < 0.000001) {
            ReplaceClock();
            now = clock_->GetTime();
            notes[noteCount++] = kCpuTimeNote;
        }
        char* p = line_;
        p = PutNumber(p, code, 6);
        *p++ = ' ';
        *p++ = ' ';
        p = PutStamp(p, now);
        *p++ = ' ';
        *p++ = ' ';
        size_t notesLength = 0;
        for (int i = 0; i < noteCount; ++i) {
            notesLength += std::strlen(notes[i]);
        }
        // Room left for the text: the notes and CR LF always fit behind it.
        const size_t used = static_cast<size_t>(p - line_);
        const size_t room = kLineSize - used - notesLength - 2;
        const size_t textLength = text.size() < room ? text.size() : room;
        std::memcpy(p, text.data(), textLength);
        p += textLength;
        for (int i = 0; i < noteCount; ++i) {
            const size_t n = std::strlen(notes[i]);
            std::memcpy(p, notes[i], n);
            p += n;
        }
        *p++ = '\r';
        *p++ = '\n';
        const char* out = line_;
        size_t left = static_cast<size_t>(p - line_);
        while (left > 0) {
            const ssize_t written = ::write(fd_, out, left);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                break;
            }
            out += written;
            left -= static_cast<size_t>(written);
        }
    } catch (...) {
        // A line that cannot be composed or written is lost; the program goes on.
    }
}

double vexerrorlog::GetTime()
{
    if (!mutex_.try_lock_for(kWriterWait)) {
        return -1.0;
    }
    std::lock_guard<std::timed_mutex> guard(mutex_, std::adopt_lock);
    return clock_->GetTime();
}

std::string LogStampText(double secondsIntoYear)
{
    char buffer[96];
    char* end = PutStamp(buffer, secondsIntoYear);
    return std::string(buffer, end);
}

std::string ComposeLogPath(const char* logName, const char* logFolder, const char* fallbackName)
{
    if (logName == nullptr && logFolder == nullptr && fallbackName == nullptr) {
        return std::string();
    }
    const std::string fallback = fallbackName != nullptr ? fallbackName : "LogFile";
    const std::string name = logName != nullptr ? logName : fallback;
    if (logFolder != nullptr && logFolder[0] != '\0') {
        std::string folder(logFolder);
        for (char& c : folder) {
            if (c == '\\') {
                c = '/';
            }
        }
        if (folder.front() != '/') {
            folder.insert(folder.begin(), '/');
        }
        if (folder.back() != '/') {
            folder.push_back('/');
        }
        struct stat info {};
        const std::string dir = StartDirectory + folder;
        if (::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            return dir + name + ".Log";
        }
    }
    return StartDirectory + "/" + fallback + ".Log";
}

void StartErrorLog(const char* version, const char* logName, const char* logFolder, const char* fallbackName)
{
    MainWindowHandle = nullptr;
    StartDirectory = CurrentDirectory();
    {
        std::lock_guard<std::mutex> guard(gCwdMutex);
        gCurrentDirectory = StartDirectory;
    }
    const std::string path = ComposeLogPath(logName, logFolder, fallbackName);
    if (!path.empty()) {
        auto* log = new vexerrorlog(path);
        // A log folder that refuses the file (read-only, full): the start folder, as for a
        // missing log folder. Without either, the program runs and says so on its console.
        const std::string fallback = ComposeLogPath(nullptr, nullptr, fallbackName != nullptr ? fallbackName : "LogFile");
        if (!log->OpenResult().Ok() && fallback != path) {
            const std::string why = FileLogText(path, log->OpenResult(), FileUse::Write);
            delete log;
            log = new vexerrorlog(fallback);
            std::fprintf(stderr, "The log file %s; the log goes to %s\n", why.c_str(), fallback.c_str());
        }
        if (!log->OpenResult().Ok()) {
            std::fprintf(stderr, "The log file %s; the program runs without a log\n",
                         FileLogText(log->Path(), log->OpenResult(), FileUse::Write).c_str());
        }
        vexerrorlog* old = nullptr;
        {
            std::unique_lock<std::shared_timed_mutex> lock(LogLifetimeLock(), std::defer_lock);
            if (lock.try_lock_for(std::chrono::seconds(1))) {
                old = TheErrorLog;
            }
            TheErrorLog = log;
        }
        delete old;
        LogInfo("------------------PROGRAM START--------------------", 0);
        LogInfo(std::string("Program Version ") + (version != nullptr ? version : ""), 0);
        // Where the beeps go, so a site that hears nothing can see why.
        if (const std::string speaker = SpeakerOutputDescription(); !speaker.empty()) {
            LogInfo("Speaker output: " + speaker, 0);
        }
    }
    if (TheSpeaker == nullptr) {
        TheSpeaker = new vexspeakerclass();
    }
    ProgramClosing = false;
    SimulationMode = false;
}

void EndErrorLog()
{
    delete TheSpeaker;
    TheSpeaker = nullptr;
    LogInfo("------------------PROGRAM END--------------------", 0);
    std::unique_lock<std::shared_timed_mutex> lock(LogLifetimeLock(), std::defer_lock);
    if (!lock.try_lock_for(std::chrono::seconds(1))) {
        // A writer is stuck inside the log: leave the object alive rather than pull it away.
        if (TheErrorLog != nullptr) {
            TheErrorLog->CloseFile();
        }
        TheErrorLog = nullptr;
        return;
    }
    vexerrorlog* log = TheErrorLog;
    TheErrorLog = nullptr;
    lock.unlock();
    if (log != nullptr) {
        log->CloseFile();
        delete log;
    }
}

void LogInfo(std::string_view text, int code)
{
    RestoreStartDirectory();
    std::shared_lock<std::shared_timed_mutex> lock(LogLifetimeLock(), std::defer_lock);
    if (!lock.try_lock_for(kWriterWait)) {
        return;
    }
    if (TheErrorLog != nullptr) {
        TheErrorLog->WriteLine(text, code);
    }
}

void LogInfo(const char* text, int code)
{
    LogInfo(text != nullptr ? std::string_view(text) : std::string_view(), code);
}

void LogInfoAt(const char* sourceFile, int line, const char* function, std::string_view text, int code)
{
    std::string composed;
    composed.reserve(text.size() + 96);
    composed += '[';
    composed += FileNamePart(sourceFile);
    composed += ':';
    composed += std::to_string(line);
    composed += ' ';
    composed += function != nullptr ? function : "";
    composed += "()] ";
    composed += text;
    LogInfo(composed, code);
}

std::string CurrentLogPath()
{
    std::shared_lock<std::shared_timed_mutex> lock(LogLifetimeLock(), std::defer_lock);
    if (!lock.try_lock_for(kWriterWait) || TheErrorLog == nullptr) {
        return std::string();
    }
    return TheErrorLog->Path();
}

double GetErrorLogTime()
{
    std::shared_lock<std::shared_timed_mutex> lock(LogLifetimeLock(), std::defer_lock);
    if (!lock.try_lock_for(kWriterWait)) {
        return -1.0;
    }
    if (TheErrorLog == nullptr) {
        return SecondsIntoYear();
    }
    return TheErrorLog->GetTime();
}
