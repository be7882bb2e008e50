#pragma once
// Program-wide values, one set per process, shared by every layer.
#include <string>

extern std::string StartDirectory;  // current directory of the process when the log started
extern void* MainWindowHandle;      // the main window (QWidget*) once created, else null

extern bool ProgramClosing;   // set by the main window when closing begins
extern bool SimulationMode;   // "Config/Tarn.Sim" present: drivers answer without hardware
extern bool SetupInProgress;  // a setup or a configuration change is being sent
extern bool gComVia232;       // the host reaches the cards over RS-232 instead of LPT
// The Windows build also kept the screen size read at the log's start (ScreenWidth,
// ScreenHeight) and whether this is the host program (IsHostProgram); nothing reads them here,
// so they are not kept (a box knows it is the host's from its driver factory).

// Window messages to the main window.
inline constexpr int SetupChangedMessage = 720;    // synchronous call, both parameters = slot
inline constexpr int RemoteShutdownMessage = 800;  // queued call through the event loop

// StartDirectory + "/" + relative (relative has no leading slash), e.g. ConfigPath("Tarn.Debug").
std::string StartPath(const std::string& relative);
std::string ConfigPath(const std::string& fileName);  // StartDirectory + "/Config/" + fileName

// The main window's message handler (message, wParam, lParam). SendMainWindowMessage calls it
// synchronously (720); PostMainWindowMessage queues the call through the Qt event loop (800).
// Without a handler both do nothing.
#include <functional>
using MainWindowMessageHandler = std::function<void(int message, int wParam, int lParam)>;
void SetMainWindowMessageHandler(MainWindowMessageHandler handler);
void SendMainWindowMessage(int message, int wParam, int lParam);
void PostMainWindowMessage(int message, int wParam, int lParam);
