// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunReportTextUnit.h"

#include "JsonTextUnit.h"

#include <QByteArray>
#include <QDateTime>
#include <cmath>
#include <functional>

namespace {

// UTC text carries milliseconds and a trailing Z, for the JSON; local text is to the second, for
// people reading the report.
std::string ClockText(std::int64_t UtcMs, bool Utc) {
    const QDateTime Time = QDateTime::fromMSecsSinceEpoch(UtcMs, Utc ? Qt::UTC : Qt::LocalTime);
    return Time.toString(Utc ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ") : QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        .toStdString();
}

// Escapes the characters that matter in HTML text and in double-quoted attributes. Single quotes
// pass through, and every attribute built here uses double quotes.
std::string Escaped(const std::string& Text) {
    std::string Out;
    for (const char C : Text) {
        switch (C) {
        case '<':
            Out += "&lt;";
            break;
        case '>':
            Out += "&gt;";
            break;
        case '&':
            Out += "&amp;";
            break;
        case '"':
            Out += "&quot;";
            break;
        default:
            Out += C;
        }
    }
    return Out;
}

// An unknown moment becomes JSON null rather than an empty string.
std::string OptionalClock(const std::optional<std::int64_t>& UtcMs, bool Utc) {
    return UtcMs ? JsonString(ClockText(*UtcMs, Utc)) : "null";
}

// Joins items that are already JSON, with commas and no spaces; an empty list gives [].
std::string Listed(const std::vector<std::string>& Items) {
    std::string Out;
    for (const std::string& Item : Items)
        Out += (Out.empty() ? "" : ",") + Item;
    return "[" + Out + "]";
}

// When TextIsNumber is set, Moment.Text goes in unquoted, as for gaps whose text is already
// seconds: "12.5" gives {"at_s":…,"seconds":12.5}. Otherwise the text is quoted as a JSON string.
std::string MomentsJson(const std::vector<TReportMoment>& Moments, const char* TextKey, bool TextIsNumber) {
    std::vector<std::string> Items;
    for (const TReportMoment& Moment : Moments)
        Items.push_back(std::string("{\"at_s\":") + FixedText(Moment.At) + ",\"" + TextKey +
                        "\":" + (TextIsNumber ? Moment.Text : JsonString(Moment.Text)) + "}");
    return Listed(Items);
}

// Cells are numbered from 1 and unfitted ones are skipped. With cells 1, 2 and 4 fitted there are
// three objects, numbered 1, 2 and 4.
std::string CellsJson(const TCellBalance& B) {
    std::vector<std::string> Cells;
    for (int Cell = 0; Cell < CellCount; ++Cell) {
        const TCellFigures& C = B.Cell(Cell);
        if (C.Fitted())
            Cells.push_back("{\"cell\":" + std::to_string(Cell + 1) + ",\"lowest_V\":" + FixedText(C.Lowest) +
                            ",\"highest_V\":" + FixedText(C.Highest) + ",\"average_V\":" + FixedText(C.Average()) +
                            ",\"final_V\":" + FixedText(C.Latest) +
                            ",\"lowest_share\":" + FixedText(B.LowestShare(Cell)) + "}");
    }
    return Listed(Cells);
}

// What the live run and a stored log both say, in the same words.
std::string FiguresJson(const TRunFigures& F) {
    // Returns bare members without braces, so the caller either wraps them for a stored log or
    // splices them into the top-level object.
    const TCellBalance& B = F.Balance;
    // Zero-based here; written as a 1-based cell, or null when it is NoCell.
    const int Lowest = F.MostOftenLowest();
    return "\"duration_s\":" + FixedText(F.DurationSeconds) + ",\"interval_s\":" + FixedText(F.IntervalSeconds) +
           ",\"readings\":" + std::to_string(B.Readings()) + ",\"cells\":" + CellsJson(B) +
           ",\"largest_spread_V\":" + FixedText(B.LargestSpread()) +
           ",\"largest_spread_at_s\":" + FixedText(F.LargestSpreadAt) +
           ",\"most_often_lowest_cell\":" + (Lowest == TCellBalance::NoCell ? "null" : std::to_string(Lowest + 1)) +
           ",\"battery_V\":" + FixedText(B.Battery()) + ",\"cells_sum_V\":" + FixedText(B.CellSum()) +
           ",\"largest_sum_difference_V\":" + FixedText(B.LargestSumDifference()) +
           ",\"gaps\":" + MomentsJson(F.Gaps, "seconds", true);
}

} // namespace

// Produces one line of JSON ending in a newline. Start and end each appear twice, in UTC and local
// time. Each stored log's alarms go out as crossings, while the live run's are named alarms.
std::string RunReportJson(const TRunReport& Report) {
    std::vector<std::string> Logs;
    for (const TRunFigures& Log : Report.StoredLogs)
        Logs.push_back("{" + FiguresJson(Log) + ",\"crossings\":" + MomentsJson(Log.Alarms, "text", false) + "}");
    return "{\"source\":" + JsonString(Report.Source) + ",\"device\":" + JsonString(Report.Device) +
           ",\"start_utc\":" + OptionalClock(Report.StartUtcMs, true) +
           ",\"end_utc\":" + OptionalClock(Report.EndUtcMs, true) +
           ",\"start_local\":" + OptionalClock(Report.StartUtcMs, false) +
           ",\"end_local\":" + OptionalClock(Report.EndUtcMs, false) +
           ",\"first_reading_utc\":" + OptionalClock(Report.FirstReadingUtcMs, true) +
           ",\"end_reason\":" + JsonString(Report.EndReason) + "," + FiguresJson(Report.Live) +
           ",\"disconnects\":" + std::to_string(Report.Disconnects) +
           ",\"readings_not_kept\":" + std::to_string(Report.ReadingsNotKept) + ",\"per_minute_readings\":" +
           (Report.PerMinuteReadings ? std::to_string(*Report.PerMinuteReadings) : std::string("null")) +
           ",\"alarms\":" + MomentsJson(Report.Live.Alarms, "text", false) +
           ",\"notes\":" + MomentsJson(Report.Notes, "text", false) + ",\"stored_logs\":" + Listed(Logs) + "}\n";
}

namespace {

// Both the name and the value are escaped, so callers pass plain text.
std::string Row(const std::string& Name, const std::string& Value) {
    return "<tr><th>" + Escaped(Name) + "</th><td>" + Escaped(Value) + "</td></tr>\n";
}

// Where a moment stands: in the live run, with its clock time when known;
// in a stored log, by the log's own time alone.
using TMomentText = std::function<std::string(double At)>;

// The optional start is copied into the lambda, so the function does not depend on Report
// afterwards. At is rounded to milliseconds and added: At 90.5 shows the start plus 90500 ms in
// local time.
TMomentText LiveMoments(const TRunReport& Report) {
    return [Start = Report.FirstReadingUtcMs](double At) {
        std::string Text = ElapsedText(At) + " into the run";
        if (Start)
            Text += " (" + ClockText(*Start + std::llround(At * 1000.0), false) + ")";
        return Text;
    };
}

// Stored logs show no clock time, because their times count from their own start.
std::string StoredMoment(double At) { return ElapsedText(At) + " into the stored log"; }

// Uses the singular only for exactly one reading, as in "1 reading over …".
std::string PartText(const TRunFigures& F) {
    const std::uint64_t N = F.Balance.Readings();
    return std::to_string(N) + (N == 1 ? " reading over " : " readings over ") + ElapsedText(F.DurationSeconds);
}

// Logs are numbered from 1, and only when there are several.
std::string StoredLogName(const TRunReport& Report, std::size_t Index) {
    return Report.StoredLogs.size() == 1 ? "Stored log" : "Stored log " + std::to_string(Index + 1);
}

// Shared by the live table and the stored-log tables; Moment decides how LargestSpreadAt is
// worded. A lowest share of 0.25 prints as 25.0 %. The battery row appears only when HasSumCheck
// holds.
std::string FigureRows(const TRunFigures& F, const TMomentText& Moment) {
    const TCellBalance& B = F.Balance;
    const int Lowest = F.MostOftenLowest();
    std::string Out = Row("Largest spread", FixedText(B.LargestSpread()) + " V at " + Moment(F.LargestSpreadAt));
    Out += Row("Lowest most often", Lowest == TCellBalance::NoCell
                                        ? "-"
                                        : "cell " + std::to_string(Lowest + 1) + " (" +
                                              FixedText(100.0 * B.LowestShare(Lowest), 1) + " % of readings)");
    if (B.HasSumCheck())
        Out += Row("Battery field against the cells", FixedText(B.Battery()) + " V against " + FixedText(B.CellSum()) +
                                                          " V at the end; largest difference " +
                                                          FixedText(B.LargestSumDifference()) + " V");
    return Out;
}

std::string SummaryTable(const TRunReport& Report) {
    // Shows local time, then UTC in parentheses.
    const auto Clock = [](const std::optional<std::int64_t>& Ms) {
        return Ms ? ClockText(*Ms, false) + " (" + ClockText(*Ms, true) + ")"
                  : std::string("not recorded in a capture");
    };
    std::string Out = "<table class=\"summary\">\n";
    // The device is shown in parentheses only when it is known and differs from the source.
    Out += Row("Source", Report.Device.empty() || Report.Device == Report.Source
                             ? Report.Source
                             : Report.Source + " (" + Report.Device + ")");
    Out += Row("Start", Clock(Report.StartUtcMs)) + Row("End", Clock(Report.EndUtcMs));
    if (!Report.EndReason.empty())
        Out += Row("Ended", Report.EndReason);
    for (std::size_t I = 0; I < Report.StoredLogs.size(); ++I)
        Out += Row(StoredLogName(Report, I), PartText(Report.StoredLogs[I]) + ", recorded before the connection");
    // The Live row appears only when stored logs exist, to tell the parts apart. Duration and
    // Readings below count the live run alone.
    if (!Report.StoredLogs.empty())
        Out += Row("Live", PartText(Report.Live));
    Out += Row("Duration", ElapsedText(Report.Live.DurationSeconds));
    Out += Row("Readings", std::to_string(Report.Live.Balance.Readings()));
    if (Report.PerMinuteReadings)
        Out += Row("Kept per minute", std::to_string(*Report.PerMinuteReadings) +
                                          " readings as each minute's mean; the charts and averages show the means, "
                                          "the lowest and highest are as measured");
    Out += FigureRows(Report.Live, LiveMoments(Report));
    Out += Row("Disconnects", std::to_string(Report.Disconnects));
    Out += Row("Gaps", std::to_string(Report.Live.Gaps.size()) +
                           (Report.ReadingsNotKept > 0
                                ? ", " + std::to_string(Report.ReadingsNotKept) + " readings not kept by the journal"
                                : std::string()));
    return Out + "</table>\n";
}

// Unfitted cells get no row. The last column is the lowest share as a percentage with one decimal.
std::string CellTable(const TCellBalance& B) {
    std::string Out = "<table class=\"cells\">\n<tr><th>Cell</th><th>Lowest V</th><th>Highest V</th><th>Average "
                      "V</th><th>Final V</th><th>Lowest in</th></tr>\n";
    for (int Cell = 0; Cell < CellCount; ++Cell) {
        const TCellFigures& C = B.Cell(Cell);
        if (!C.Fitted())
            continue;
        Out += "<tr><td>" + std::to_string(Cell + 1) + "</td><td>" + FixedText(C.Lowest) + "</td><td>" +
               FixedText(C.Highest) + "</td><td>" + FixedText(C.Average()) + "</td><td>" + FixedText(C.Latest) +
               "</td><td>" + FixedText(100.0 * B.LowestShare(Cell), 1) + " %</td></tr>\n";
    }
    return Out + "</table>\n";
}

// Suffix follows each text, so a gap of 12.5 reads "12.5 s without readings". An empty list gives
// a None paragraph instead of an empty ul.
std::string MomentList(const std::vector<TReportMoment>& Moments, const TMomentText& Moment, const char* Suffix) {
    if (Moments.empty())
        return "<p>None.</p>\n";
    std::string Out = "<ul>\n";
    for (const TReportMoment& Each : Moments)
        Out += "<li>" + Escaped(Moment(Each.At)) + ": " + Escaped(Each.Text) + Suffix + "</li>\n";
    return Out + "</ul>\n";
}

// Index 0 is the live chart, and stored log i uses i+1; a missing image gives empty text. The
// bytes are wrapped without copying and base64-encoded into a data URI, so the report stays a
// single file.
std::string ChartImage(const std::vector<std::string>& Pngs, std::size_t Index, const char* Alt) {
    if (Index >= Pngs.size())
        return {};
    const std::string& Png = Pngs[Index];
    return std::string("<img alt=\"") + Alt + "\" src=\"data:image/png;base64," +
           QByteArray::fromRawData(Png.data(), static_cast<qsizetype>(Png.size())).toBase64().toStdString() + "\">\n";
}

std::string StoredLogSection(const TRunReport& Report, std::size_t Index, const std::vector<std::string>& Pngs) {
    const TRunFigures& Log = Report.StoredLogs[Index];
    // The interval is shown only when it is positive, with one decimal.
    const std::string Interval =
        Log.IntervalSeconds > 0 ? " at " + FixedText(Log.IntervalSeconds, 1) + " s intervals" : std::string();
    return "<h2>" + Escaped(StoredLogName(Report, Index)) + "</h2>\n<p>" + PartText(Log) + Interval +
           ", recorded by the monitor before the connection and sent in one burst; its times count from its "
           "start. Its readings raised no alarm.</p>\n" +
           ChartImage(Pngs, Index + 1, "The pack and its cells over the stored log") + "<table class=\"summary\">\n" +
           FigureRows(Log, StoredMoment) + "</table>\n" + CellTable(Log.Balance) + "<h3>Limits crossed</h3>\n" +
           MomentList(Log.Alarms, StoredMoment, "") + "<h3>Gaps</h3>\n" +
           MomentList(Log.Gaps, StoredMoment, " s without readings");
}

} // namespace

// The stored-log sections are built first and appended after the live notes. ChartPngs is expected
// to hold the live chart first, then one image per stored log in order.
std::string RunReportHtml(const TRunReport& Report, const std::vector<std::string>& ChartPngs) {
    const TMomentText Live = LiveMoments(Report);
    std::string Stored;
    for (std::size_t I = 0; I < Report.StoredLogs.size(); ++I)
        Stored += StoredLogSection(Report, I, ChartPngs);
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>PackMon report: " +
           Escaped(Report.Source) +
           "</title>\n<style>\nbody{font-family:sans-serif;margin:2em;color:#222}\n"
           "table{border-collapse:collapse;margin:1em 0}\nth,td{border:1px solid #ccc;padding:.3em "
           ".6em;text-align:left}\n"
           "table.cells td{text-align:right}\nimg{max-width:100%;border:1px solid #ccc}\n</style>\n</head>\n<body>\n"
           "<h1>PackMon report</h1>\n" +
           SummaryTable(Report) + "<h2>Chart</h2>\n" + ChartImage(ChartPngs, 0, "The pack and its cells over the run") +
           "<h2>Cells</h2>\n" + CellTable(Report.Live.Balance) + "<h2>Alarms</h2>\n" +
           MomentList(Report.Live.Alarms, Live, "") + "<h2>Gaps</h2>\n" +
           MomentList(Report.Live.Gaps, Live, " s without readings") + "<h2>Notes</h2>\n" +
           MomentList(Report.Notes, Live, "") + Stored + "</body>\n</html>\n";
}
