#pragma once
// The host's COM port settings of the RS-232 card objects: read at start-up, logged per slot,
// edited in the configuration dialog and written at closing. Until the COM settings file and its
// dialog exist these keep the card objects as they are: nothing is read or written and the
// dialog counts as cancelled.
class boxclass;

void ReadComConfig(boxclass& box);
void WriteComConfig(boxclass& box);
void LogComInfo(boxclass& box, int slot);
bool ShowConfigDialog(boxclass& box);  // true when the operator accepted new settings
