#pragma once
// The operator panels of one box's four slots in the widgets a view places them in: a setup
// panel and a history panel per slot in that slot's parent, the four link-analysis panels in
// one parent (one shows at a time). Built hidden, each filling its parent, over the box's
// entries; destroyed with the box.
#include "Common/box/BoxPanels.h"

#include <QPointer>

#include <array>

class QWidget;

struct BoxPanelParents {
    std::array<QWidget*, 4> setup{};
    QWidget* linkAnalysis = nullptr;
    std::array<QWidget*, 4> history{};
};

class TarnBoxPanels : public BoxPanels {
public:
    // A slot without a parent gets no panel of that kind.
    TarnBoxPanels(const BoxPanelParents& parents, BoxEntryArray& entries);
    ~TarnBoxPanels() override;
    TarnBoxPanels(const TarnBoxPanels&) = delete;
    TarnBoxPanels& operator=(const TarnBoxPanels&) = delete;

    TTarnCmnBitsyncMmiForm* SetupPanel(int slot) const override;
    TTarnCmnBitsyncLaMmiForm* LinkAnalysisPanel(int slot) const override;
    TTarnCmnFspHistoryForm* HistoryPanel(int slot) const override;
    void ApplyColors(uint32_t background, uint32_t data, uint32_t label) override;

private:
    std::array<QPointer<TTarnCmnBitsyncMmiForm>, 4> setupPanels_{};
    std::array<QPointer<TTarnCmnBitsyncLaMmiForm>, 4> linkAnalysisPanels_{};
    std::array<QPointer<TTarnCmnFspHistoryForm>, 4> historyPanels_{};
};

// The factory a view hands its boxes: panels in these parents.
BoxPanelFactory MakeBoxPanelFactory(const BoxPanelParents& parents);
