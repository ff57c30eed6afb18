// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SourceControllerUnit.h"

#include "BusyCursorUnit.h"
#include "CaptureReplayUnit.h"
#include "ChartUnit.h"
#include "CommsCaptureUnit.h"
#include "ErrorsLogUnit.h"
#include "FileStreamUnit.h"
#include "LiveSessionUnit.h"
#include "MemoPaneUnit.h"
#include "MenuWiringUnit.h"
#include "PortDiscoveryUnit.h"
#include "ReadingViewUnit.h"
#include "ReviewToolsUnit.h"
#include "ValueGridUnit.h"

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <algorithm>

TSourceController::TSourceController(TLiveSession& ASession, TReadingView& AView, TReviewTools& ATools,
                                     TErrorsLog& ALog, TWidgets AWidgets, QString AIniFileName)
    : Live(ASession), Shows(AView), Tools(ATools), Log(ALog), Widgets(AWidgets), SettingsFile(std::move(AIniFileName)),
      LiveView(AView), SourceStatus(new QLabel(&AWidgets.Bar)) {
    // The status label is parented to the status bar, which owns it. SayShown at the end gives the
    // label and banner their first state.
    Live.LiveConsumer().AddObserver(LiveView);
    SourceStatus->setObjectName(QStringLiteral("SourceStatus"));
    Widgets.Bar.addPermanentWidget(SourceStatus);
    SayShown();
}

void TSourceController::SayShown() {
    // A replay counts as running only while its thread exists. A live link counts whenever it is
    // up.
    const bool Running = Live.Live() || (Replaying && Live.Thread() != nullptr);
    const QString Name = QString::fromStdString(Review ? ShownName : LiveName);
    SourceStatus->setText(Review      ? QStringLiteral("Review: %1").arg(Name)
                          : !Running  ? QStringLiteral("Disconnected")
                          : Replaying ? QStringLiteral("Replaying %1").arg(Name)
                                      : QStringLiteral("Live: %1").arg(Name));
    // The banner's text is set each time but shown only during a review. The underneath note is
    // added only while a live link is up.
    Widgets.Banner.setText(
        QStringLiteral("Review of %1%2. Graphs > Clear returns to the live run.")
            .arg(Name, Live.Live() ? QStringLiteral(": the live run goes on underneath (alarms, journal, broker)")
                                   : QString()));
    Widgets.Banner.setVisible(Review != nullptr);
}

TSourceController::~TSourceController() = default;

const TReadingConsumer& TSourceController::ShownReadings() const {
    // During a review, the readings shown are the review run's own, not the live run's.
    return Review ? Review->Consumer : Live.LiveConsumer();
}

void TSourceController::ConnectPort(std::uint8_t PortNumber) {
    EndReview();
    Replaying = false;
    // The name is set before connecting, so a failed connection still has the port to report. Port
    // 3 gives "COM3".
    LiveName = "COM" + std::to_string(PortNumber);
    try {
        Live.Connect(PortNumber);
    } catch (...) {
        // On a failed connection the status is brought up to date before the failure is passed on
        // to the caller.
        SayShown();
        throw;
    }
    Tools.SetLive(Live.Live());
    SayShown();
}

void TSourceController::ConnectNamed(const QString& PortName) {
    EndReview();
    Replaying = false;
    LiveName = PortName.toStdString();
    try {
        Live.ConnectTo(LiveName);
    } catch (...) {
        SayShown();
        throw;
    }
    Tools.SetLive(true);
    SayShown();
}

void TSourceController::EndSource() {
    Live.Stop();
    Replaying = false;
    SayShown();
}

void TSourceController::ReplayCapture(const QString& FileName) {
    EndReview();
    Live.Stop();
    Tools.SetLive(false);
    Live.LiveConsumer().ClearSeries();
    Widgets.CommsPane.Clear();
    // The replay is fed from the Comms pane's text, so the capture is loaded into the pane first.
    // If loading it throws, the live run has already been stopped and its series cleared.
    Widgets.CommsPane.SetText(LoadCommsCaptureText(FileName));
    if (Opened)
        Opened(FileName);
    Live.StartReplay(Widgets.CommsPane.Text(), DisplayPath(FileName));
    Replaying = true;
    LiveName = DisplayPath(FileName);
    SayShown();
}

void TSourceController::ReviewCapture(const QString& FileName) {
    // The capture is read before anything is stopped or switched, so an unreadable file leaves the
    // current run shown.
    std::string Text = LoadCommsCaptureText(FileName);
    TBusyCursor Busy;
    const bool Connected = Live.Live();
    // With a live link up, the link keeps running and the Comms pane keeps its traffic. Only a
    // replay or an idle source gives way.
    if (!Connected) {
        // A replay gives way; the Comms pane shows the capture as it does.
        Live.Stop();
        Widgets.CommsPane.Clear();
        Widgets.CommsPane.SetText(Text);
    }
    auto Run = std::make_unique<TReviewRun>();
    const TSeriesStore& Own = Widgets.Chart.OwnStore();
    // The review run gets the same series titles as the chart's own store, so its columns line up
    // with the live ones.
    for (int K = 0; K < Own.SeriesCount(); ++K)
        Run->Store.AddSeries(Own.SeriesTitle(K));
    Run->Consumer.AddObserver(Shows);
    ShowRun(Run.get());
    // The chart is switched to the new run before Review is replaced, so an earlier review's store
    // is freed only after the chart stops showing it.
    Review = std::move(Run);
    std::vector<std::string> Failures;
    // The bar replaces the grid for the length of the pass. On a failure it is hidden again before
    // the failure goes on.
    ReviewProgress(true, 0.0);
    try {
        ReplayCaptureThrough(std::move(Text), Review->Consumer, Failures,
                             [this](double Done) { ReviewProgress(true, Done); });
    } catch (...) {
        ReviewProgress(false, 1.0);
        throw;
    }
    ReviewProgress(false, 1.0);
    if (Opened)
        Opened(FileName);
    ReportReviewFailures(Failures);
    ShownName = DisplayPath(FileName);
    SayShown();
}

void TSourceController::ShowRun(TReviewRun* Run) {
    const TReadingConsumer& Readings = Run != nullptr ? Run->Consumer : Live.LiveConsumer();
    // A null Run means the live run. Its view, its tools and the chart's own store come back
    // together.
    LiveView.SetOpen(Run == nullptr);
    Tools.SetShown(Run == nullptr);
    Widgets.Chart.ShowStore(Run != nullptr ? &Run->Store : nullptr);
    Widgets.Grid.ShowReadings(Readings);
    // The bulk state, progress and latest values are pushed again, so the view matches the
    // consumer now shown without waiting for the next reading.
    Shows.BulkStateChanged(Readings.Bulk().InProgress);
    Shows.ProgressChanged(Readings.Bulk().Value, Readings.Bulk().Maximum);
    Shows.LatestValuesChanged();
}

void TSourceController::EndReview() {
    if (!Review)
        return;
    // The chart is switched back before the run is freed, so it never points at a store that is
    // gone.
    ShowRun(nullptr);
    Review.reset();
    SayShown();
}

void TSourceController::ClearLiveRun() {
    EndReview();
    Live.LiveConsumer().ClearSeries();
}

void TSourceController::ShowKept(const std::function<void(TReadingConsumer& Consumer)>& Fill) {
    Live.Stop();
    EndReview();
    Tools.SetLive(false);
    // The live consumer is filled only after the source has stopped and any review has ended, so
    // nothing else feeds it while the kept session goes in.
    Fill(Live.LiveConsumer());
    Replaying = false;
    SayShown();
}

void TSourceController::ClearChart() {
    const bool WasReviewing = Reviewing();
    EndReview();
    // Back from a review to a live run that was never cleared.
    if (!WasReviewing || !Live.Live())
        Live.LiveConsumer().ClearSeries();
}

void TSourceController::ReviewProgress(bool Running, double Done) {
    Widgets.Progress.setVisible(Running);
    Widgets.Grid.setVisible(!Running);
    Widgets.Progress.setRange(0, 1000);
    // Done is a fraction from 0 to 1 on a 0 to 1000 bar. 0.42 shows as 420.
    Widgets.Progress.setValue(static_cast<int>(Done * 1000));
    // The pass holds the main thread; the bar at least is shown moving.
    if (Running)
        Widgets.Progress.repaint();
}

void TSourceController::ReportReviewFailures(const std::vector<std::string>& Failures) {
    // A capture of many broken records says so in a few lines, not thousands.
    constexpr std::size_t Shown = 10;
    // The first failure is logged with true and the rest with false. With 25 failures, 10 are
    // logged and then one line says "... and 15 more".
    for (std::size_t I = 0; I < std::min(Failures.size(), Shown); ++I)
        Log.LogError(Failures[I], nullptr, I == 0);
    if (Failures.size() > Shown)
        Log.LogError("... and " + std::to_string(Failures.size() - Shown) + " more records that failed", nullptr,
                     false);
}

void TSourceController::FillPortMenu(const std::function<void(QAction&)>& Wire) {
    TBusyCursor Busy;
    // The port table is read from the settings file each time the menu is filled, so edits to it
    // show without a restart.
    const TPortTable Table = TPortTable::Load(SettingsFile);
    ::FillPortMenu(Widgets.PortMenu, &Widgets.Com0, ListPorts(Table, Live.LinkState().Path()), Wire);
}
