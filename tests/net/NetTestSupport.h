#pragma once
// Shared helpers of the network tests: an event loop, bounded waits, free loopback ports, a
// raw UDP sender and a captured error log. Everything stays on loopback.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VexLibs/PlatformConfig.h"
#include "tests/support/LoopbackSender.h"

// The time stamp of the record a test sends last: once it arrives, every record sent before it
// has been taken or dropped.
constexpr double kSentinelTime = 4242.0;

// The process's QCoreApplication (created on first use).
void EnsureApp();

// Runs the event loop until pred() holds or timeoutMs passes; returns pred().
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 3000);

// A UDP port that nothing on this machine is bound to right now.
uint16_t FreeUdpPort();

// Platform settings for a test: broadcast on the loopback network, free ports.
PlatformConfig LoopbackConfig();

// Sends raw datagrams to 127.0.0.1 (or another loopback address), from the given loopback
// source address when one is given.
using RawUdpSender = tarntest::LoopbackSender;

// An error log in a fresh temporary start folder (the current directory meanwhile) for the lifetime of the object.
class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    std::string Text() const;  // everything written so far
    // True when some line carries text with the given code in its first column.
    bool HasLine(const std::string& text, int code) const;
    bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }

private:
    std::string dir_;
    std::string previousStart_;
    std::string previousCwd_;
};

// Points StartDirectory at a folder for the lifetime of the object; the log may change the
// current directory to it meanwhile, so both are put back.
class ScopedStartDirectory {
public:
    explicit ScopedStartDirectory(const std::string& dir);
    ~ScopedStartDirectory();

private:
    std::string previousStart_;
    std::string previousCwd_;
};
