// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChartOverlaysUnit.h"

#include <algorithm>
#include <cmath>

// Registers on the named layer of Plot, so its stacking among the plot's layers comes from that
// layer.
TChartOverlays::TChartOverlays(QCustomPlot& Plot, const QString& Layer, std::function<void(QCPPainter&)> APaint)
    : QCPLayerable(&Plot, Layer), Paint(std::move(APaint)) {}

void TChartOverlays::applyDefaultAntialiasingHint(QCPPainter* Painter) const {
    // Antialiasing is turned on for this layerable's aeOther category.
    applyAntialiasingHint(Painter, true, QCP::aeOther);
}

void TChartOverlays::draw(QCPPainter* Painter) {
    // With no Paint given, the layer draws nothing.
    if (Paint)
        Paint(*Painter);
}

void DrawSelectedRange(QCPPainter& Painter, const QCPAxis& Time, QRect Plot, TAxisSpan Range) {
    // Clamped as doubles: zoomed far in, a range's ends lie far off the plot.
    const auto Pixel = [&](double X) {
        return static_cast<int>(std::clamp(Time.coordToPixel(X), double(Plot.left()), double(Plot.right())));
    };
    // Low and High may come in either order, since the rectangle uses their min and max. An end
    // past the plot is pinned to the plot's edge pixel.
    const int Left = Pixel(Range.Low), Right = Pixel(Range.High);
    Painter.fillRect(QRect(QPoint(std::min(Left, Right), Plot.top()), QPoint(std::max(Left, Right), Plot.bottom())),
                     QColor(80, 140, 230, 50));
}

QRect MarkerLabelBox(int Pixel, int Width, int Height, int Top, QRect Plot) {
    // The width is capped at the plot's width. With Pixel 500, Width 80 and plot right 540, the
    // box would run 503 to 582, so it moves to end at 497, covering 418 to 497.
    QRect Box(Pixel + 3, Top, std::min(Width, Plot.width()), Height);
    if (Box.right() > Plot.right())
        Box.moveRight(Pixel - 3);
    if (Box.left() < Plot.left())
        Box.moveLeft(Plot.left());
    return Box;
}

void DrawChartMarkers(QCPPainter& Painter, const QCPAxis& Time, QRect Plot, const std::vector<TChartMarker>& Markers) {
    Painter.save();
    QFont Font = Painter.font();
    Font.setPointSize(8);
    Painter.setFont(Font);
    const QFontMetrics Metrics(Font);
    // Labels step down the plot so that notes close together stay legible.
    int Row = 0;
    for (const TChartMarker& Marker : Markers) {
        const double X = Time.coordToPixel(Marker.X);
        // Written as a negated range test, so a NaN pixel is skipped as well.
        if (!(X >= Plot.left() && X <= Plot.right()))
            continue;
        const int Pixel = static_cast<int>(std::lround(X));
        Painter.setPen(QPen(QColor(120, 60, 160), 0, Qt::DashLine));
        Painter.drawLine(QLineF(Pixel, Plot.top(), Pixel, Plot.bottom()));
        // The label is cut to at most 200 pixels, or the plot width less 4, whichever is smaller.
        const QString Text = Metrics.elidedText(Marker.Label, Qt::ElideRight, std::min(200, Plot.width() - 4));
        const QRect Box = MarkerLabelBox(Pixel, Metrics.horizontalAdvance(Text) + 4, Metrics.height(),
                                         Plot.top() + 2 + (Row++ % 4) * (Metrics.height() + 2), Plot);
        Painter.fillRect(Box, QColor(255, 255, 255, 200));
        Painter.setPen(QColor(90, 30, 130));
        Painter.drawText(Box.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, Text);
    }
    // Restores the font and pen saved at the start, so later layers paint with their own settings.
    Painter.restore();
}
