#pragma once
// The black-box recording of a program's network records: every status and command datagram it
// sends, takes in or carries out, as the IPv4/UDP packet it was (real addresses and ports, the
// site key's trailer included when it had one) with its send or receive time, in pcapng files
// per UTC hour in the recording folder (RecordingFiles.h). Wireshark and tshark read them as a
// capture, and the replay reads them back (RecordingPlayer.h).
//
// Records are gathered in memory and written out as whole blocks at least every
// kRecordingWriteOutMs (sooner when kRecordingWriteOutBytes wait), and then written through to
// the disk by the worker, so a crash of the program or of the PC loses at most the last 10 s and
// leaves a file that reads up to its last whole block. A closed hour is compressed by the worker;
// the hours past the retention are removed at start and every hour. A write that fails (a full
// disk) stops the recording for the rest of the run with one log line; nothing throws, and the
// program goes on.
#include "Common/recording/RecordingWorker.h"
#include "Common/recording/UdpPacket.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr int64_t kRecordingWriteOutMs = 5000;
inline constexpr std::size_t kRecordingWriteOutBytes = 256 * 1024;

// One open hour file, as the recorder appends to it.
class RecordingFileSink {
public:
    virtual ~RecordingFileSink() = default;
    // Appends all of the bytes or none of them: 0, or the errno with the file as it was.
    virtual int Append(const uint8_t* data, std::size_t size) = 0;
    // A job for the worker that writes what was appended through to the disk; empty: none.
    virtual std::function<void()> SyncJob() = 0;
};

// Where the hour files are: the disk for the programs, a failing one for tests.
class RecordingStorage {
public:
    virtual ~RecordingStorage() = default;
    // Opens the file for appending, made when missing and cut back to its last whole block (a
    // crash may have left half of one). size: its size then. Null with the reason.
    virtual std::unique_ptr<RecordingFileSink> Open(const std::string& path, uint64_t& size, std::string& error) = 0;
};
std::unique_ptr<RecordingStorage> MakeDiskRecordingStorage();

class DatagramRecorder {
public:
    // folder: the recording folder (made when the first records are written). application: the
    // program and version the files name as their writer. keepDays: the retention (0: keep all).
    // utcUs: the wall clock in microseconds since 1970 UTC; steadyMs: a monotonic clock. Removes
    // the hours past the retention and queues the hours a previous run left uncompressed.
    DatagramRecorder(std::string folder, std::string application, int keepDays, std::function<int64_t()> utcUs,
                     std::function<int64_t()> steadyMs, std::unique_ptr<RecordingStorage> storage = nullptr);
    // Writes out what waits; the open hour stays plain (a later run in the same hour adds to it,
    // and the first run after that hour compresses it).
    ~DatagramRecorder();
    DatagramRecorder(const DatagramRecorder&) = delete;
    DatagramRecorder& operator=(const DatagramRecorder&) = delete;

    // One datagram as it went on the wire, at the clock's time now.
    void Record(const UdpEndpoint& source, const UdpEndpoint& destination, const uint8_t* payload, std::size_t size);
    // From the run loop: writes out what waits when it is due, closes an hour the clock has left,
    // and removes the expired hours once an hour.
    void Tick();
    // Writes out what waits now. False once the recording stopped.
    bool Flush();

    bool Stopped() const { return stopped_; }
    const std::string& StopReason() const { return stopReason_; }
    const std::string& Folder() const { return folder_; }
    std::string FilePathFor(int64_t utcUs) const;
    std::size_t WaitingBytes() const { return waiting_.size(); }
    RecordingWorker& Worker() { return worker_; }

private:
    void CloseHour();
    void Stop(const std::string& why);
    void RemoveExpired(int64_t nowUs);

    // The worker goes last: it finishes the writes through that the recorder's end queues.
    RecordingWorker worker_;
    std::string folder_;
    std::string application_;
    int keepDays_;
    std::function<int64_t()> utcUs_;
    std::function<int64_t()> steadyMs_;
    std::unique_ptr<RecordingStorage> storage_;
    std::unique_ptr<RecordingFileSink> sink_;
    int64_t sinkHour_ = 0;
    int64_t waitingHour_ = 0;
    std::vector<uint8_t> waiting_;  // whole blocks not yet written, of waitingHour_
    std::vector<uint8_t> packet_;
    int64_t lastWriteMs_ = -1;
    int64_t retentionHour_ = 0;
    bool stopped_ = false;
    std::string stopReason_;
};
