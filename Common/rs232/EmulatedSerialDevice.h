#pragma once
// The in-process emulated card of one COM port ("COMn=emulated" in Config/Platform.cfg) behind
// the serial device seam. The cards live for the whole process, one per port index with the
// demonstration box's profile of slot index % 4, so a card keeps its setup while ports to it are
// closed and opened again, as a real card does while its cable is replugged.
#include "Common/emu/EmulatedSerialLink.h"
#include "Common/rs232/SerialDevice.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>

class emulatedserialcards {
public:
    static emulatedserialcards& Instance();

    // Runs fn on the port's link (card, faults, timing) under the port's lock.
    void With(int portIndex, const std::function<void(emulatedseriallink&)>& fn);
    // Every card back to a fresh one (tests).
    void Reset();

private:
    friend class emulatedserialdevice;
    struct place {
        std::mutex mutex;
        std::unique_ptr<emulatedseriallink> link;
        bool open = false;
    };
    emulatedserialcards();
    place& Place(int portIndex);
    static std::unique_ptr<emulatedseriallink> NewLink(int portIndex, std::shared_ptr<const emulatedclock> clock);

    std::shared_ptr<const emulatedclock> clock_;
    std::array<place, kComPortCount> places_;
};

class emulatedserialdevice : public serialdevice {
public:
    explicit emulatedserialdevice(int portIndex);
    ~emulatedserialdevice() override;
    emulatedserialdevice(const emulatedserialdevice&) = delete;
    emulatedserialdevice& operator=(const emulatedserialdevice&) = delete;

    std::string Path() const override { return "emulated"; }
    bool Open(int& errorCode) override;
    bool ReadLine(int& errorCode) override;
    bool SetNonBlocking(int& errorCode) override;
    bool ApplyLine(const serialline& line, int& errorCode) override;
    // A timer descriptor that fires when the card's next reply byte is due.
    int WaitDescriptor() const override { return timer_; }
    long Read(uint8_t* into, std::size_t count, int& errorCode) override;
    long Write(const uint8_t* from, std::size_t count, int& errorCode) override;
    void Close() override;

private:
    void ArmLocked(emulatedseriallink& link);

    int portIndex_;
    int timer_ = -1;
    bool open_ = false;
    std::vector<uint8_t> ready_;
};
