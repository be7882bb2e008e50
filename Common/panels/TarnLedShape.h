#pragma once
// A lamp of the operator panels: a round or rounded-rectangle shape filled with a brush colour.
#include <QColor>
#include <QWidget>

class TarnLedShape : public QWidget {
    Q_OBJECT
public:
    enum class Shape { Round, RoundRect };

    TarnLedShape(QWidget* parent, const char* name, Shape shape, const QRect& geometry,
                 const QString& hint = QString());

    void SetBrushColor(const QColor& color);
    QColor BrushColor() const { return brush_; }
    Shape ShapeKind() const { return shape_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape shape_;
    QColor brush_{Qt::white};
};
