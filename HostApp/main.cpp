// TarnHost: the program on the PC cabled to the VOR box.
#include "HostApp/HostCommandLine.h"
#include "HostApp/TarnHostMainUnit.h"

#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    HostCommandLine options = ParseHostCommandLine(args);
    if (!options.error.empty()) {
        std::fprintf(stderr, "TarnHost: %s\n\n%s", options.error.c_str(), HostHelpText().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(HostHelpText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(HostVersionText().c_str(), stdout);
        return 0;
    }
    if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) {
        std::fprintf(stderr, "TarnHost: cannot use the folder %s: %s\n", options.directory.c_str(),
                     std::strerror(errno));
        return 2;
    }

    std::vector<char*> qtArgs;
    for (std::string& arg : options.rest) qtArgs.push_back(arg.data());
    int qtArgc = static_cast<int>(qtArgs.size());
    qtArgs.push_back(nullptr);
    QApplication app(qtArgc, qtArgs.data());
    QApplication::setApplicationName("TarnHost");

    TBrioHostMainForm window;
    if (!window.FormCreate()) return 1;
    window.show();
    return app.exec();
}
