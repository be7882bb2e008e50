/*
 * Builds, hands out, recolours and deletes the operator panels for four slots. The constructor
 * binds each panel to one entry of the caller's array, so those entries must stay at the same
 * address while the panels live. A view's factory call leads to the constructor; afterwards the
 * getters and ApplyColors work on whatever panels still exist. The panels are held through
 * QPointer, which turns null when Qt destroys a widget with its parent.
 */
#include "Common/panels/TarnBoxPanels.h"

#include "Common/panels/TarnCmnBitsyncLaMmiUnit.h"
#include "Common/panels/TarnCmnBitsyncMmiUnit.h"
#include "Common/panels/TarnCmnFspHistoryUnit.h"
#include "Common/panels/TarnPanelLook.h"

namespace {
inline size_t Index(int slot) { return static_cast<size_t>(slot); }
// Guards the getters before Index casts to size_t, where -1 would become a huge subscript.
bool ValidSlot(int slot) { return slot >= 0 && slot < 4; }
}  // namespace

TarnBoxPanels::TarnBoxPanels(const BoxPanelParents& parents, BoxEntryArray& entries) {
    for (int slot = 0; slot < 4; ++slot) {
        QWidget* parent = parents.setup[Index(slot)];
        if (!parent) continue;
        bitsyncentrystruct& entry = entries[Index(slot)];
        auto* panel = new TTarnCmnBitsyncMmiForm(parent, entry.status, entry.QuickReactMode, entry.setup, slot);
        // An explicit hide keeps Qt from showing the panel along with its parent later on.
        panel->hide();
        AlignPanelToParent(panel);
        panel->ShowStatus(entry.state);
        setupPanels_[Index(slot)] = panel;
    }
    for (int slot = 0; slot < 4; ++slot) {
        QWidget* parent = parents.history[Index(slot)];
        if (!parent) continue;
        bitsyncentrystruct& entry = entries[Index(slot)];
        auto* panel = new TTarnCmnFspHistoryForm(parent, entry.state, entry.status, entry.setup, slot);
        panel->hide();
        AlignPanelToParent(panel);
        historyPanels_[Index(slot)] = panel;
    }
    // All four panels share this one parent and overlap, so a single null check covers the whole
    // group.
    if (parents.linkAnalysis) {
        for (int slot = 0; slot < 4; ++slot) {
            bitsyncentrystruct& entry = entries[Index(slot)];
            auto* panel =
                new TTarnCmnBitsyncLaMmiForm(parents.linkAnalysis, entry.state, entry.status, entry.setup, slot);
            panel->hide();
            AlignPanelToParent(panel);
            panel->ShowReadouts();
            panel->ShowHealth();
            panel->ShowStatus(entry.state);
            linkAnalysisPanels_[Index(slot)] = panel;
        }
    }
}

// The panels hold references into the box's entries, so none of them may outlive the box
// (their parents would otherwise keep them).
TarnBoxPanels::~TarnBoxPanels() {
    // A panel already destroyed by its parent reads as null here, and deleting null does nothing.
    for (auto& panel : setupPanels_) delete panel.data();
    for (auto& panel : linkAnalysisPanels_) delete panel.data();
    for (auto& panel : historyPanels_) delete panel.data();
}

// Null means a slot outside 0 to 3, a slot built without a parent, or a panel Qt has already
// destroyed.
TTarnCmnBitsyncMmiForm* TarnBoxPanels::SetupPanel(int slot) const {
    return ValidSlot(slot) ? setupPanels_[Index(slot)].data() : nullptr;
}
TTarnCmnBitsyncLaMmiForm* TarnBoxPanels::LinkAnalysisPanel(int slot) const {
    return ValidSlot(slot) ? linkAnalysisPanels_[Index(slot)].data() : nullptr;
}
TTarnCmnFspHistoryForm* TarnBoxPanels::HistoryPanel(int slot) const {
    return ValidSlot(slot) ? historyPanels_[Index(slot)].data() : nullptr;
}

void TarnBoxPanels::ApplyColors(uint32_t background, uint32_t data, uint32_t label) {
    for (auto& panel : setupPanels_) {
        if (panel) panel->SetColors(background, data, label);
    }
    for (auto& panel : linkAnalysisPanels_) {
        if (panel) panel->SetColors(background, data, label);
    }
    for (auto& panel : historyPanels_) {
        if (panel) panel->SetColors(background, data, label);
    }
}

BoxPanelFactory MakeBoxPanelFactory(const BoxPanelParents& parents) {
    // The parents are captured by value, so the factory may be called after the caller's struct is
    // gone, but the widgets it points to must still exist.
    return [parents](BoxEntryArray& entries) -> std::unique_ptr<BoxPanels> {
        return std::make_unique<TarnBoxPanels>(parents, entries);
    };
}
