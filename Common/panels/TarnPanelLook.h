#pragma once
// Colours, fonts and control helpers shared by the operator panels. Colours arrive as Windows
// values 0x00BBGGRR (user options, setup files) or as 0xRRGGBB (state table) and become QColor
// only here, at the widget.
#include "Common/model/BitsyncTables.h"
#include "VexLibs/ui/VexPrompts.h"  // WinColorToQColor

#include <QColor>
#include <QRect>
#include <QString>
#include <cstdint>
#include <string>

class QLabel;
class QWidget;

QColor RgbToQColor(uint32_t rrggbb);

inline const QColor kLedLime{0x00, 0xFF, 0x00};
inline const QColor kLedRed{0xFF, 0x00, 0x00};
inline const QColor kLedBlue{0x00, 0x00, 0xFF};
inline const QColor kLedGray{0x80, 0x80, 0x80};
inline const QColor kPanelNavy{0x00, 0x00, 0x80};
inline const QColor kPanelWhite{0xFF, 0xFF, 0xFF};
inline const QColor kErrorText{0xFF, 0x00, 0x00};

// A left-aligned label with its control name and caption.
QLabel* MakePanelLabel(QWidget* parent, const char* name, const QString& caption, const QRect& geometry);

// Background (filled) and/or text colour of one control; an invalid QColor leaves that role.
void SetControlColors(QWidget* control, const QColor& background, const QColor& text);

// A value label: the display text, in the data colour, or in red when the value is outside
// its table. The label remembers which so a later colour change keeps the red.
void ShowValue(QLabel* label, const DisplayText& value, const QColor& dataColor);
void ShowValue(QLabel* label, const std::string& text, const QColor& dataColor);
void RepaintValue(QLabel* label, const QColor& dataColor);

// Puts a panel into its parent so that it fills it (the box aligns its panels this way).
void AlignPanelToParent(QWidget* panel);

QString Qs(const std::string& text);
