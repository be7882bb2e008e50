#pragma once
// Who is at the console: the login name of the person running the program and the name of this
// PC, as the journal records them with an acknowledgement or a shelving.
#include <string>

// The login name of the program's user (the account's name, not what a terminal says); the
// environment's LOGNAME or USER when the account has no entry; "uid N" when neither is known.
std::string CurrentLoginName();
// This PC's host name; "unknown" when the system gives none.
std::string CurrentPcName();
