#include "Common/lpt/PlxGenIoClass.h"

#include "Common/lpt/LptHardwareDriver.h"

#include <sys/prctl.h>

plxgenioclass::plxgenioclass() : backend_(MakeConfiguredLptPortBackend()) {}

plxgenioclass::plxgenioclass(std::unique_ptr<lptportbackend> backend) : backend_(std::move(backend)) {}

plxgenioclass::~plxgenioclass()
{
    CloseGenIo();
}

bool plxgenioclass::OpenGenIo(int count, const uint32_t* addresses)
{
    if (count < 1 || count > kMaxRanges || addresses == nullptr) return false;
    CloseGenIo();
    if (!backend_) return false;
    int error = 0;
    if (!backend_->Open(error)) {
        lastOpenError_ = error;
        return false;
    }
    lastOpenError_ = 0;
    DriverVersionRecord = DriverVersionRecordStruct{};
    DriverVersionRecord.versionNumber = backend_->VersionNumber();
    DriverVersionRecord.versionText = backend_->DeviceName();
    portAddresses_.fill(0);
    for (int i = 0; i < count; ++i) portAddresses_[static_cast<size_t>(i)] = addresses[i];
    portCount_ = count;
    open_ = true;
    // The thread that opens the port does its I/O, and the handshake is paced by 1 ms sleeps:
    // ask the kernel to wake it on time instead of within its default 50 us slack.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    return true;
}

void plxgenioclass::CloseGenIo()
{
    if (!open_) return;
    if (backend_) backend_->Close();
    open_ = false;
}

// An access outside the registered ranges is refused: a read yields the preset 0.
uint8_t plxgenioclass::ReadGenIoByte(int range, uint32_t offset)
{
    if (!open_ || range < 0 || range >= portCount_) return 0;
    return backend_->ReadRegister(portAddresses_[static_cast<size_t>(range)] + offset);
}

void plxgenioclass::WriteGenIoByte(int range, uint32_t offset, uint8_t value)
{
    if (!open_ || range < 0 || range >= portCount_) return;
    backend_->WriteRegister(portAddresses_[static_cast<size_t>(range)] + offset, value);
}
