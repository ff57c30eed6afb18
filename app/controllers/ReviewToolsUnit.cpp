// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReviewToolsUnit.h"

#include "BalancePageUnit.h"
#include "BusyCursorUnit.h"
#include "ChartUnit.h"
#include "StoredReadingsUnit.h"
#include "ValueGridUnit.h"

#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <utility>

QString ViewModeText(TViewMode Mode) {
    switch (Mode) {
    case TViewMode::Whole:
        return QStringLiteral("View: whole run");
    case TViewMode::Held:
        return QStringLiteral("View: held (End follows the newest reading, Home shows the whole run)");
    case TViewMode::LiveEnd:
        return QStringLiteral("View: following the newest reading (Home shows the whole run)");
    }
    // Reached only for a value outside the three listed modes. It gives empty text.
    return {};
}

TReviewTools::TReviewTools(TPackMonChart& AChart, TValueGrid& AGrid, TBalancePage& APage, QTabWidget& APages,
                           QStatusBar& Bar, TReadingConsumer& AConsumer, std::function<double()> LocalNow)
    : Chart(AChart), Grid(AGrid), Page(APage), Pages(APages), Consumer(AConsumer), Start(std::move(LocalNow)) {
    Consumer.AddObserver(Start);
    Consumer.AddObserver(*this);
    // The run's clock start goes to the chart only while these tools are shown. SetShown puts it
    // back when they are shown again.
    Start.OnChanged = [this] {
        if (Shown)
            Chart.SetClockStart(Start.Start());
    };
    // The label starts at the whole-run text until the chart first reports a view mode.
    Status = new QLabel(ViewModeText(TViewMode::Whole), &Bar);
    Status->setObjectName(QStringLiteral("ViewStatus"));
    Bar.addPermanentWidget(Status);
    connect(&Chart, &TPackMonChart::ViewModeChanged, this,
            [this](TViewMode Mode) { Status->setText(ViewModeText(Mode)); });
    connect(&Chart, &TPackMonChart::RangeSelected, this, &TReviewTools::ShowRange);
    // When the pointer leaves the chart, two nullopts make the grid show the latest values again.
    connect(&Chart, &TPackMonChart::PointerLeft, this, [this] { Grid.ShowReading(std::nullopt, std::nullopt); });
    // Clearing the range on the Balance page also drops the chart's selection, so the two never
    // disagree.
    connect(&Page, &TBalancePage::RangeCleared, this, [this] { Chart.ClearSelectedRange(); });
}

void TReviewTools::SetShowTimeOfDay(bool Value) { Chart.SetShowTimeOfDay(Value); }

void TReviewTools::WireViewMenu(const TViewMenu& Menu, QWidget& Window) {
    // Move turns a TChartView member such as Home or End into a slot. The slot steps the chart's
    // view and then calls ViewChanged, which the chart needs after each view change.
    const auto Move = [this](void (TChartView::*Step)()) {
        return [this, Step] {
            (Chart.View().*Step)();
            Chart.ViewChanged();
        };
    };
    connect(&Menu.WholeRun, &QAction::triggered, this, Move(&TChartView::Home));
    connect(&Menu.FollowNewest, &QAction::triggered, this, Move(&TChartView::End));
    connect(&Menu.TimeOfDay, &QAction::toggled, this, [this](bool On) { SetShowTimeOfDay(On); });
    // The window is captured by reference, so it must outlive these tools. An empty but confirmed
    // text is returned as "" and then dropped by AddNote.
    AskNoteText = [&Window]() -> std::optional<std::string> {
        bool Confirmed = false;
        const QString Text =
            QInputDialog::getText(&Window, QStringLiteral("Add Note"), QStringLiteral("Note at the newest reading:"),
                                  QLineEdit::Normal, QString(), &Confirmed);
        return Confirmed ? std::optional<std::string>(Text.toStdString()) : std::nullopt;
    };
}

void TReviewTools::SetShown(bool Value) {
    // std::exchange returns the old value, so setting the same state twice changes nothing.
    if (std::exchange(Shown, Value) == Value)
        return;
    Chart.ClearSelectedRange();
    Page.ClearRange();
    // While hidden, the chart has no clock start from this run, so a run under review does not
    // take the live run's time of day.
    Chart.SetClockStart(Shown ? Start.Start() : std::nullopt);
    if (Shown)
        ShowNotes();
    else
        Chart.SetMarkers({});
}

void TReviewTools::PointerAt(QPoint Pixel) {
    std::optional<TReadingRecord> Near;
    if (Chart.PlotRect().contains(Pixel))
        Near = ReadingNear(Chart.Store(), Chart.PixelToValue(TChartAxis::Bottom, Pixel.x()));
    Grid.ShowReading(Near, Chart.ClockStartTime());
}

void TReviewTools::ShowRange(double Low, double High) {
    TBusyCursor Busy;
    // Working out the balance between Low and High reads the chart's store under the busy cursor.
    // Then the Balance page is brought forward.
    Page.ShowRange(BalanceBetween(Chart.Store(), Low, High), Low, High);
    Pages.setCurrentWidget(&Page);
}

void TReviewTools::AddNote() {
    if (!AskNoteText)
        return;
    const std::optional<std::string> Text = AskNoteText();
    if (!Text || Text->empty())
        return;
    // With no reading yet, the note goes at time 0.0, the start of the run.
    AddNote(Consumer.HasLatest() ? Consumer.Latest().Time : 0.0, *Text);
}

void TReviewTools::AddNote(double Time, const std::string& Text) {
    // The note is kept even while the tools are hidden; ShowNotes draws it only once they are
    // shown. OnNote is called either way.
    NoteList.push_back({Time, Text});
    ShowNotes();
    if (OnNote)
        OnNote(Text);
}

void TReviewTools::ShowKeptRun(std::optional<double> ClockStart, std::vector<TNote> Notes) {
    Chart.SetClockStart(ClockStart);
    // The kept run's notes replace any already in the list rather than adding to them.
    NoteList = std::move(Notes);
    ShowNotes();
}

void TReviewTools::ShowAround(double Time, double HalfWidth) {
    // A Time of 2.0 days with HalfWidth 0.25 shows 1.75 to 2.25 days.
    Chart.View().ShowRange(TViewAxis::Time, {Time - HalfWidth, Time + HalfWidth});
    Chart.ViewChanged();
}

void TReviewTools::SeriesCleared() {
    // Notes belong to the cleared run, so they go even while hidden. The view reset and the range
    // clearing happen only when these tools are shown.
    NoteList.clear();
    if (!Shown)
        return;
    // A new run: what the user looked closer at belonged to the last one.
    Chart.SetClockStart(std::nullopt);
    Chart.View().Home();
    Chart.ViewChanged();
    Chart.ClearSelectedRange();
    Page.ClearRange();
    ShowNotes();
}

void TReviewTools::ShowNotes() {
    if (!Shown)
        return;
    // The markers are rebuilt from the whole list on each call, so the chart always matches
    // NoteList.
    std::vector<TPackMonChart::TMarker> Markers;
    for (const TNote& Note : NoteList)
        Markers.push_back({Note.Time, QString::fromStdString(Note.Text)});
    Chart.SetMarkers(std::move(Markers));
}
