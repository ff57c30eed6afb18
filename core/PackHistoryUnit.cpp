// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackHistoryUnit.h"

#include "NumberFormatUnit.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {

// That is 604,800,000 ms. Slopes worked out over Weeks() are thus per week.
constexpr double MsPerWeek = 7.0 * 24 * 3600 * 1000;

double Weeks(std::int64_t UtcMs) { return double(UtcMs) / MsPerWeek; }

// Two decimals are more than the figures carry, and keep the JSON short.
double Rounded(double Value) { return std::round(Value * 100.0) / 100.0; }

// An empty value becomes JSON null rather than being left out, so every key is always present.
QJsonValue Optional(const std::optional<double>& Value) {
    return Value ? QJsonValue(Rounded(*Value)) : QJsonValue(QJsonValue::Null);
}
// Converts to the 1-based cell readers see. -1 becomes null.
QJsonValue CellNumber(int Cell) { return Cell >= 0 ? QJsonValue(Cell + 1) : QJsonValue(QJsonValue::Null); }

// ISO 8601 with milliseconds, in UTC.
QString Utc(std::int64_t Ms) { return QDateTime::fromMSecsSinceEpoch(Ms, Qt::UTC).toString(Qt::ISODateWithMs); }

// "3 Nov", in English whatever the locale, as the rest of the verdict is.
std::string DayText(std::int64_t UtcMs) {
    const QDate Day = QDateTime::fromMSecsSinceEpoch(UtcMs, Qt::UTC).date();
    return QLocale::c().toString(Day, QStringLiteral("d MMM")).toStdString();
}

// Whole millivolts for the verdict, rounded half away from zero.
std::string Mv(double Value) { return std::to_string(std::lround(Value)); }

// The cell that drifts most, if any cell drifts enough to say.
std::string CellSentence(const TPackHistory& H) {
    // Worst is the cell with the largest absolute drift. The strict > keeps the lower cell on a
    // tie. MostPoints feeds the "too few" message: with at most 2 rests it reads "(2 of 3
    // needed)".
    int Worst = -1, MostPoints = 0;
    for (int Cell = 0; Cell < CellCount; ++Cell) {
        const TCellDrift& D = H.Cells[std::size_t(Cell)];
        MostPoints = std::max(MostPoints, D.Points);
        if (D.MvPerWeek && (Worst < 0 || std::abs(*D.MvPerWeek) > std::abs(*H.Cells[std::size_t(Worst)].MvPerWeek)))
            Worst = Cell;
    }
    if (Worst < 0)
        return "Too few rests to tell a drift yet (" + std::to_string(MostPoints) + " of " +
               std::to_string(DriftPointsNeeded) + " needed)";
    const double Drift = *H.Cells[std::size_t(Worst)].MvPerWeek;
    // A worst drift of -0.3 gives "No cell drifts more than 0.5 mV a week".
    if (std::abs(Drift) < DriftWorthSaying)
        return "No cell drifts more than " + FloatToStrGeneral(DriftWorthSaying) + " mV a week";
    std::string Since;
    if (!H.Charges.empty())
        Since = " (" + std::to_string(H.Charges.size()) + (H.Charges.size() == 1 ? " charge" : " charges") + " since " +
                DayText(H.Charges.front().StartedUtcMs) + ")";
    // A drift of -1.94 on cell index 4 reads "Cell 5 falls 1.9 mV a week behind the others".
    return "Cell " + std::to_string(Worst + 1) + (Drift < 0 ? " falls " : " rises ") +
           FloatToStrGeneral(std::round(std::abs(Drift) * 10.0) / 10.0) + " mV a week " +
           (Drift < 0 ? "behind" : "ahead of") + " the others" + Since;
}

// Starts in lower case, since the verdict joins it after "; ".
std::string SpreadSentence(const TPackHistory& H) {
    if (H.Charges.empty())
        return "no charge has reached the top knee yet.";
    const THistoryCharge& Last = H.Charges.back();
    // A slope can still be empty with three or more charges when they all share one start time.
    // Either way, only the last spread is reported.
    if (H.Charges.size() < DriftPointsNeeded || !H.TopSpreadMvPerWeek)
        return "the top spread was " + std::to_string(Last.TopSpreadMv) + " mV at the last charge.";
    // The trend's ends, so that one odd charge does not make the story.
    std::vector<double> Spreads;
    // Each spread minus slope times weeks leaves an intercept estimate. Their median (the upper
    // middle for an even count) anchors the fitted line.
    for (const THistoryCharge& C : H.Charges)
        Spreads.push_back(C.TopSpreadMv - *H.TopSpreadMvPerWeek * Weeks(C.StartedUtcMs));
    std::nth_element(Spreads.begin(), Spreads.begin() + std::ptrdiff_t(Spreads.size() / 2), Spreads.end());
    const double Intercept = Spreads[Spreads.size() / 2];
    const double From = Intercept + *H.TopSpreadMvPerWeek * Weeks(H.Charges.front().StartedUtcMs);
    // To - From is the slope times the weeks between the first and last charge. A slope of 2 mV a
    // week over 11.5 weeks gives 23 mV and reads as "grew". Changes under 5 mV read as "holds".
    const double To = Intercept + *H.TopSpreadMvPerWeek * Weeks(Last.StartedUtcMs);
    if (To - From >= 5.0)
        return "the top spread grew from " + Mv(From) + " to " + Mv(To) + " mV: balancing is not keeping up.";
    if (From - To >= 5.0)
        return "the top spread fell from " + Mv(From) + " to " + Mv(To) + " mV: balancing is catching up.";
    return "the top spread holds at " + Mv(To) + " mV.";
}

} // namespace

// Takes every pair of points, O(n²), and skips pairs with equal x. It returns the median slope,
// the upper middle for an even count. Points (0,0), (1,1) and (2,10) give slopes 1, 9 and 5, so
// the result is 5. With fewer than two distinct x values the result is empty.
std::optional<double> RobustSlope(const std::vector<std::pair<double, double>>& Points) {
    std::vector<double> Slopes;
    for (std::size_t I = 0; I < Points.size(); ++I)
        for (std::size_t J = I + 1; J < Points.size(); ++J)
            if (const double Dx = Points[J].first - Points[I].first; Dx != 0.0)
                Slopes.push_back((Points[J].second - Points[I].second) / Dx);
    if (Slopes.empty())
        return std::nullopt;
    const auto Middle = Slopes.begin() + std::ptrdiff_t(Slopes.size() / 2);
    std::nth_element(Slopes.begin(), Middle, Slopes.end());
    return *Middle;
}

std::optional<std::int64_t> HistoryDateMs(const std::string& Text, bool Through) {
    const QString Given = QString::fromStdString(Text);
    // QDate would take the date of a date and time too.
    const QDate Day = Given.size() == 10 ? QDate::fromString(Given, Qt::ISODate) : QDate();
    if (Day.isValid())
        return QDateTime(Through ? Day.addDays(1) : Day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    const QDateTime Moment = QDateTime::fromString(Given, Qt::ISODateWithMs);
    // Qt::LocalTime means the text carried no zone or offset. Such a time is refused rather than
    // read in the machine's zone.
    if (!Moment.isValid() || Moment.timeSpec() == Qt::LocalTime)
        return std::nullopt; // a time without its zone says no moment
    return Moment.toMSecsSinceEpoch();
}

// OffsetMv ends as the offset of the last rest in the vector's order that has one for the cell.
// Drift is fitted only from DriftPointsNeeded rests up, with x in weeks.
void SummarisePackHistory(TPackHistory& H) {
    for (int Cell = 0; Cell < CellCount; ++Cell) {
        std::vector<std::pair<double, double>> Points;
        TCellDrift& D = H.Cells[std::size_t(Cell)];
        for (const THistoryRest& Rest : H.Rests)
            if (const auto& Offset = Rest.OffsetsMv[std::size_t(Cell)]) {
                Points.emplace_back(Weeks(Rest.AtUtcMs), *Offset);
                D.OffsetMv = *Offset;
            }
        D.Points = int(Points.size());
        D.MvPerWeek = Points.size() >= DriftPointsNeeded ? RobustSlope(Points) : std::nullopt;
    }
    // Lag takes only charges that have a knee lag, so it can hold fewer points than Spread.
    std::vector<std::pair<double, double>> Spread, Lag;
    for (const THistoryCharge& C : H.Charges) {
        Spread.emplace_back(Weeks(C.StartedUtcMs), C.TopSpreadMv);
        if (C.KneeLagS)
            Lag.emplace_back(Weeks(C.StartedUtcMs), *C.KneeLagS);
    }
    H.TopSpreadMvPerWeek = Spread.size() >= DriftPointsNeeded ? RobustSlope(Spread) : std::nullopt;
    H.KneeLagSPerWeek = Lag.size() >= DriftPointsNeeded ? RobustSlope(Lag) : std::nullopt;
    // The verdict comes last because both sentences read the drifts and the spread slope set
    // above.
    H.Verdict = CellSentence(H) + "; " + SpreadSentence(H);
}

std::string PackHistoryJson(const TPackHistory& H) {
    QJsonArray Cells, Charges, Discharges, Rests, Findings;
    for (int Cell = 0; Cell < CellCount; ++Cell) {
        const TCellDrift& D = H.Cells[std::size_t(Cell)];
        Cells.append(QJsonObject{{"cell", Cell + 1},
                                 {"drift_mV_per_week", Optional(D.MvPerWeek)},
                                 {"offset_mV", D.OffsetMv ? QJsonValue(*D.OffsetMv) : QJsonValue(QJsonValue::Null)},
                                 {"points", D.Points}});
    }
    for (const THistoryCharge& C : H.Charges) {
        QJsonObject Charge{{"session", qint64(C.Session)},      {"started_utc", Utc(C.StartedUtcMs)},
                           {"top_utc", Utc(C.TopUtcMs)},        {"top_seq", qint64(C.TopSeq)},
                           {"top_spread_mV", C.TopSpreadMv},    {"runner_cell", CellNumber(C.RunnerCell)},
                           {"knee_lag_s", Optional(C.KneeLagS)}};
        // knee_lag_mAh appears only when a charge current is known. Seconds times amps over 3.6
        // gives mAh: 120 s at 2 A gives 66.67.
        if (H.ChargeCurrentA)
            Charge["knee_lag_mAh"] =
                Optional(C.KneeLagS ? std::optional<double>(*C.KneeLagS * *H.ChargeCurrentA / 3.6) : std::nullopt);
        Charges.append(Charge);
    }
    for (const THistoryDischarge& D : H.Discharges)
        Discharges.append(QJsonObject{{"session", qint64(D.Session)},
                                      {"started_utc", Utc(D.StartedUtcMs)},
                                      {"bottom_spread_mV", D.BottomSpreadMv},
                                      {"sagging_cell", CellNumber(D.SaggingCell)}});
    for (const THistoryRest& R : H.Rests) {
        QJsonArray Offsets;
        for (const auto& Offset : R.OffsetsMv)
            Offsets.append(Offset ? QJsonValue(*Offset) : QJsonValue(QJsonValue::Null));
        Rests.append(QJsonObject{{"session", qint64(R.Session)}, {"at_utc", Utc(R.AtUtcMs)}, {"offsets_mV", Offsets}});
    }
    for (const THistoryFinding& F : H.Findings)
        Findings.append(QJsonObject{{"session", qint64(F.Session)},
                                    {"seq", qint64(F.Seq)},
                                    {"cell", F.Cell + 1},
                                    {"kind", QString::fromStdString(F.Kind)},
                                    {"at_utc", Utc(F.AtUtcMs)}});
    const QJsonObject Root{{"cells", Cells},
                           {"charges", Charges},
                           {"discharges", Discharges},
                           {"rests", Rests},
                           {"findings", Findings},
                           {"top_spread_mV_per_week", Optional(H.TopSpreadMvPerWeek)},
                           {"knee_lag_s_per_week", Optional(H.KneeLagSPerWeek)},
                           {"verdict", QString::fromStdString(H.Verdict)}};
    return QJsonDocument(Root).toJson(QJsonDocument::Compact).toStdString();
}
