// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RunReportUnit.h"
#include "SeriesStoreUnit.h"

#include <QString>
#include <memory>
#include <string>
#include <vector>

class TPackMonChart;

// A report's chart, drawn offscreen by the window's own chart code in the
// colours of the settings file. Readings go into its store.
class TReportChart {
  public:
    explicit TReportChart(const QString& IniFileName);
    ~TReportChart();
    TSeriesStore& Store();
    // PNG bytes of the chart at Width × Height pixels.
    std::string Png(int Width = 1200, int Height = 560);

  private:
    std::unique_ptr<TPackMonChart> Chart;
};

// A report's charts: the live run's, then one for each stored log.
class TReportCharts {
  public:
    explicit TReportCharts(QString ASettingsFile) : SettingsFile(std::move(ASettingsFile)) {}
    ~TReportCharts();
    // The store of part Part (0 the live run), made when first asked for.
    TSeriesStore& Store(std::size_t Part);
    std::vector<std::string> Pngs();

  private:
    QString SettingsFile;
    std::vector<std::unique_ptr<TReportChart>> Charts;
};

// The report as one HTML file with the charts embedded, or as JSON. The
// file is replaced whole, so a failed write leaves no half report.
void WriteRunReport(const TRunReport& Report, TReportCharts& Charts, const QString& FileName, bool Json);

// The report of a session kept in the journal (the newest when Session is
// 0), written as WriteRunReport does.
void WriteSessionReport(const std::string& JournalFile, std::int64_t Session, const QString& IniFileName,
                        const QString& FileName, bool Json);
