#pragma once
// The journal of one program: every setup change, command and alarm as one JSON line
// (JournalEvent.h) in the file of its UTC day, "<folder>/YYYY-MM-DD.jsonl", the folder being
// "Journal" beside "ErrorLogs". Each line is written at once with a single write(2) on a
// descriptor opened for appending (never through a link, only a regular file of one name), so a
// crash of the program loses no event that was written and two lines never mix.
//
// A write that fails (a full disk, a folder that cannot be made, a link in the file's place)
// stops the journal for the rest of the run with one log line; the file keeps only whole lines,
// and the program goes on. Nothing here throws. One thread (the user-interface thread) writes.
#include "Common/journal/JournalEvent.h"

#include <cstdint>
#include <string>

inline constexpr const char* kJournalFolderName = "Journal";
inline constexpr int kJournalDefaultKeepDays = 90;

class JournalWriter {
public:
    // folder: where the day files go (made when the first line is written). program: "TarnHost"
    // or "TarnRemote". ownHost: this PC's address, the host of events that name none.
    JournalWriter(std::string folder, std::string program, std::string ownHost);
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Writes the event's line at utcMs into that day's file. False once the journal stopped.
    bool Write(const JournalEvent& event, int64_t utcMs);

    // Deletes the day files of more than keepDays days before the day of utcMs (today's file and
    // those of the keepDays days before stay). Only regular files named as a day file are
    // touched. Returns how many were deleted; logs one line when any were.
    int DeleteOldFiles(int keepDays, int64_t utcMs);

    bool Stopped() const { return stopped_; }
    const std::string& StopReason() const { return stopReason_; }
    std::string FilePathFor(int64_t utcMs) const;
    const std::string& Folder() const { return folder_; }
    void SetOwnHost(std::string host) { ownHost_ = std::move(host); }

private:
    bool OpenDayFile(const std::string& path);
    void CloseDayFile();
    void Stop(const std::string& why);

    std::string folder_;
    std::string program_;
    std::string ownHost_;
    std::string openPath_;
    int fd_ = -1;
    bool stopped_ = false;
    std::string stopReason_;
};

// The journal folder of the program folder: StartDirectory + "/Journal".
std::string JournalFolderPath();
