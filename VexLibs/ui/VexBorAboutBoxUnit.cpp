/*
 * Builds a modal box of labels and two buttons and runs an external log viewer from it. Show fills
 * the labels, keeps the log's name and folder and then blocks in RunModalForm; meanwhile a click
 * on "View Logs" reaches ViewLogsClick, which gets the file from LogFileToView and starts the
 * viewer through StartViewer. The process is kept in the one record of LogViewerProcess, which is
 * killed before each new start and again when the box has closed. LogFileToView relies on what
 * Show stored when no log is running, so Show has to come first.
 */
#include "VexLibs/ui/VexBorAboutBoxUnit.h"

#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexSpeaker.h"
#include "VexLibs/ui/VexPrompts.h"
#include "VexLibs/ui/VexScreenPlace.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <vector>

namespace {

// The maker's lines: this project's own.
constexpr const char* kRightsText = "Copyright (C) the Tarn developers. All rights reserved.";
constexpr const char* kAddressText = "Tarn: control of the VOR box bit synchronizer cards";
constexpr const char* kPhoneText = "Support: the service engineers of your ground station";
constexpr const char* kWebText = "Documentation: README.md of the Tarn sources";

QLabel* AddLabel(QWidget* parent, QLayout* layout, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    layout->addWidget(label);
    return label;
}

// The setting's program and leading arguments, then the log file. The viewer leads a process
// group of its own, so that ending it also ends what it started: a desktop opener such as
// xdg-open starts the real viewer as its child and exits.
bool StartViewer(const std::string& setting, const std::string& logFile, ProcessRecord& record)
{
    std::vector<std::string> command = SplitCommandLine(setting);
    // front() needs at least one word; the false result sends ViewLogsClick on to its next choice.
    if (command.empty()) {
        return false;
    }
    // Copied before the erase below destroys the first element. A setting of "viewer -r" thus runs
    // "viewer" with the arguments "-r" and the log file.
    const std::string program = command.front();
    command.erase(command.begin());
    command.push_back(logFile);
    return RunProgram(program, command, true, record, ProcessGroup::Own);
}

}  // namespace

ProcessRecord& LogViewerProcess()
{
    // Static, so the record outlives any one box and a second box finds the viewer the first one
    // started.
    static ProcessRecord record;
    return record;
}

// CustomizeWindowHint drops the default title bar controls and only the title is put back. Widgets
// and layouts made here with new end up owned by the box, which deletes them with itself.
TVexBorAboutBoxForm::TVexBorAboutBoxForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("VexBorAboutBoxForm");
    setWindowTitle("About");
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    ProgramIcon = new QLabel(this);
    ProgramIcon->setObjectName("ProgramIcon");
    QIcon icon = QApplication::windowIcon();
    // The application icon is null when the program has set none.
    if (icon.isNull()) {
        icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    }
    ProgramIcon->setPixmap(icon.pixmap(32, 32));
    top->addWidget(ProgramIcon, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    ProductName = AddLabel(this, names, "ProductName", QString());
    QFont bold = ProductName->font();
    bold.setBold(true);
    ProductName->setFont(bold);
    Version = AddLabel(this, names, "Version", QString());
    top->addLayout(names, 1);
    layout->addLayout(top);

    LabelRights = AddLabel(this, layout, "LabelRights", kRightsText);
    LabelAddress = AddLabel(this, layout, "LabelAddress", kAddressText);
    LabelPhone = AddLabel(this, layout, "LabelPhone", kPhoneText);
    LabelWeb = AddLabel(this, layout, "LabelWeb", kWebText);
    LabelComments = AddLabel(this, layout, "LabelComments", QString());

    auto* buttons = new QHBoxLayout;
    ViewLogsButton = new QPushButton("View Logs", this);
    ViewLogsButton->setObjectName("ViewLogsButton");
    // Push buttons in a QDialog are auto-default, so Enter would press "View Logs" while it has
    // the focus. Switched off, Enter goes to the default button, OK.
    ViewLogsButton->setAutoDefault(false);
    OKButton = new QPushButton("OK", this);
    OKButton->setObjectName("OKButton");
    OKButton->setDefault(true);
    buttons->addWidget(ViewLogsButton);
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    layout->addLayout(buttons);

    connect(ViewLogsButton, &QPushButton::clicked, this, [this] { ViewLogsClick(); });
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TVexBorAboutBoxForm::Show(const std::string& productName, const std::string& version,
                               const std::string& logName, const std::string& logFolder,
                               const std::string& comments)
{
    ProductName->setText(QString::fromStdString(productName));
    Version->setText(QString::fromStdString("Version " + version));
    LabelComments->setText(QString::fromStdString("Comments : " + comments));
    // Set both ways, so a box shown again with comments gets its label back.
    LabelComments->setVisible(!comments.empty());
    logName_ = logName;
    logFolder_ = logFolder;
    // Must follow the label changes, because the size depends on the new texts.
    adjustSize();
    BringToFront();
    RunModalForm(*this);
    // Reached only after the modal loop has returned.
    KillProgram(LogViewerProcess());
}

// Runs at each show event, so a box the user has moved is centred again the next time it is shown.
void TVexBorAboutBoxForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    CentreOnScreen(*this);
    BringToFront();
}

void TVexBorAboutBoxForm::BringToFront()
{
    raise();
    activateWindow();
}

std::string TVexBorAboutBoxForm::LogFileToView() const
{
    const std::string running = CurrentLogPath();
    // No separator is added: folder "/logs/" and name "Tarn" give "/logs/Tarn.Log".
    return running.empty() ? logFolder_ + logName_ + ".Log" : running;
}

void TVexBorAboutBoxForm::ViewLogsClick()
{
    ProcessRecord& viewer = LogViewerProcess();
    // The record has room for one process, so the old viewer must be ended before the record is
    // reused for the next.
    KillProgram(viewer);
    BringToFront();
    const PlatformConfig config = ThePlatformConfig();
    const std::string logFile = LogFileToView();
    // The fallback is tried only when this start fails; if both fail there are two beeps and two
    // log lines, one for each attempt.
    if (StartViewer(config.LogViewer, logFile, viewer)) {
        return;
    }
    BeepError();
    LogInfo("Could Not Find " + config.LogViewer + ".  Looking in Debug Directory.  BUILD ERROR FOR INSTALL.", 0);
    if (StartViewer(config.LogViewerFallback, logFile, viewer)) {
        return;
    }
    BeepError();
    LogInfo("Could Not Find Debug  " + config.LogViewerFallback + ".  Cannot View Log Files", 0);
}
