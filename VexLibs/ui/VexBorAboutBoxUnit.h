#pragma once
// The About box both programs show from their "About" menu: product name, version, the maker's
// lines and "View Logs", which starts the log viewer (the LogViewer setting, else
// LogViewerFallback) on the log file the program is writing. The program has one viewer at a
// time: "View Logs" ends the previous one first, and closing the box ends it, together with
// whatever the viewer started (each viewer leads a process group of its own).
#include "VexLibs/VexSysUtils.h"

#include <QDialog>

#include <string>

class QLabel;
class QPushButton;

// The viewer process of the whole program (none when pid is 0).
ProcessRecord& LogViewerProcess();

class TVexBorAboutBoxForm : public QDialog {
public:
    explicit TVexBorAboutBoxForm(QWidget* parent = nullptr);

    // Fills the labels, runs the box modally through the dialog seam and, once it is closed, ends
    // the viewer if one still runs. logFolder ends in "/"; comments may be empty (then hidden).
    void Show(const std::string& productName, const std::string& version, const std::string& logName,
              const std::string& logFolder, const std::string& comments);

    // "View Logs": ends the running viewer, then starts LogViewer (else LogViewerFallback) at idle
    // priority with the log file as its last argument. A failure sounds BeepError and is logged;
    // the box stays open.
    void ViewLogsClick();

    // The file the viewer is given: the one the running log writes (which may have fallen back
    // to the start folder); with no log running, log folder + log name + ".Log".
    std::string LogFileToView() const;

    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* LabelRights = nullptr;
    QLabel* LabelAddress = nullptr;
    QLabel* LabelPhone = nullptr;
    QLabel* LabelWeb = nullptr;
    QLabel* LabelComments = nullptr;
    QPushButton* ViewLogsButton = nullptr;
    QPushButton* OKButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;  // FormShow: centred and brought to the front

private:
    void BringToFront();

    std::string logName_;
    std::string logFolder_;
};
