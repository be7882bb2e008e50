#include "Common/app/ui/ProgramClose.h"

#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexWait.h"
#include "VexLibs/ui/VexPrompts.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace {
// Pop-up menus open one inside another at most a few levels deep; the bound only keeps a menu
// that refuses to close from holding the loop.
constexpr int kMaxMenus = 16;
}  // namespace

void EndOpenDialogsAndMenus() {
    // Menus first: an item chosen from a menu that stayed open could open a dialog again.
    for (int i = 0; i < kMaxMenus; ++i) {
        QWidget* popup = QApplication::activePopupWidget();
        if (popup == nullptr) break;
        popup->close();
    }
    std::vector<QPointer<QDialog>> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog != nullptr && dialog->isVisible()) {
            dialogs.emplace_back(dialog);
        }
    }
    // Rejecting one may delete another (a notice deletes itself when closed).
    for (const QPointer<QDialog>& dialog : dialogs) {
        if (dialog) dialog->reject();
    }
    // A modal window that is no dialog can only be asked to close.
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && !qobject_cast<QDialog*>(modal)) {
        modal->close();
    }
}

std::string RunningBeneath() {
    if (OpenDialogCount() > 0) return "an open dialog";
    if (PumpingWaitDepth() > 0) return "a pumping wait";
    return {};
}

BoundedClose::BoundedClose(QObject* context, std::function<std::string()> holder,
                           std::function<void(bool forced)> closeNow)
    : context_(context), holder_(std::move(holder)), closeNow_(std::move(closeNow)),
      clock_([] { return std::chrono::steady_clock::now(); }) {}

void BoundedClose::Request() {
    if (done_) return;
    requested_ = true;
    EndOpenDialogsAndMenus();
    Attempt();
}

void BoundedClose::Attempt() {
    if (done_ || !requested_) return;
    const std::string holder = holder_ ? holder_() : std::string();
    bool forced = false;
    if (!holder.empty()) {
        const auto now = clock_();
        if (!deferring_) {
            deferring_ = true;
            firstDeferral_ = now;
        }
        if (now - firstDeferral_ < kLimit) {
            ++deferrals_;
            ScheduleRetry();
            return;
        }
        LogInfo("Close held for 2 s by " + holder + ", closing anyway", 255);
        forced = true;
    }
    done_ = true;
    if (closeNow_) closeNow_(forced);
}

void BoundedClose::ScheduleRetry() {
    if (retryScheduled_ || context_ == nullptr) return;
    retryScheduled_ = true;
    QTimer::singleShot(kRetryMs, context_, [this] {
        retryScheduled_ = false;
        if (done_) return;
        // A dialog or menu opened since the request (a start-up notice, say) ends too.
        EndOpenDialogsAndMenus();
        Attempt();
    });
}
