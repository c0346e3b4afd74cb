#pragma once

#include "common/components/RotateGeometry.h"

#include <QColor>
#include <QWidget>

namespace qyr::components {

// A label whose caption is drawn at an angle (Escapement, whole degrees anticlockwise),
// optionally raised or recessed. At 0 degrees it draws like a plain label: tabs expanded,
// optional word wrap and horizontal alignment.
class TRotateLabel : public QWidget
{
    Q_OBJECT

public:
    enum TTextStyle
    {
        tsNone,
        tsRaised,
        tsRecessed
    };

    explicit TRotateLabel(QWidget* parent = nullptr);

    QString Caption() const { return caption; }
    void SetCaption(const QString& text);
    int Escapement() const { return escapement; }
    // Brought into 0..360 (see NormaliseEscapement); repaints when it changed.
    void SetEscapement(int degrees);
    TTextStyle TextStyle() const { return textStyle; }
    void SetTextStyle(TTextStyle style);
    Qt::Alignment Alignment() const { return alignment; }
    // Left, centre or right.
    void SetAlignment(Qt::Alignment value);
    bool AutoSize() const { return autoSize; }
    // The label takes the size of its rotated caption.
    void SetAutoSize(bool value);
    bool WordWrap() const { return wordWrap; }
    void SetWordWrap(bool value);
    bool ShowAccelChar() const { return showAccelChar; }
    void SetShowAccelChar(bool value);
    bool Transparent() const { return transparent; }
    void SetTransparent(bool value);
    // The background; the parent's until set.
    QColor Color() const;
    void SetColor(const QColor& color);

    // The caption's angled box and start point for the current font and angle.
    AngledText Geometry() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QSize TextSize() const;
    int TextFlags() const;
    void DrawCaption(QPainter& painter, QPoint offset, const QColor& color) const;
    void AdjustBounds();

    QString caption;
    int escapement = 45;
    TTextStyle textStyle = tsRaised;
    Qt::Alignment alignment = Qt::AlignLeft;
    bool autoSize = true;
    bool wordWrap = false;
    bool showAccelChar = true;
    bool transparent = false;
    QColor color; // invalid: the parent's colour
};

} // namespace qyr::components
