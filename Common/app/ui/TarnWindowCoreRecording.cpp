// The window core's black-box recording of the network records ("Recordings/", one pcapng file
// per UTC hour), and its replay mode, in which the program records, journals, serves and sends
// nothing.
#include "Common/app/ui/TarnWindowCore.h"

#include "Common/metrics/MetricsServer.h"
#include "Common/recording/DatagramRecorder.h"
#include "Common/recording/RecordingPlayer.h"
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexTimeUnit.h"

#include <algorithm>

std::string RecordingFolderPath() { return StartDirectory + "/Recordings"; }

void TarnWindowCore::StartRecording() {
    const PlatformConfig& platform = ThePlatformConfig();
    if (!platform.RecordingEnabled || replaying_ || replayPlanned_) return;
    recorder_ = std::make_unique<DatagramRecorder>(
        RecordingFolderPath(), std::string(setup_.program.programName) + " " + setup_.program.version,
        platform.RecordingKeepDays, &UtcNowUs, &SteadyNowMs);
}

NetWireTap TarnWindowCore::RecordingTap() {
    return [this](const NetWireDatagram& wire) {
        if (!recorder_ || replaying_) return;
        // The remote hears every host on the network; it keeps the records of those it lists.
        if (setup_.remote && wire.kind == kNetKindStatus &&
            std::find(listedSenders_.begin(), listedSenders_.end(), wire.sourceAddress) == listedSenders_.end()) {
            return;
        }
        recorder_->Record(UdpEndpoint{wire.sourceAddress, wire.sourcePort},
                          UdpEndpoint{wire.destinationAddress, wire.destinationPort}, wire.data, wire.size);
    };
}

void TarnWindowCore::EnterReplay() {
    if (replaying_) return;
    replaying_ = true;
    replayCaption_ = "REPLAY";  // until a replay tells its time
    LogInfo("Replay: the recordings, the journal and the metrics endpoint stop; nothing is sent from now on", 0);
    recorder_.reset();
    metrics_.reset();
    if (awareness_) awareness_->StopJournal();
    if (trends_) trends_->StopRecording("a replay plays");
    UpdateCaption();
}

void TarnWindowCore::ShowReplayTime(int64_t utcUs) {
    replayCaption_ = ReplayCaptionText(utcUs);
    UpdateCaption();
}
