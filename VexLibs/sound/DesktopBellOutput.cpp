#include "VexLibs/sound/DesktopBellOutput.h"

#include <QApplication>
#include <QMetaObject>

void DesktopBellOutput::Play(const SpeakerPattern& pattern)
{
    bool hasTone = false;
    for (const SpeakerTone& step : pattern) {
        hasTone = hasTone || (step.frequency > 0 && step.durationMs > 0);
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!hasTone || qobject_cast<QApplication*>(app) == nullptr) {
        return;
    }
    // The bell belongs to the user-interface thread; from another thread it is rung from there.
    QMetaObject::invokeMethod(app, [] { QApplication::beep(); }, Qt::AutoConnection);
}
