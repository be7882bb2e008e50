/*
 * Small builders that create a Qt widget under the given parent, set its object name and geometry
 * or layout, and return a raw pointer. Qt's parent owns each widget and deletes it. The heading is
 * built from the plain label and then gets its alignment, fill and bold type.
 */
#include "Common/app/ui/FormControls.h"

#include "Common/panels/TarnLedShape.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

QLabel* MakeFormLabel(QWidget* parent, const char* name, const QString& caption, const QRect& geometry) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    return label;
}

QFrame* MakeFormFrame(QWidget* parent, const char* name, const QRect& geometry) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setAutoFillBackground(true);
    frame->setGeometry(geometry);
    return frame;
}

QLabel* MakeFormHeading(QWidget* parent, const char* name, const QString& caption, int width) {
    // Leaves 2 pixels free on either side for the frame's edge: a width of 236 gives a label from
    // x = 2 that is 232 wide.
    QLabel* heading = MakeFormLabel(parent, name, caption, QRect(2, 2, width - 4, 16));
    heading->setAlignment(Qt::AlignCenter);
    heading->setAutoFillBackground(true);
    // font() hands back a copy, so the bold setting has no effect until setFont() below.
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    return heading;
}

QLabel* MakeCaptionPanel(QWidget* parent, const QString& name, const QString& caption) {
    auto* panel = new QLabel(caption, parent);
    panel->setObjectName(name);
    panel->setAlignment(Qt::AlignCenter);
    panel->setAutoFillBackground(true);
    // With zero margins, a widget added to this layout later covers the whole caption; until then
    // the caption text shows.
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    return panel;
}

TarnLedShape* MakeFormLamp(QWidget* parent, const QString& name, int x, int y) {
    // constData() points into this array, so the pointer is good only until the function returns.
    QByteArray utf8 = name.toUtf8();
    auto* lamp = new TarnLedShape(parent, utf8.constData(), TarnLedShape::Shape::Round, QRect(x, y, 16, 16));
    lamp->hide();
    return lamp;
}

QCheckBox* MakeFormCheckBox(QWidget* parent, const char* name, const QString& caption, const QRect& geometry) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setLayoutDirection(Qt::RightToLeft);  // text left of the box
    box->setGeometry(geometry);
    return box;
}
