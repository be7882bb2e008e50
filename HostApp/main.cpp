// TarnHost: the program on the PC cabled to the VOR box.
#include "Common/app/ProgramCommandLine.h"
#include "HostApp/HostProgramInfo.h"
#include "HostApp/TarnHostMainUnit.h"

#include <QApplication>

int main(int argc, char** argv) {
    return ProgramMain(argc, argv, kHostProgram, [](QApplication& app) {
        TBrioHostMainForm window;
        if (!window.FormCreate()) return 1;
        window.show();
        return app.exec();
    });
}
