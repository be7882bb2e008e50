#pragma once
// The files of a recording folder ("Recordings" beside "ErrorLogs"): one per UTC hour, named
// "YYYY-MM-DDTHH.pcapng" while the hour is written and "YYYY-MM-DDTHH.pcapng.gz" once it is
// closed and compressed; how old a file is by its name; the whole blocks of a file that a crash
// cut short; the compression of a closed hour; and the removal of the hours past the retention.
// Files are opened without following links (VexFileAccess.h); names that are not a recording's
// are never touched.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr const char* kRecordingFolderName = "Recordings";
inline constexpr const char* kRecordingPlainSuffix = ".pcapng";
inline constexpr const char* kRecordingCompressedSuffix = ".pcapng.gz";
inline constexpr int64_t kRecordingHourUs = 3600LL * 1'000'000;
inline constexpr int kRecordingDefaultKeepDays = 30;

// The hour (since 1970-01-01 UTC) a time lies in.
int64_t RecordingHourOf(int64_t utcUs);
// "2026-12-15T14.pcapng" for the hour.
std::string RecordingFileName(int64_t hour);

struct RecordingName {
    int64_t hour = 0;
    bool compressed = false;
};
// Reads a recording's file name; false for any other name.
bool ParseRecordingFileName(const std::string& name, RecordingName& out);

// The names of the recording files in the folder (plain and compressed), sorted; none when the
// folder is missing.
std::vector<std::string> RecordingFileNames(const std::string& folder);

// The length of the whole pcapng blocks at the start of an open file (readable descriptor),
// as far as their headers and trailers agree; fileSize when the file ends on a block.
uint64_t WholeBlockLength(int fd, uint64_t fileSize);

// Removes the recordings of the hours that ended more than keepDays days before nowUs (keepDays
// 0: none). Returns the names removed; a file that cannot be removed is logged and left.
std::vector<std::string> RemoveExpiredRecordings(const std::string& folder, int64_t nowUs, int keepDays);

// Compresses a closed hour: the whole blocks of "<name>.pcapng" are appended as a gzip member to
// "<name>.pcapng.gz" (made when missing; a file that already holds members keeps them, so a
// restart within an hour leaves one file of two sections), through a temporary file renamed
// over it, and the plain file is then removed. keepGoing is asked between steps; when it says
// no, the compression stops and leaves the plain file as it was. False with the reason when the
// hour could not be compressed (the plain file stays).
bool CompressRecording(const std::string& plainPath, const std::function<bool()>& keepGoing, std::string& error);
// The temporary file CompressRecording writes for a plain file; a leftover of a crash is removed
// at start.
std::string CompressionTempPath(const std::string& plainPath);
