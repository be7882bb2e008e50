#pragma once
// Builders of the main windows' controls: each gets its control name and caption, so tests and
// screenshots find it by name.
#include <QRect>
#include <QString>

class QCheckBox;
class QFrame;
class QLabel;
class QWidget;
class TarnLedShape;

QLabel* MakeFormLabel(QWidget* parent, const char* name, const QString& caption, const QRect& geometry);
// A raised panel.
QFrame* MakeFormFrame(QWidget* parent, const char* name, const QRect& geometry);
// The bold, centred heading across the top of a panel of the given width.
QLabel* MakeFormHeading(QWidget* parent, const char* name, const QString& caption, int width);
// A panel with a centred caption that hosts one child panel filling it.
QLabel* MakeCaptionPanel(QWidget* parent, const QString& name, const QString& caption);
// A round 16 x 16 lamp, hidden.
TarnLedShape* MakeFormLamp(QWidget* parent, const QString& name, int x, int y);
// A check box with its text left of the box.
QCheckBox* MakeFormCheckBox(QWidget* parent, const char* name, const QString& caption, const QRect& geometry);
