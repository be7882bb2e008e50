#pragma once
// The made-up program the app tests run the shared parts for.
#include "Common/app/ProgramIdentity.h"

namespace tarntest {

inline constexpr ProgramIdentity kTestProgram{"TarnTest",
                                              "TARN Test",
                                              "TARN Vor",
                                              "2.5",
                                              "TarnTestApp.Log",
                                              "/ErrorLogs/",
                                              "Protect_TarnTest.lock",
                                              "Tests the parts.\n",
                                              "  Config/Test.cfg\n"};

}  // namespace tarntest
