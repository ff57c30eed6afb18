// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionReportUnit.h"

#include "JournalSchemaUnit.h"
#include "MinuteSummaryUnit.h"
#include "SessionsUnit.h"

#include <QDateTime>

namespace {

// Returns 0 when the session has no events of that kind.
std::int64_t CountEvents(TSqliteDatabase& Db, std::int64_t Session, const char* Kind) {
    TSqliteStatement Query(Db, "SELECT count(*) FROM events WHERE session = ? AND kind = ?");
    Query.Bind(1, Session);
    Query.Bind(2, std::string(Kind));
    return Query.Step() ? Query.Integer(0) : 0;
}

// Numbers the writer skipped for readings that found no room.
std::int64_t ReadingsNotKept(TSqliteDatabase& Db, std::int64_t Session) {
    // Minute rows enter the count with their readings, and raw rows count 1 each.
    const std::string Minutes = HasMinuteTable(Db) ? " UNION ALL SELECT readings, last_seq FROM minute_rows"
                                                     " WHERE key BETWEEN ?1 AND ?2"
                                                   : "";
    // The low 32 bits of a key hold the reading's number. The highest number plus 1, minus the
    // readings kept, gives the numbers skipped. For example, numbers up to 9 with 7 readings kept
    // give 10 - 7 = 3, and an empty session gives 0 - 0.
    const std::string Sql = "SELECT coalesce(sum(n), 0), coalesce(max(last) + 1, 0) FROM (SELECT 1 AS n,"
                            " key & 4294967295 AS last FROM reading_rows WHERE key BETWEEN ?1 AND ?2" +
                            Minutes + ")";
    TSqliteStatement Query(Db, Sql.c_str());
    Query.Bind(1, FirstReadingKey(Session));
    Query.Bind(2, LastReadingKey(Session));
    return Query.Step() ? Query.Integer(1) - Query.Integer(0) : 0;
}

std::vector<TReportMoment> KeptEvents(TSqliteDatabase& Db, std::int64_t Session, const char* Kind,
                                      std::int64_t FirstUtcMs) {
    TSqliteStatement Query(Db, "SELECT utc, text FROM events WHERE session = ? AND kind = ? ORDER BY rowid");
    Query.Bind(1, Session);
    Query.Bind(2, std::string(Kind));
    std::vector<TReportMoment> Moments;
    while (Query.Step()) {
        const QDateTime At = QDateTime::fromString(QString::fromStdString(Query.Text(0)), Qt::ISODateWithMs);
        // Seconds from FirstUtcMs, so alarms and notes line up with the chart's time axis.
        Moments.push_back({static_cast<double>(At.toMSecsSinceEpoch() - FirstUtcMs) / 1000.0, Query.Text(1)});
    }
    return Moments;
}

// Minute means hide each minute's extremes; the minute rows keep them.
void WidenByTheMinute(const TSessionPart& Part, TRunFigures& Figures, TRunReport& Report) {
    // Only parts with minute rows are widened. Millivolts are divided by 1000 to match the
    // report's volts, and PerMinuteReadings adds up over all parts.
    if (!Part.Minutes)
        return;
    for (int Cell = 0; Cell < CellCount; ++Cell)
        Figures.Balance.Widen(Cell, Part.Minutes->Low[1 + Cell] / 1000.0, Part.Minutes->High[1 + Cell] / 1000.0);
    Report.PerMinuteReadings = Report.PerMinuteReadings.value_or(0) + Part.Minutes->Readings;
}

} // namespace

std::int64_t LatestSession(TSqliteDatabase& Db) {
    // coalesce makes an empty sessions table give 0, not NULL.
    TSqliteStatement Query(Db, "SELECT coalesce(max(id), 0) FROM sessions");
    return Query.Step() ? Query.Integer(0) : 0;
}

TRunReport ReportSession(TSqliteDatabase& Db, std::int64_t Session, const TPartStore& StoreFor,
                         const std::optional<TAlarmLimits>& Limits) {
    // A session with no last time ends at its start.
    TSqliteStatement Row(Db, "SELECT source, coalesce(device, ''), coalesce(end_reason, ''), started_utc_ms,"
                             " coalesce(last_utc_ms, started_utc_ms) FROM sessions WHERE id = ?");
    Row.Bind(1, Session);
    if (!Row.Step())
        throw EPackMonException("No session " + std::to_string(Session) + " in the journal");
    TRunReport Report;
    Report.Source = Row.Text(0);
    Report.Device = Row.Text(1);
    Report.EndReason = Row.Text(2);
    Report.StartUtcMs = Row.Integer(3);
    Report.EndUtcMs = Row.Integer(4);

    // In the order the monitor sent them: a stored log comes before the run.
    const TSessionParts Parts = LoadSessionParts(Db, Session);
    TRunReportBuilder Builder(Limits);
    // Each stored log is drawn into store Log + 1 and the live run into store 0, all through one
    // builder, so the report covers every part in the order sent.
    for (std::size_t Log = 0; Log < Parts.StoredLogs.size(); ++Log) {
        TReadingConsumer Consumer(StoreFor(Log + 1));
        Consumer.AddObserver(Builder);
        ShowSessionPart(Consumer, Parts.StoredLogs[Log]);
    }
    TReadingConsumer Consumer(StoreFor(0));
    Consumer.AddObserver(Builder);
    ShowSessionPart(Consumer, Parts.Live);
    Builder.Fill(Report);
    WidenByTheMinute(Parts.Live, Report.Live, Report);
    // Bounded by both sizes, so a report with fewer stored logs than the parts is not overrun.
    for (std::size_t Log = 0; Log < Parts.StoredLogs.size() && Log < Report.StoredLogs.size(); ++Log)
        WidenByTheMinute(Parts.StoredLogs[Log], Report.StoredLogs[Log], Report);
    Report.Disconnects = CountEvents(Db, Session, "disconnect");
    Report.ReadingsNotKept = ReadingsNotKept(Db, Session);
    const std::vector<TSessionReading>& Live = Parts.Live.Readings;
    if (!Live.empty())
        Report.FirstReadingUtcMs = Live.front().ReceivedUtcMs;
    // Times are taken from the first live reading, or from the session's start when the live run
    // is empty.
    const std::int64_t FirstUtcMs = Report.FirstReadingUtcMs.value_or(*Report.StartUtcMs);
    Report.Live.Alarms = KeptEvents(Db, Session, "alarm", FirstUtcMs);
    Report.Notes = KeptEvents(Db, Session, "note", FirstUtcMs);
    return Report;
}
