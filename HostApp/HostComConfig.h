#pragma once
// The host's COM port settings of the RS-232 card objects: read from
// "Config/Tarn232ComPortCfg.Cfg" at start-up, logged per slot, edited in the configuration
// dialog and written after "Accept" and at closing. links: the card driver's serial links as the
// window holds them (null, or a driver without card objects: nothing to do).
class boxclass;
class SerialCardLinks;

void ReadComConfig(boxclass& box, SerialCardLinks* links);
void WriteComConfig(boxclass& box, SerialCardLinks* links);
void LogComInfo(SerialCardLinks* links, int slot);
bool ShowConfigDialog(boxclass& box, SerialCardLinks* links);  // true when the operator accepted new settings
