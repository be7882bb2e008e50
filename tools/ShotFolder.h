#pragma once
// A throw-away program folder for the screenshot run: Config/, ErrorLogs/, Setup/ and
// DriverTools/ under a fresh directory in /tmp, with Config/Platform.cfg pointing at the emulated
// cards, loopback addresses, free UDP ports, a private lock folder, a silent speaker and no
// power-off, and Config/HostConfig.cfg installing four bitsyncs (the host's; a remote ignores it).
#include <cstdint>
#include <string>

class ShotFolder {
public:
    ShotFolder() = default;
    ShotFolder(const ShotFolder&) = delete;
    ShotFolder& operator=(const ShotFolder&) = delete;
    ~ShotFolder();

    // Creates and fills the folder; false (with the reason in Error()) when it cannot.
    bool Prepare();
    // Removes the folder and everything in it (nothing happens when Keep was called).
    void Remove();
    // Leaves the folder in place, so its log can be read after a failed run.
    void Keep() { keep_ = true; }

    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }
    uint16_t StatusPort() const { return statusPort_; }
    uint16_t CommandPort() const { return commandPort_; }
    // The log of the program named by its log name ("TarnHostApp.Log", "TarnRemoteApp.Log").
    std::string LogPath(const std::string& logName = "TarnHostApp.Log") const {
        return path_ + "/ErrorLogs/" + logName + ".Log";
    }
    // Writes a file under the folder (relative path); false with the reason in Error().
    bool WriteFile(const std::string& relative, const std::string& text);

private:
    std::string path_;
    std::string error_;
    uint16_t statusPort_ = 0;
    uint16_t commandPort_ = 0;
    bool keep_ = false;
};

// A UDP port on loopback that was free a moment ago; 0 when none could be found.
uint16_t FreeLoopbackUdpPort();
