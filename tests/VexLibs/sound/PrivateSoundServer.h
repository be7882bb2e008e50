#pragma once
// A PulseAudio daemon of the test's own, so a test can hear what the program plays without a
// sound card and without touching the user's sound server: it runs from a fresh temporary
// folder (runtime folder, configuration, socket), plays into a null sink, and that sink's
// monitor is recorded with parecord and read back through sox.
#include <QProcess>

#include <string>
#include <vector>

class PrivateSoundServer {
public:
    // Starts the daemon and waits (bounded) until it takes connections.
    PrivateSoundServer();
    // Ends the recording and the daemon and removes the folder.
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // False, with the reason, where no sound server can be started here.
    bool Ready() const { return reason_.empty(); }
    const std::string& Reason() const { return reason_; }
    // The server's address, for PULSE_SERVER.
    const std::string& Address() const { return address_; }

    // The streams playing into the server now (-1 when pactl cannot tell).
    int PlayingStreams();

    // Records the null sink's monitor from now on; false (with a reason) when it does not start.
    bool StartRecording(std::string& failure);
    // Ends the recording and returns it as one channel of samples (-1..1) at `rate`; empty, with
    // a reason, when it cannot be read.
    std::vector<float> StopRecording(int rate, std::string& failure);

private:
    std::string File(const std::string& name) const { return folder_ + "/" + name; }
    std::string DaemonLogTail() const;

    std::string folder_;
    std::string address_;
    std::string reason_;
    QProcess daemon_;
    QProcess recorder_;
};
