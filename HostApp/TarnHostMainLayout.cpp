// The host window's own controls and menu items: names, captions and places.
#include "HostApp/TarnHostMainUnit.h"

#include <QAction>
#include <QMenu>

// Called from the form's constructor, so the click handlers may only be stored here, not run.
void TBrioHostMainForm::BuildOwnControls() {
    LabelHostName = IdentityLabel();

    QMenu* config = ConfigMenu();
    MenuNumberofBitsyncs = AddMenuItem(config, "MenuNumberofBitsyncs", "Number of Bitsyncs",
                                       [this] { MenuNumberofBitsyncsClick(); }, ColorsMenu()->menuAction());
    QMenu* comm = config->addMenu("Comm Method");
    comm->setObjectName("MenuCommMethod");
    MenuCommLPT = AddMenuItem(comm, "MenuCommLPT", "LPT", [this] { MenuCommLPTClick(); });
    MenuComm232 = AddMenuItem(comm, "MenuComm232", "RS-232", [this] { MenuComm232Click(); });
    // A click toggles the mark by itself; RefreshOwnControls sets both marks again from
    // gComVia232, so after a refresh exactly one is checked.
    MenuCommLPT->setCheckable(true);
    MenuComm232->setCheckable(true);
}
