#pragma once
// What makes one program of the system itself: its names, version, log and lock files and the
// texts of its --help. Each program defines one and hands it to the shared parts.
struct ProgramIdentity {
    const char* programName;   // "TarnHost": command name, Qt application name
    const char* caption;       // "TARN Host": the main window's caption starts with it
    const char* productName;   // "TARN Vor": the About box's product text
    const char* version;       // "1.49"
    const char* logName;       // "TarnHostApp.Log": the log file is this + ".Log"
    const char* logFolder;     // "/ErrorLogs/" under the program folder
    const char* lockFileName;  // "Protect_TarnHost.lock" in the lock folder
    const char* summary;       // --help: what the program is for, one paragraph
    const char* files;         // --help: the files under the program folder, one per line
    bool headlessOffered = false;  // --headless: runs without a display
    bool replayOffered = false;    // --replay FILE...: replays recordings instead of listening
};
