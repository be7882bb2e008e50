#pragma once
// The host's COM port settings of the RS-232 card objects: read from
// "Config/Tarn232ComPortCfg.Cfg" at start-up, logged per slot, edited in the configuration
// dialog and written after "Accept" and at closing.
class boxclass;

void ReadComConfig(boxclass& box);
void WriteComConfig(boxclass& box);
void LogComInfo(boxclass& box, int slot);
bool ShowConfigDialog(boxclass& box);  // true when the operator accepted new settings
