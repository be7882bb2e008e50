#pragma once
// The per-run error log: one time-stamped line per call, code in the first column.
#include "VexLibs/VexFileAccess.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class Ctimerclass;

class vexerrorlog {
public:
    explicit vexerrorlog(const std::string& path);
    ~vexerrorlog();
    vexerrorlog(const vexerrorlog&) = delete;
    vexerrorlog& operator=(const vexerrorlog&) = delete;

    // Writes "%06d  DDD:HH:MM:SS.ssssss  text[notes]\r\n"; drops the line when the
    // writer lock is not obtained within 100 ms.
    void WriteLine(std::string_view text, int code);
    double GetTime();  // the log clock under the writer lock; -1 when the lock is busy
    const std::string& Path() const { return path_; }
    // Why the file could not be opened at construction (Ok when it opened).
    const FileResult& OpenResult() const { return openResult_; }
    void CloseFile();

    // Tests: hold the clock's own lock to provoke the "CPU TIME" recovery.
    Ctimerclass* Clock() { return clock_.get(); }

    static constexpr size_t kLineSize = 16384;  // a line never exceeds this, CR LF included

private:
    void ReplaceClock();

    std::timed_mutex mutex_;
    std::unique_ptr<Ctimerclass> clock_;
    // Clocks replaced after a lock timeout: whoever still holds their lock may release it safely.
    std::vector<std::unique_ptr<Ctimerclass>> retiredClocks_;
    int fd_ = -1;
    FileResult openResult_;
    std::string path_;
    char line_[kLineSize];
};

extern vexerrorlog* TheErrorLog;

// logName/logFolder/fallbackName may be null ("absent"). logFolder is relative to
// StartDirectory, e.g. "/ErrorLogs/".
void StartErrorLog(const char* version, const char* logName, const char* logFolder,
                   const char* fallbackName);
void EndErrorLog();
void LogInfo(std::string_view text, int code);
void LogInfo(const char* text, int code);
void LogInfoAt(const char* sourceFile, int line, const char* function, std::string_view text, int code);
double GetErrorLogTime();
// The file the running log writes (it may have fallen back to the start folder); empty when no
// log is running.
std::string CurrentLogPath();
// Tells the log that the current directory was changed, so the next line restores StartDirectory.
void ForgetLogDirectory();

// The time column of a log line: "%03d:%02d:%02d:%09.6f" of day, hours, minutes and seconds.
std::string LogStampText(double secondsIntoYear);

// The composed file name rule, exposed for tests and the log viewer.
std::string ComposeLogPath(const char* logName, const char* logFolder, const char* fallbackName);

#define LOG_AT(func, text, code) LogInfoAt(__FILE__, __LINE__, func, text, code)
