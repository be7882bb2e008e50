// TarnHost: the program on the PC cabled to the VOR box.
#include "Common/app/ui/ProgramMain.h"
#include "HostApp/HostProgramInfo.h"
#include "HostApp/TarnHostMainUnit.h"
#include "VexLibs/ui/VexPrompts.h"

#include <QApplication>

int main(int argc, char** argv) {
    return ProgramMain(argc, argv, kHostProgram, [](QApplication& app) {
        const bool headless = RunningHeadless();
        // The serial ports' connect failures reach the operator as message boxes.
        if (!headless) InstallQtOperatorNotice();
        TBrioHostMainForm window;
        if (!window.FormCreate()) return 1;
        if (headless) {
            // Never shown: the start-up's second half runs at once.
            window.FormShow();
        } else {
            window.show();
        }
        return app.exec();
    });
}
