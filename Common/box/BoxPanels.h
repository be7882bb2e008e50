#pragma once
// The operator panels of one box's four slots, as the box sees them: made by whoever shows the
// box (the box view hands the box a factory), over the box's entries, and destroyed by the box
// before its entries go. The box itself never draws them: it only hands them on to the view and
// passes the user's colours. A box given no factory is headless and has none.
#include "Common/model/BitsyncRecords.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class TTarnCmnBitsyncMmiForm;
class TTarnCmnBitsyncLaMmiForm;
class TTarnCmnFspHistoryForm;

using BoxEntryArray = std::array<bitsyncentrystruct, 4>;

class BoxPanels {
public:
    virtual ~BoxPanels() = default;

    // Null where a slot has no panel of that kind (its parent was missing, or it was destroyed).
    virtual TTarnCmnBitsyncMmiForm* SetupPanel(int slot) const = 0;
    virtual TTarnCmnBitsyncLaMmiForm* LinkAnalysisPanel(int slot) const = 0;
    virtual TTarnCmnFspHistoryForm* HistoryPanel(int slot) const = 0;
    // Windows colour values 0x00BBGGRR, on every panel there is.
    virtual void ApplyColors(uint32_t background, uint32_t data, uint32_t label) = 0;
};

// Builds the panels of a box over its entry array; the panels keep references into it.
using BoxPanelFactory = std::function<std::unique_ptr<BoxPanels>(BoxEntryArray&)>;
