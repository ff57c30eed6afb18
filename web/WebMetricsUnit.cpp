// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebMetricsUnit.h"

#include "NumberFormatUnit.h"
#include "ReadingMessagesUnit.h"

#include <algorithm>
#include <cmath>

namespace {

// Builds Prometheus text exposition. Every sample's labels start with the bench label, and any
// further labels follow after a comma.
class TExposition {
  public:
    explicit TExposition(const std::string& Bench) : BenchLabel("bench=\"" + MetricsLabel(Bench) + "\"") {}

    void Family(const char* Name, const char* Type, const char* Help) {
        Text += std::string("# HELP ") + Name + " " + Help + "\n# TYPE " + Name + " " + Type + "\n";
    }
    // Sample("packmon_cell_volts", V, "cell=\"2\"") writes packmon_cell_volts{bench="…",cell="2"}
    // V on one line.
    void Sample(const char* Name, const std::string& Value, const std::string& Labels = {}) {
        Text += std::string(Name) + "{" + BenchLabel + (Labels.empty() ? "" : "," + Labels) + "} " + Value + "\n";
    }
    std::string Text;

  private:
    std::string BenchLabel;
};

// Only an open session whose link is connected or reconnected counts as up. Stale, disconnected,
// ended or no session all give 0.
bool LinkUp(const TWebStatus& Status) {
    return Status.Open && (Status.Link == "connected" || Status.Link == "reconnected");
}

// Index 0 is the pack, and indexes 1 to CellCount are the cells. A cell of 0 mV or less counts as
// not fitted and is skipped. Low and High start from the first fitted cell, so cells of 3300, 0
// and 3350 mV give a spread of 50 mV and a sum of 6650 mV. With no fitted cell, the spread and
// pack-minus families are not written at all.
void Readings(TExposition& Out, const TJournalReading& Latest) {
    const std::int32_t* Mv = Latest.Millivolts;
    Out.Family("packmon_battery_volts", "gauge", "Pack voltage of the latest reading.");
    Out.Sample("packmon_battery_volts", MillivoltsText(Mv[0]));
    Out.Family("packmon_cell_volts", "gauge", "Cell voltage of the latest reading; cells not fitted are left out.");
    std::int64_t Low = 0, High = 0, Sum = 0;
    bool Any = false;
    for (int Cell = 1; Cell <= CellCount; ++Cell) {
        if (Mv[Cell] <= 0)
            continue;
        Out.Sample("packmon_cell_volts", MillivoltsText(Mv[Cell]), "cell=\"" + std::to_string(Cell) + "\"");
        Low = Any ? std::min<std::int64_t>(Low, Mv[Cell]) : Mv[Cell];
        High = Any ? std::max<std::int64_t>(High, Mv[Cell]) : Mv[Cell];
        Sum += Mv[Cell];
        Any = true;
    }
    if (!Any)
        return;
    Out.Family("packmon_cell_spread_volts", "gauge", "Highest minus lowest fitted cell of the latest reading.");
    Out.Sample("packmon_cell_spread_volts", MillivoltsText(High - Low));
    Out.Family("packmon_pack_minus_cells_volts", "gauge", "Pack voltage minus the sum of the fitted cells.");
    Out.Sample("packmon_pack_minus_cells_volts", MillivoltsText(Mv[0] - Sum));
}

// The not-kept family is declared even when neither sink count is given, and then it has no
// samples. The queue length appears only when a publish queue exists.
void Counters(TExposition& Out, const TWebMetrics& Metrics) {
    const TWebStatus& Status = Metrics.Status;
    Out.Family("packmon_readings_total", "counter", "Readings received since the program started.");
    Out.Sample("packmon_readings_total", std::to_string(Status.ReadingsTotal));
    Out.Family("packmon_readings_not_kept_total", "counter", "Readings a sink could not keep, by sink.");
    if (Metrics.JournalNotKept)
        Out.Sample("packmon_readings_not_kept_total", std::to_string(*Metrics.JournalNotKept), "sink=\"journal\"");
    if (Metrics.BrokerNotKept)
        Out.Sample("packmon_readings_not_kept_total", std::to_string(*Metrics.BrokerNotKept), "sink=\"broker\"");
    Out.Family("packmon_disconnects_total", "counter", "Times the monitor's line went down.");
    Out.Sample("packmon_disconnects_total", std::to_string(Status.DisconnectsTotal));
    if (Metrics.PublishQueue) {
        Out.Family("packmon_publish_queue_length", "gauge", "Items waiting to be sent to the broker.");
        Out.Sample("packmon_publish_queue_length", std::to_string(*Metrics.PublishQueue));
    }
}

// Volts from millivolts as "0.0123": Prometheus' gauges are in base units.
std::string VoltsText(double Millivolts) { return FloatToStrGeneral(std::round(Millivolts * 100.0) / 100000.0); }

// Charge figures come from the last charge only, and the knee lag only when it was found. Drift is
// rounded to hundredths of a mV before being turned into volts: 1.23456 mV/week becomes 123, then
// 0.00123 V/week. Cells are indexed from 0 in H.Cells but labelled from 1, and cells with no trend
// have no sample.
void History(TExposition& Out, const TPackHistory& H) {
    if (!H.Charges.empty()) {
        const THistoryCharge& Last = H.Charges.back();
        Out.Family("packmon_charge_top_spread_volts", "gauge",
                   "Highest minus lowest cell at the top of the last charge to the top knee.");
        Out.Sample("packmon_charge_top_spread_volts", MillivoltsText(Last.TopSpreadMv));
        if (Last.KneeLagS) {
            Out.Family("packmon_charge_knee_lag_seconds", "gauge",
                       "From the first cell to the last over the top knee, in the last charge.");
            Out.Sample("packmon_charge_knee_lag_seconds", FloatToStrGeneral(*Last.KneeLagS));
        }
    }
    Out.Family("packmon_cell_drift_volts_per_week", "gauge",
               "Each cell's offset at rest from the mean of the cells, its trend over the sessions.");
    for (int Cell = 0; Cell < CellCount; ++Cell)
        if (const auto& Drift = H.Cells[std::size_t(Cell)].MvPerWeek)
            Out.Sample("packmon_cell_drift_volts_per_week", VoltsText(*Drift),
                       "cell=\"" + std::to_string(Cell + 1) + "\"");
}

} // namespace

// Escapes the three characters that label values must escape, backslash, double quote and newline,
// so a"b becomes a\"b. Every other byte is kept as it is.
std::string MetricsLabel(const std::string& Value) {
    std::string Escaped;
    for (const char C : Value)
        Escaped += C == '\\'   ? std::string("\\\\")
                   : C == '"'  ? std::string("\\\"")
                   : C == '\n' ? "\\n"
                               : std::string(1, C);
    return Escaped;
}

// The info and link gauges are always written. The reading gauges and their age appear only once a
// live reading exists. The age is clamped at 0 if the clock went back, and goes through
// MillivoltsText to turn ms into seconds. An alarm gets a cell label only when its Cell is above
// 0.
std::string MetricsText(const TWebMetrics& Metrics) {
    const TWebStatus& Status = Metrics.Status;
    TExposition Out(Metrics.Bench);
    Out.Family("packmon_info", "gauge", "The program's version and the device it logs from.");
    Out.Sample("packmon_info", "1",
               "version=\"" + MetricsLabel(Metrics.Version) + "\",device=\"" + MetricsLabel(Status.Device) + "\"");
    Out.Family("packmon_link_up", "gauge", "1 while readings arrive from the monitor, else 0.");
    Out.Sample("packmon_link_up", LinkUp(Status) ? "1" : "0");
    if (Status.Latest) {
        Readings(Out, *Status.Latest);
        Out.Family("packmon_last_reading_age_seconds", "gauge", "Seconds since the latest reading arrived.");
        Out.Sample("packmon_last_reading_age_seconds",
                   MillivoltsText(std::max<std::int64_t>(Metrics.NowUtcMs - Status.Latest->ReceivedUtcMs, 0)));
    }
    Out.Family("packmon_alarm_active", "gauge", "1 for each alarm raised now.");
    for (const TActiveAlarm& Alarm : Status.Active)
        Out.Sample("packmon_alarm_active", "1",
                   "alarm=\"" + Alarm.Kind + "\"" +
                       (Alarm.Cell > 0 ? ",cell=\"" + std::to_string(Alarm.Cell) + "\"" : std::string()));
    Counters(Out, Metrics);
    if (Metrics.History)
        History(Out, *Metrics.History);
    return Out.Text;
}
