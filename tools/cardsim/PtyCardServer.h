#pragma once
// Emulated RS-232 cards on pseudo-terminals: each card gets a pseudo-terminal whose slave side is
// reachable under a path of the caller's choice (a symbolic link), so the host opens it like any
// serial device. One thread serves every card: it passes the host's bytes to the card's serial
// link and writes the reply bytes when they are due, at the baud rate the host set on the line.
// A hang-up closes a card's pseudo-terminal as a pulled USB adapter would; Restore brings a new
// one up under the same path.
#include "Common/emu/EmulatedSerialLink.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ptycardserver {
public:
    explicit ptycardserver(std::shared_ptr<const emulatedclock> clock = std::make_shared<steadyemulatedclock>());
    ~ptycardserver();
    ptycardserver(const ptycardserver&) = delete;
    ptycardserver& operator=(const ptycardserver&) = delete;

    // Adds a card under linkPath; returns its index, or -1 with error set.
    int AddCard(const std::string& linkPath, const emulatedcardprofile& profile, std::string& error);
    void Start();
    void Stop();
    // Off: replies go out at once instead of one character time per byte at the line's baud.
    void SetWireTime(bool on);

    // Runs fn on the card's link (card, faults) under the server's lock.
    void With(int card, const std::function<void(emulatedseriallink&)>& fn);
    // The pseudo-terminal goes away now (its link stays, pointing nowhere).
    void HangUp(int card);
    // A new pseudo-terminal under the same path; the card itself is kept.
    bool Restore(int card, std::string& error);
    bool IsUp(int card);
    std::string SlavePath(int card);
    // Every byte the card received, with its arrival time on the steady clock (seconds).
    struct arrival {
        double seconds = 0;
        uint8_t value = 0;
    };
    std::vector<arrival> Received(int card);
    void ClearReceived(int card);

private:
    struct place {
        std::string linkPath;
        std::string slavePath;
        int master = -1;
        int slave = -1;  // kept open so the host's closing and reopening never hangs the line up
        std::unique_ptr<emulatedseriallink> link;
        std::vector<arrival> received;
    };
    bool OpenPty(place& p, std::string& error);
    void ClosePty(place& p);
    void Serve();
    void Wake();

    std::shared_ptr<const emulatedclock> clock_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<place>> cards_;
    std::thread thread_;
    int wake_ = -1;
    bool running_ = false;
    bool wireTime_ = true;
};
