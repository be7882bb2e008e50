// What a remote shows of a status record: any 560 bytes taken into a remote box whose operator
// panels sit in the box view (offscreen), then one display tick as the remote window runs it:
// the pages follow the bitsync count, the lamps, the setup panels, the link-analysis panel of the
// chosen tab and a history line per slot. Any record shows without fault, and every history panel
// keeps its ring inside its line count.
#include "Common/app/ui/TarnBoxView.h"
#include "Common/box/boxclass.h"
#include "Common/model/NetRecords.h"
#include "Common/panels/TarnCmnBitsyncLaMmiUnit.h"
#include "Common/panels/TarnCmnBitsyncMmiUnit.h"
#include "Common/panels/TarnCmnFspHistoryUnit.h"
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"

#include <QApplication>
#include <QCheckBox>
#include <QTabBar>
#include <QWidget>

#include <cstdlib>
#include <memory>

namespace {

// Made once and kept until the process ends: a QApplication must not be destroyed among the
// static objects at exit, after Qt's own.
struct RemoteDisplay {
    QApplication* app = nullptr;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<TarnBoxView> view;
    std::unique_ptr<boxclass> box;

    RemoteDisplay()
    {
        FuzzProgramFolder();
        if (QApplication::instance() == nullptr) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
            static int argc = 1;
            static char name[] = "fuzz_status_display";
            static char* argv[] = {name, nullptr};
            app = new QApplication(argc, argv);
        }
        window = std::make_unique<QWidget>();
        window->resize(800, 900);
        view = std::make_unique<TarnBoxView>(window.get(), 4);
        view->Reset();
        box = std::make_unique<boxclass>(CardDriverFactory{}, 0, 0, NetCallback{}, view->PanelFactory(),
                                         BoxClocks{[] { return 0.0; }, {}});
        view->CheckBoxViewFspHistory->setChecked(true);
        view->ApplyHistorySwitch();
        view->CheckBoxViewExtFunctions->setChecked(true);
        window->show();
    }
};

RemoteDisplay& TheRemoteDisplay()
{
    static RemoteDisplay* display = new RemoteDisplay;
    return *display;
}

}  // namespace

int FuzzStatusDisplay(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    NetStatusBuffer received{};
    in.Bytes(received.data(), received.size());
    const uint8_t viewByte = in.Byte();

    RemoteDisplay& display = TheRemoteDisplay();
    boxclass& box = *display.box;
    TarnBoxView& view = *display.view;
    box.TakeStatusRecord(DecodeNetStatus(received));
    view.Refresh(&box);
    view.TabControlExtFuncions->setCurrentIndex(viewByte & 3);
    if (view.ExtTabChanged(&box) != TarnBoxView::ExtTab::Ignored) {
        view.ApplyExtFunctionsSwitch(&box, false, {}, 0xC0C0C0, 0x000000, 0x800000);
    }
    const int polled = (viewByte >> 2) & 3;
    view.ShowScan(box.BitsyncCount(), polled);
    view.ShowTick(box, polled, true);
    for (int slot = 0; slot < 4; ++slot) {
        if (TTarnCmnBitsyncMmiForm* panel = box.SetupPanel(slot)) panel->RefreshDisplay();
        if (TTarnCmnBitsyncLaMmiForm* panel = box.LinkAnalysisPanel(slot)) panel->RefreshDisplay();
        if (TTarnCmnFspHistoryForm* history = box.HistoryPanel(slot)) {
            FUZZ_CHECK(history->RingIndex() >= 0 && history->RingIndex() < history->MaxLines());
            FUZZ_CHECK(history->LineCount() <= history->MaxLines() + 1);
        }
    }
    QCoreApplication::processEvents();
    return 0;
}
