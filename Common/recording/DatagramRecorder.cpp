#include "Common/recording/DatagramRecorder.h"

#include "Common/recording/PcapngBlocks.h"
#include "Common/recording/RecordingFiles.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexFileAccess.h"
#include "VexLibs/VexSysUtils.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class DiskFileSink : public RecordingFileSink {
public:
    DiskFileSink(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~DiskFileSink() override { ::close(fd_); }

    int Append(const uint8_t* data, std::size_t size) override {
        std::size_t done = 0;
        int failure = 0;
        while (done < size) {
            const ssize_t written = ::write(fd_, data + done, size - done);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                failure = written < 0 ? errno : ENOSPC;
                break;
            }
            done += static_cast<std::size_t>(written);
        }
        if (failure != 0) {
            // Only whole blocks stay behind.
            if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) {}
            return failure;
        }
        size_ += size;
        return 0;
    }

    std::function<void()> SyncJob() override {
        const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return {};
        return [copy] {
            ::fdatasync(copy);
            ::close(copy);
        };
    }

private:
    int fd_;
    uint64_t size_;
};

class DiskStorage : public RecordingStorage {
public:
    std::unique_ptr<RecordingFileSink> Open(const std::string& path, uint64_t& size, std::string& error) override {
        FileResult opened;
        const int fd = OpenForAppend(path, false, opened);
        if (fd < 0) {
            error = opened.problem == FileProblem::System ? path + ": " + SystemErrorText(opened.error)
                                                          : FileLogText(path, opened, FileUse::Write);
            return nullptr;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            error = path + ": " + SystemErrorText(errno);
            ::close(fd);
            return nullptr;
        }
        size = static_cast<uint64_t>(info.st_size);
        if (size > 0) {
            // Left by an earlier run in this hour: keep its whole blocks, drop a block a crash cut.
            const int reading = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            struct stat seen {};
            const bool same = reading >= 0 && ::fstat(reading, &seen) == 0 && seen.st_ino == info.st_ino &&
                              seen.st_dev == info.st_dev;
            const uint64_t whole = same ? WholeBlockLength(reading, size) : 0;
            if (reading >= 0) ::close(reading);
            if (!same || whole == 0) {
                error = path + " is no recording: move it out of the recording folder";
                ::close(fd);
                return nullptr;
            }
            if (whole < size && ::ftruncate(fd, static_cast<off_t>(whole)) != 0) {
                error = path + ": " + SystemErrorText(errno);
                ::close(fd);
                return nullptr;
            }
            size = whole;
        }
        return std::make_unique<DiskFileSink>(fd, size);
    }
};

// The temporary files of compressions that a crash interrupted.
void RemoveCompressionLeftovers(const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return;
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        const std::string suffix = ".gz.tmp";
        if (name.size() < 2 || name[0] != '.' || name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        RecordingName parsed;
        const std::string plain = name.substr(1, name.size() - 1 - suffix.size());
        if (ParseRecordingFileName(plain, parsed) && !parsed.compressed) leftovers.push_back(name);
    }
    for (const std::string& name : leftovers) ::unlink((folder + "/" + name).c_str());
}

}  // namespace

std::unique_ptr<RecordingStorage> MakeDiskRecordingStorage() { return std::make_unique<DiskStorage>(); }

DatagramRecorder::DatagramRecorder(std::string folder, std::string application, int keepDays,
                                   std::function<int64_t()> utcUs, std::function<int64_t()> steadyMs,
                                   std::unique_ptr<RecordingStorage> storage)
    : folder_(std::move(folder)),
      application_(std::move(application)),
      keepDays_(keepDays),
      utcUs_(std::move(utcUs)),
      steadyMs_(std::move(steadyMs)),
      storage_(storage ? std::move(storage) : MakeDiskRecordingStorage()) {
    const int64_t now = utcUs_();
    const int64_t hour = RecordingHourOf(now);
    RemoveCompressionLeftovers(folder_);
    RemoveExpired(now);
    // Hours an earlier run left plain (it ended or crashed before it could compress them); the
    // current hour is added to instead.
    for (const std::string& name : RecordingFileNames(folder_)) {
        RecordingName parsed;
        if (ParseRecordingFileName(name, parsed) && !parsed.compressed && parsed.hour != hour) {
            worker_.Compress(folder_ + "/" + name);
        }
    }
    sinkHour_ = waitingHour_ = hour;
    LogInfo("Recording the network records to " + folder_ + " (kept " +
                (keepDays_ > 0 ? std::to_string(keepDays_) + " days)" : std::string("without a time limit)")),
            0);
}

DatagramRecorder::~DatagramRecorder() {
    Flush();
    sink_.reset();
}

std::string DatagramRecorder::FilePathFor(int64_t utcUs) const {
    return folder_ + "/" + RecordingFileName(RecordingHourOf(utcUs));
}

void DatagramRecorder::Record(const UdpEndpoint& source, const UdpEndpoint& destination, const uint8_t* payload,
                              std::size_t size) {
    if (stopped_) return;
    const int64_t now = utcUs_();
    const int64_t hour = RecordingHourOf(now);
    if (hour != waitingHour_) {
        // What waits belongs to the hour before; the new hour's file is opened at the next write.
        Flush();
        if (stopped_) return;
        // A clock that stepped back into an hour whose file is being compressed right now goes on
        // in the open hour's file (the records carry their own times); any other hour, earlier or
        // later, gets its own file.
        if (!worker_.Busy(folder_ + "/" + RecordingFileName(hour))) waitingHour_ = hour;
    }
    packet_.clear();
    if (!AppendIpv4UdpPacket(packet_, source, destination, payload, size)) return;
    AppendPcapngPacket(waiting_, now, packet_.data(), packet_.size());
    if (waiting_.size() >= kRecordingWriteOutBytes) Flush();
}

void DatagramRecorder::Tick() {
    if (stopped_) return;
    const int64_t now = utcUs_();
    const int64_t hour = RecordingHourOf(now);
    if (hour != retentionHour_) RemoveExpired(now);
    // The clock has left the open hour: close it now rather than at the next record, so that it
    // is compressed on time.
    if (hour > waitingHour_) {
        Flush();
        if (stopped_) return;
        waitingHour_ = hour;
        if (sink_) CloseHour();
    }
    const int64_t steady = steadyMs_();
    if (lastWriteMs_ < 0) lastWriteMs_ = steady;
    if (steady - lastWriteMs_ >= kRecordingWriteOutMs || steady < lastWriteMs_) Flush();
}

bool DatagramRecorder::Flush() {
    if (stopped_) return false;
    lastWriteMs_ = steadyMs_();
    if (waiting_.empty()) return true;
    const std::string path = folder_ + "/" + RecordingFileName(waitingHour_);
    if (sink_ && sinkHour_ != waitingHour_) CloseHour();
    if (!sink_) {
        std::error_code error;
        std::filesystem::create_directories(folder_, error);
        if (error) {
            Stop(folder_ + ": " + error.message());
            return false;
        }
        uint64_t size = 0;
        std::string why;
        sink_ = storage_->Open(path, size, why);
        if (!sink_) {
            Stop(why);
            return false;
        }
        sinkHour_ = waitingHour_;
        // Each run starts a section of its own: the file reads as one capture whatever the runs.
        std::vector<uint8_t> header;
        AppendRecordingHeader(header, application_);
        waiting_.insert(waiting_.begin(), header.begin(), header.end());
    }
    if (const int failure = sink_->Append(waiting_.data(), waiting_.size())) {
        Stop(path + ": " + SystemErrorText(failure));
        return false;
    }
    waiting_.clear();
    worker_.Run(sink_->SyncJob());
    return true;
}

void DatagramRecorder::CloseHour() {
    sink_.reset();
    worker_.Compress(folder_ + "/" + RecordingFileName(sinkHour_));
}

void DatagramRecorder::RemoveExpired(int64_t nowUs) {
    retentionHour_ = RecordingHourOf(nowUs);
    const std::vector<std::string> removed = RemoveExpiredRecordings(folder_, nowUs, keepDays_);
    if (!removed.empty()) {
        LogInfo("Recording: removed " + std::to_string(removed.size()) + " hour file(s) older than " +
                    std::to_string(keepDays_) + " days, the oldest " + removed.front(),
                0);
    }
}

void DatagramRecorder::Stop(const std::string& why) {
    stopped_ = true;
    stopReason_ = why;
    waiting_.clear();
    waiting_.shrink_to_fit();
    sink_.reset();
    LogInfo("Recording stopped: " + why, 1);
}
