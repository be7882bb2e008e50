// TarnHost: the program on the PC cabled to the VOR box.
#include "Common/app/ProgramCommandLine.h"
#include "HostApp/HostProgramInfo.h"
#include "HostApp/TarnHostMainUnit.h"
#include "VexLibs/ui/VexPrompts.h"

#include <QApplication>

int main(int argc, char** argv) {
    return ProgramMain(argc, argv, kHostProgram, [](QApplication& app) {
        // The serial ports' connect failures reach the operator as message boxes.
        InstallQtOperatorNotice();
        TBrioHostMainForm window;
        if (!window.FormCreate()) return 1;
        window.show();
        return app.exec();
    });
}
