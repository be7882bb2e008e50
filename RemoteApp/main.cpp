// TarnRemote: the program that shows and sets up the bitsyncs of up to 32 hosts over the network.
#include "Common/app/ui/ProgramMain.h"
#include "RemoteApp/RemoteProgramInfo.h"
#include "RemoteApp/TarnRemMainUnit.h"

#include <QApplication>

int main(int argc, char** argv) {
    return ProgramMain(argc, argv, kRemoteProgram, [](QApplication& app) {
        TBrioRemMainForm window;
        window.ReplayAtStart(ReplayFilesGiven());
        if (!window.FormCreate()) return 1;
        window.show();
        return app.exec();
    });
}
