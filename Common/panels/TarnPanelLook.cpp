/*
 * Turns colour numbers and display texts into widget state for the panels. ShowValue stores on the
 * label itself whether its value was valid, and RepaintValue reads that mark back to choose
 * between red and the data colour. A later change of the data colour therefore needs only
 * RepaintValue, not the value again.
 */
#include "Common/panels/TarnPanelLook.h"

#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace {
const char* const kInvalidProperty = "tarnInvalidValue";
}

QColor RgbToQColor(uint32_t rrggbb) {
    // The top byte is ignored: 0x00FF8000 gives red 255, green 128, blue 0.
    return QColor(static_cast<int>((rrggbb >> 16) & 0xFF), static_cast<int>((rrggbb >> 8) & 0xFF),
                  static_cast<int>(rrggbb & 0xFF));
}

QLabel* MakePanelLabel(QWidget* parent, const char* name, const QString& caption, const QRect& geometry) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setGeometry(geometry);
    return label;
}

void SetControlColors(QWidget* control, const QColor& background, const QColor& text) {
    QPalette palette = control->palette();
    if (background.isValid()) {
        palette.setColor(QPalette::Window, background);
        palette.setColor(QPalette::Button, background);
        // A label does not paint its Window colour unless auto-fill is on.
        control->setAutoFillBackground(true);
    }
    if (text.isValid()) {
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::Text, text);
    }
    control->setPalette(palette);
}

void ShowValue(QLabel* label, const DisplayText& value, const QColor& dataColor) {
    label->setText(Qs(value.text));
    label->setProperty(kInvalidProperty, !value.valid);
    RepaintValue(label, dataColor);
}

void ShowValue(QLabel* label, const std::string& text, const QColor& dataColor) {
    ShowValue(label, DisplayText{text, 0, true}, dataColor);
}

void RepaintValue(QLabel* label, const QColor& dataColor) {
    const bool invalid = label->property(kInvalidProperty).toBool();
    const QColor wanted = invalid ? kErrorText : dataColor;
    // An unchanged colour skips the palette write, and the invalid QColor passed as background
    // leaves the label's fill as it is.
    if (label->palette().color(QPalette::WindowText) != wanted) SetControlColors(label, QColor(), wanted);
}

void AlignPanelToParent(QWidget* panel) {
    QWidget* parent = panel->parentWidget();
    if (parent == nullptr) return;
    QLayout* layout = parent->layout();
    // Only a layout created here gets zero margins; an existing one keeps its own.
    if (layout == nullptr) {
        layout = new QVBoxLayout(parent);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(panel);
}

QString Qs(const std::string& text) { return QString::fromStdString(text); }
