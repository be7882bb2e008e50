#pragma once
// A scripted card driver, with RS-232 card links, for the box and host window tests: every call
// is counted, answers and results come from public fields.
#include "Common/cards/HostCardDriver.h"
#include "VexLibs/VexGlobals.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

struct FakeCardScript {
    bool statusOk = true;
    bitsyncstate stateToReport = kStateLock;
    uint8_t framesynclocked = 0;
    bool bitCountOk = true;
    uint32_t clockcount = 1234;
    bool bitOk = true;
    bool offsetOk = true;
    std::string offsetText = "12.5";
    bool voltageOk = true;
    std::string voltageText = "1.25";
    bool esnoOk = true;
    std::string esnoText = "9.5";
    bool errorCountOk = true;
    uint32_t errorcount = 7;
    bool operationalOk = true;
    bool sendOk = true;
    bool fspEnableOk = true;
    bool fspDisableOk = true;
    bool cardCommOk = false;
    // Runs inside every call, named as in FakeCardDriver::calls: a card that takes its time
    // (a pumping wait, which lets events through as a driver's waits for a card do) or a driver
    // that fails (an exception).
    std::function<void(const std::string& call)> during;
};

class FakeCardDriver : public HostCardDriver {
public:
    explicit FakeCardDriver(FakeCardScript* script) : script_(script) {}

    std::map<std::string, int> calls;
    std::vector<int> polledSlots;
    std::vector<bitsyncsetupstruct> sentSetups;
    // Calls that began while another was under way.
    int overlaps = 0;

    int Count(const std::string& name) const
    {
        auto it = calls.find(name);
        return it == calls.end() ? 0 : it->second;
    }

    // The probe, named after the transport of the comm method set last.
    bool ProbeCards(std::array<bitsyncentrystruct, 4>&) override { return Call(via232_ ? "232Probe" : "LptProbe", true); }
    void UseCommMethod(bool via232) override { via232_ = via232; }
    bool GetBitsyncStatus(int slot, bitsyncstate& state, bitsyncstatusstruct& status, bitsyncsetupstruct&) override
    {
        polledSlots.push_back(slot);
        state = script_->stateToReport;  // written even when the call fails, as a driver may
        status.framesynclocked = script_->framesynclocked;
        return Call("Status", script_->statusOk);
    }
    bool GetBsFspCount(int, bitsyncstatusstruct&, int32_t& count, bitsyncsetupstruct&) override
    {
        count = 5;
        return Call("FspCount", true);
    }
    bool GetLinkAnalysisBitCountStatus(int, uint32_t& clockcount) override
    {
        if (script_->bitCountOk) clockcount = script_->clockcount;
        return Call("BitCount", script_->bitCountOk);
    }
    bool GetBITStatus(int, uint8_t& a, uint8_t& b, uint8_t& c, uint8_t& d, uint8_t& e) override
    {
        if (script_->bitOk) a = b = c = d = e = 1;
        return Call("BIT", script_->bitOk);
    }
    bool GetOffsetFrequencyStatus(int, std::string& text) override
    {
        text = script_->offsetText;
        return Call("Offset", script_->offsetOk);
    }
    bool GetSignalVoltageStatus(int, std::string& text) override
    {
        text = script_->voltageText;
        return Call("Voltage", script_->voltageOk);
    }
    bool GetEstimatedEsNoStatus(int, std::string& text, bool, int16_t& fspcount) override
    {
        text = script_->esnoText;
        fspcount = 3;
        return Call("EsNo", script_->esnoOk);
    }
    bool GetLinkAnalysisErrorCountStatus(int, uint32_t& errorcount) override
    {
        if (script_->errorCountOk) errorcount = script_->errorcount;
        return Call("ErrorCount", script_->errorCountOk);
    }
    bool GetLinkAnalysisOperationalStatus(int, uint8_t& prnlocked, uint8_t&, uint8_t&) override
    {
        if (script_->operationalOk) prnlocked = 1;
        return Call("Operational", script_->operationalOk);
    }
    bool SendCompleteBitsyncSetup(int, bitsyncsetupstruct& setup, bool) override
    {
        sentSetups.push_back(setup);
        return Call("Send", script_->sendOk);
    }
    bool EnableBsFspSigQualMode(int, int32_t, int32_t, int32_t, uint32_t, uint32_t) override
    {
        return Call("FspEnable", script_->fspEnableOk);
    }
    bool DisableBsFspSigQualMode(int) override { return Call("FspDisable", script_->fspDisableOk); }
    bool InitComm(int) override { return Call("InitComm", false); }
    void KillComm(int) override { Call("KillComm", true); }
    bool CardDoAfterConstructor(int, bitsyncentrystruct&) override { return Call("CardProbe", false); }
    bool CardCommOk(int) override { return script_->cardCommOk; }
    bool CardSendCompleteBitsyncSetup(int, bitsyncsetupstruct&, bool) override { return Call("CardSend", false); }
    briobs232cardclass* SerialCard(int) override { return nullptr; }

private:
    bool Call(const std::string& name, bool result)
    {
        ++calls[name];
        if (depth_ > 0) ++overlaps;
        struct Depth {
            int& depth;
            explicit Depth(int& d) : depth(d) { ++depth; }
            ~Depth() { --depth; }
        } inCall(depth_);  // left on every way out: a scripted failure throws
        if (script_->during) script_->during(name);
        return result;
    }
    FakeCardScript* script_;
    int depth_ = 0;
    bool via232_ = gComVia232;
};
