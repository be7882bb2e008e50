/*
 * Turns samples into CSV lines, gathers them in memory for one file at a time, and appends them to
 * that file when a write is due. waiting_ and waitingPath_ belong together, so the text is flushed
 * before the path changes. The first failed write sets stopped_ and drops the waiting text, after
 * which new samples are ignored.
 */
#include "Common/trends/TrendRecorder.h"

#include "Common/trends/TrendBounds.h"
#include "Common/trends/TrendCsv.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexFileAccess.h"
#include "VexLibs/VexSysUtils.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// File names carry the host: keep them to characters every file system takes.
std::string FileNamePart(const std::string& host) {
    std::string part;
    for (char c : host) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                           c == '-' || c == '_';
        // A slash must not survive, as it would split the name into folders: "box/2" becomes
        // "box_2".
        part += plain ? c : '_';
    }
    return part.empty() ? std::string("unknown") : part;
}
}  // namespace

TrendRecorder::TrendRecorder(std::string folder, std::string host)
    : folder_(std::move(folder)), host_(std::move(host)) {}

TrendRecorder::~TrendRecorder() { Flush(); }

void TrendRecorder::SetHost(std::string host) {
    if (host == host_) return;
    Flush();
    host_ = std::move(host);
}

std::string TrendRecorder::FilePathFor(int64_t utcMs) const {
    return folder_ + "/" + TrendUtcDateText(utcMs) + "_" + FileNamePart(host_) + ".csv";
}

void TrendRecorder::Append(const TrendSample& sample) {
    if (stopped_) return;
    std::string path = FilePathFor(sample.utcMs);
    if (path != waitingPath_) {
        // A new day (or a clock step over midnight): what is waiting belongs to the old file.
        Flush();
        // The Flush above may have failed and stopped the recording; nothing may be gathered after
        // that.
        if (stopped_) return;
        waitingPath_ = std::move(path);
    }
    waiting_ += TrendCsvLine(sample, host_);
}

bool TrendRecorder::FlushIfDue(int64_t steadyMs) {
    if (stopped_) return false;
    // The first call only starts the interval. Later, a steadyMs below the last one also counts as
    // due.
    if (lastFlushMs_ < 0) lastFlushMs_ = steadyMs;
    if (steadyMs - lastFlushMs_ < kTrendFlushMs && steadyMs >= lastFlushMs_ && waiting_.size() < kTrendFlushBytes) {
        return true;
    }
    lastFlushMs_ = steadyMs;
    return Flush();
}

bool TrendRecorder::Flush() {
    if (stopped_) return false;
    if (waiting_.empty()) return true;
    // The day's file is appended to, never through a link planted in its place.
    std::string why;
    const int fd = OpenForAppendInFolder(folder_, waitingPath_, why);
    if (fd < 0) {
        Stop(why);
        return false;
    }
    struct stat info {};
    const off_t sizeBefore = ::fstat(fd, &info) == 0 ? info.st_size : -1;
    // Only an empty file gets the header, so reopening the day's file adds lines alone. If fstat
    // failed, the size is -1: no header is written and nothing is cut back.
    int failure = sizeBefore == 0 ? WriteWhole(fd, TrendCsvHeader()) : 0;
    if (failure == 0) failure = WriteWhole(fd, waiting_);
    if (failure != 0 && sizeBefore >= 0) {
        // Leave only whole lines behind.
        if (::ftruncate(fd, sizeBefore) != 0) {}
    }
    // close can report a late write error; an earlier failure keeps precedence as the reason.
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        Stop(waitingPath_ + ": " + SystemErrorText(failure));
        return false;
    }
    waiting_.clear();
    return true;
}

void TrendRecorder::StopRecording(const std::string& why) {
    if (stopped_) return;
    // Must come before stopped_ is set, because Flush refuses to write afterwards.
    Flush();
    stopped_ = true;
    stopReason_ = why;
    waiting_.clear();
    waiting_.shrink_to_fit();
}

void TrendRecorder::Stop(const std::string& why) {
    stopped_ = true;
    stopReason_ = why;
    waiting_.clear();
    waiting_.shrink_to_fit();
    LogInfo("Trend recording stopped: " + why, 1);
}
