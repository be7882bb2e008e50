/*
 * Appends journal lines to one file per UTC day and removes day files that are too old. Write
 * keeps the descriptor open between calls and changes it when the path for the given time differs
 * from the open one. A failed open or write ends in Stop, after which Write returns false without
 * touching the disk. DeleteOldFiles goes by the file names alone and works whether or not the
 * journal has stopped.
 */
#include "Common/journal/JournalWriter.h"

#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexFileAccess.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSysUtils.h"
#include "VexLibs/VexTimeUnit.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kDayFileExtension = ".jsonl";

// The day a file name "YYYY-MM-DD.jsonl" stands for; nothing for any other name.
std::optional<std::chrono::sys_days> DayOfFileName(const std::string& name) {
    const std::string extension = kDayFileExtension;
    if (name.size() != 10 + extension.size() || name.compare(10, extension.size(), extension) != 0) return {};
    // Checking each character first means that std::stoi below gets digits only and cannot throw.
    for (std::size_t i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return {};
    }
    const int year = std::stoi(name.substr(0, 4));
    const unsigned month = static_cast<unsigned>(std::stoi(name.substr(5, 2)));
    const unsigned day = static_cast<unsigned>(std::stoi(name.substr(8, 2)));
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    // A name such as 2024-02-30 passes the digit test but is no calendar day.
    if (!date.ok()) return {};
    return std::chrono::sys_days{date};
}

}  // namespace

JournalWriter::JournalWriter(std::string folder, std::string program, std::string ownHost)
    : folder_(std::move(folder)), program_(std::move(program)), ownHost_(std::move(ownHost)) {}

JournalWriter::~JournalWriter() { CloseDayFile(); }

std::string JournalWriter::FilePathFor(int64_t utcMs) const {
    return folder_ + "/" + UtcDateText(utcMs) + kDayFileExtension;
}

bool JournalWriter::Write(const JournalEvent& event, int64_t utcMs) {
    if (stopped_) return false;
    const std::string path = FilePathFor(utcMs);
    if (fd_ < 0 || path != openPath_) {
        // A new UTC day (or a clock step over midnight) goes to the file of its own day.
        CloseDayFile();
        if (!OpenDayFile(path)) return false;
    }
    const std::string line = JournalLine(event, utcMs, program_, ownHost_);
    struct stat info {};
    // The size to cut back to if the write fails partway; -1 means it is unknown and nothing is
    // cut.
    const off_t sizeBefore = ::fstat(fd_, &info) == 0 ? info.st_size : -1;
    const int failure = WriteWhole(fd_, line);
    if (failure != 0) {
        // Leave only whole lines behind.
        if (sizeBefore >= 0 && ::ftruncate(fd_, sizeBefore) != 0) {}
        // Stop closes the descriptor, so it has to come after the truncation.
        Stop(path + ": " + SystemErrorText(failure));
        return false;
    }
    return true;
}

bool JournalWriter::OpenDayFile(const std::string& path) {
    std::string why;
    fd_ = OpenForAppendInFolder(folder_, path, why);
    if (fd_ < 0) {
        Stop(why);
        return false;
    }
    openPath_ = path;
    return true;
}

// May be called with no file open; resetting both members makes the next Write open a file again.
void JournalWriter::CloseDayFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    openPath_.clear();
}

void JournalWriter::Stop(const std::string& why) {
    CloseDayFile();
    stopped_ = true;
    stopReason_ = why;
    LogInfo("Journal stopped: " + why, 1);
}

int JournalWriter::DeleteOldFiles(int keepDays, int64_t utcMs) {
    namespace fs = std::filesystem;
    using namespace std::chrono;
    // Rounds down to midnight UTC, so ages are counted in whole days whatever the time of day.
    const sys_days today = floor<days>(sys_time<milliseconds>{milliseconds{utcMs}});
    int deleted = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        const std::optional<sys_days> day = DayOfFileName(it->path().filename().string());
        // With keepDays 90 on 2024-05-01, the file of 2024-02-01 is 90 days old and stays, while
        // that of 2024-01-31 goes. Files dated after today have a negative age and stay too.
        if (!day || (today - *day).count() <= keepDays) continue;
        // A link, a folder or anything else of that name is not the journal's: leave it.
        const std::string path = it->path().string();
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // A file that cannot be removed is passed over and not counted.
        if (::unlink(path.c_str()) == 0) ++deleted;
    }
    if (deleted > 0) {
        LogInfo("Journal: deleted " + std::to_string(deleted) + " day files older than " + std::to_string(keepDays) +
                    " days",
                0);
    }
    return deleted;
}

std::string JournalFolderPath() { return StartPath(kJournalFolderName); }
