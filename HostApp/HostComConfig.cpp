#include "HostApp/HostComConfig.h"

#include "Common/box/boxclass.h"

void ReadComConfig(boxclass&) {}
void WriteComConfig(boxclass&) {}
void LogComInfo(boxclass&, int) {}
bool ShowConfigDialog(boxclass&) { return false; }
