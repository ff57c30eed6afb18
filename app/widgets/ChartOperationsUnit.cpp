// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChartOperationsUnit.h"

#include "ComponentNamesUnit.h"
#include "ProfileFileUnit.h"
#include "SeriesColorsUnit.h"
#include "SettingsKeysUnit.h"

// Index 0 is the pack on the right axis and 1 to 8 are the cells on the left. Each index takes its
// title and colour from the same position in the program's tables.
const TSeriesDefaults DefaultSeries[ChartSeriesCount] = {
    {ProgramSeriesTitles[0], TChartAxis::Right, ProgramSeriesColors[0]},
    {ProgramSeriesTitles[1], TChartAxis::Left, ProgramSeriesColors[1]},
    {ProgramSeriesTitles[2], TChartAxis::Left, ProgramSeriesColors[2]},
    {ProgramSeriesTitles[3], TChartAxis::Left, ProgramSeriesColors[3]},
    {ProgramSeriesTitles[4], TChartAxis::Left, ProgramSeriesColors[4]},
    {ProgramSeriesTitles[5], TChartAxis::Left, ProgramSeriesColors[5]},
    {ProgramSeriesTitles[6], TChartAxis::Left, ProgramSeriesColors[6]},
    {ProgramSeriesTitles[7], TChartAxis::Left, ProgramSeriesColors[7]},
    {ProgramSeriesTitles[8], TChartAxis::Left, ProgramSeriesColors[8]},
};

void BuildSeriesSet(TPackMonChart& Chart) {
    // The old series are removed first, so building twice still leaves nine series, not eighteen.
    Chart.RemoveAllSeries();
    for (const TSeriesDefaults& Defaults : DefaultSeries) {
        TChartSeries& Series = Chart.AddSeries(QString::fromLatin1(Defaults.Title), Defaults.Axis);
        Series.SetActive(false);
        Series.SetColor(Defaults.Color);
        Series.SetXIsDateTime(true);
    }
}

void ClearGraphs(TPackMonChart* Chart) {
    if (Chart == nullptr)
        return;
    // Empties the chart's store and then repaints, so the cleared plot shows at once and not on
    // the next change.
    Chart->Store().Clear();
    Chart->Repaint();
}

void ActivateSeriesWithData(TPackMonChart* Chart, bool Enable, std::size_t MinCount) {
    if (Chart != nullptr)
        Chart->Store().ActivateSeriesWithData(Enable, MinCount);
}

void ToggleSeriesHighlight(TPackMonChart* Chart, int Index) {
    if (Chart == nullptr || Index < 0 || Index >= Chart->SeriesCount())
        return;
    TChartSeries& Target = Chart->Series(Index);
    // A width of 2 or more counts as highlighted. Calling this twice on index 0 first sets all
    // widths to 1 and series 0 to 3, then sets series 0 to 0.
    if (Target.PenWidth() >= 2) {
        Target.SetPenWidth(0);
        return;
    }
    for (int I = 0; I < Chart->SeriesCount(); ++I)
        Chart->Series(I).SetPenWidth(1);
    Target.SetPenWidth(3);
}

void LoadSeriesColors(TPackMonChart& Chart, const QString& IniFileName, std::vector<std::string>* Problems) {
    const TProfileFile Settings(IniFileName);
    for (int I = 0; I < Chart.SeriesCount(); ++I) {
        TChartSeries& Series = Chart.Series(I);
        // The key is the series' title, and the colour it has now is passed as the fallback for a
        // missing or bad value.
        Series.SetColor(SettingsSeriesColor(Settings, Series.Title().toStdString(), Series.Color(), Problems));
    }
}

void SaveSeriesColors(const TPackMonChart& Chart, const QString& IniFileName) {
    TProfileFile Settings(IniFileName);
    for (int I = 0; I < Chart.SeriesCount(); ++I) {
        const TChartSeries& Series = Chart.Series(I);
        // The colour is written as a signed 32-bit integer under the series' title, the same key
        // LoadSeriesColors reads back.
        Settings.WriteInteger(ChartColorsSection, Series.Title().toStdString(),
                              static_cast<std::int32_t>(Series.Color()));
    }
}

void SyncRightAxisColor(TPackMonChart& Chart) {
    if (Chart.SeriesCount() > 0)
        Chart.SetRightAxisColor(Chart.Series(0).Color());
}

QString ReadoutText(const TPackMonChart& Chart, int X, int Y) {
    if (!Chart.PlotRect().contains(X, Y))
        return {};
    // The pointer's single Y pixel is turned into a value on both the left and the right axis,
    // each with its own scale.
    const auto Label = [&](TChartAxis Axis, int Pixel) {
        return QString::fromStdString(Chart.AxisLabelText(Axis, Chart.PixelToValue(Axis, Pixel)));
    };
    return QStringLiteral("Time ") + Label(TChartAxis::Bottom, X) + QStringLiteral("   ") +
           Chart.AxisTitle(TChartAxis::Left) + QLatin1Char(' ') + Label(TChartAxis::Left, Y) + QStringLiteral("   ") +
           Chart.AxisTitle(TChartAxis::Right) + QLatin1Char(' ') + Label(TChartAxis::Right, Y);
}

void ShowReadout(TPackMonChart& Chart, int X, int Y) {
    const QString Text = ReadoutText(Chart, X, Y);
    // The title is cleared before the readout is added. A pointer outside the plot leaves one
    // empty title line.
    Chart.ClearTitle();
    Chart.AddTitleLine(Text);
}

void DrawCenteredText(TChartCanvas& Canvas, int ChartWidth, const QString& Text, int Y) {
    // The text is centred by its measured width. For a chart 400 wide and text 120 wide, it starts
    // at x = 140.
    Canvas.TextOut((ChartWidth - Canvas.TextWidth(Text)) / 2, Y, Text);
}

void DrawBulkTransferNotice(TChartCanvas& Canvas, int ChartWidth) {
    try {
        // The canvas state is saved and restored around the overlay, so its font, colour and brush
        // do not carry over to later drawing.
        Canvas.Save();
        Canvas.SetFontSize(20);
        Canvas.SetFontBold(true);
        Canvas.SetBrushStyle(Qt::DiagCrossPattern);
        Canvas.SetFontColor(0x808080);
        DrawCenteredText(Canvas, ChartWidth, QStringLiteral("Bulk Transfer"), 50);
        DrawCenteredText(Canvas, ChartWidth, QStringLiteral("in Progress"), 90);
        Canvas.Restore();
    } catch (...) {
        // An overlay that cannot be drawn is left out; the chart still paints.
    }
}

TPackMonChart* AddWindowChart(QWidget& Panel, QLayout& Layout) {
    // The chart is parented to Panel, so Qt's parent deletes it. The returned pointer is for the
    // caller's use only.
    auto* Chart = new TPackMonChart(&Panel);
    Chart->setObjectName(QString::fromLatin1(ChartComponentName));
    Layout.addWidget(Chart);
    Chart->SetAxisTitle(TChartAxis::Left, QStringLiteral("CellVolts"));
    Chart->SetAxisTitle(TChartAxis::Right, QStringLiteral("BatteryVolts"));
    Chart->AddTitleLine(QStringLiteral("TChart"));
    return Chart;
}

std::vector<std::string> SetUpWindowSeries(TPackMonChart& Chart, const QString& IniFileName) {
    // Order matters here. Colours are loaded over the defaults before the right axis copies series
    // 0's colour, and the highlight comes last, after the series exist.
    BuildSeriesSet(Chart);
    std::vector<std::string> Problems;
    LoadSeriesColors(Chart, IniFileName, &Problems);
    SyncRightAxisColor(Chart);
    // Highlights series 0 unless its pen is already 2 or wider, which would make this call thin it
    // instead.
    ToggleSeriesHighlight(&Chart, 0);
    return Problems;
}

void ShowSeriesLegend(TPackMonChart& Chart) {
    QCPLegend* Legend = Chart.legend;
    Legend->setVisible(true);
    Legend->setFillOrder(QCPLegend::foColumnsFirst);
    Legend->setWrap(5);
    Legend->setBorderPen(Qt::NoPen);
    Legend->setBrush(Qt::NoBrush);
    // The legend is moved into a new bottom row of the plot layout. The tiny stretch factor lets
    // that row take only the height it needs, not a share of the plot's.
    auto* Row = new QCPLayoutGrid;
    QCPLayoutGrid* Layout = Chart.plotLayout();
    Layout->addElement(Layout->rowCount(), 0, Row);
    Row->addElement(0, 0, Legend);
    Row->setMargins(QMargins(0, 0, 0, 4));
    Layout->setRowStretchFactor(Layout->rowCount() - 1, 0.001);
}
