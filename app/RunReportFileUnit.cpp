// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunReportFileUnit.h"

#include "ChartOperationsUnit.h"
#include "ChartUnit.h"
#include "FileStreamUnit.h"
#include "JournalSchemaUnit.h"
#include "RunReportTextUnit.h"
#include "SessionReportUnit.h"

#include <QBuffer>
#include <QPixmap>

// The series are built first so that the colours read from the settings file have series to land
// on, and the right axis colour is synchronised only after those colours are loaded.
TReportChart::TReportChart(const QString& IniFileName) : Chart(std::make_unique<TPackMonChart>()) {
    BuildSeriesSet(*Chart);
    LoadSeriesColors(*Chart, IniFileName);
    SyncRightAxisColor(*Chart);
    // Read on paper or in a browser, away from the value grid: the series
    // are named, and the axes say what they measure.
    Chart->SetAxisTitle(TChartAxis::Left, QStringLiteral("Cell voltage (V)"));
    Chart->SetAxisTitle(TChartAxis::Right, QStringLiteral("Pack voltage (V)"));
    Chart->SetAxisTitle(TChartAxis::Bottom, QStringLiteral("Elapsed time"));
    ShowSeriesLegend(*Chart);
}

TReportChart::~TReportChart() = default;

TSeriesStore& TReportChart::Store() { return Chart->Store(); }

// The chart is resized and repainted before the pixmap is taken, so the picture is drawn at Width
// × Height from the store's current contents; the PNG is encoded into an in-memory buffer and
// handed back as raw bytes held in a std::string.
std::string TReportChart::Png(int Width, int Height) {
    Chart->resize(Width, Height);
    Chart->Repaint();
    const QPixmap Picture = Chart->toPixmap(Width, Height);
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    Picture.save(&Buffer, "PNG");
    return Bytes.toStdString();
}

TReportCharts::~TReportCharts() = default;

// Charts grow one at a time until index Part exists, each coloured from the same settings file;
// asking first for part 3 makes charts 0 to 3.
TSeriesStore& TReportCharts::Store(std::size_t Part) {
    while (Charts.size() <= Part)
        Charts.push_back(std::make_unique<TReportChart>(SettingsFile));
    return Charts[Part]->Store();
}

std::vector<std::string> TReportCharts::Pngs() {
    // Makes sure the live run's chart exists, so at least one picture comes back even when no part
    // was ever asked for.
    Store(0);
    std::vector<std::string> Pictures;
    for (const auto& Chart : Charts)
        Pictures.push_back(Chart->Png());
    return Pictures;
}

void WriteRunReport(const TRunReport& Report, TReportCharts& Charts, const QString& FileName, bool Json) {
    // Only the HTML form draws the charts; a JSON report never renders them.
    ReplaceFileContents(FileName, Json ? RunReportJson(Report) : RunReportHtml(Report, Charts.Pngs()));
}

void WriteSessionReport(const std::string& JournalFile, std::int64_t Session, const QString& IniFileName,
                        const QString& FileName, bool Json) {
    TSqliteDatabase Db(JournalFile, false, JournalReaderBusyMs);
    // Session 0 is swapped for the newest session, and a newest of 0 means the journal holds none,
    // which is the only case that throws here.
    if (Session == 0 && (Session = LatestSession(Db)) == 0)
        throw EPackMonException("The session journal " + JournalFile + " holds no session");
    TReportCharts Charts(IniFileName);
    std::vector<std::string> Problems; // said where the limits are used live
    // ReportSession fills each part's store through Charts, which makes a chart the first time a
    // part is asked for.
    const TRunReport Report = ReportSession(
        Db, Session, [&Charts](std::size_t Part) -> TSeriesStore& { return Charts.Store(Part); },
        ReadAlarmLimits(IniFileName, Problems));
    WriteRunReport(Report, Charts, FileName, Json);
}
