// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AlarmsUnit.h"
#include "PackHistoryUnit.h"
#include "PublishSettingsUnit.h"

#include <string>
#include <vector>

// Home Assistant's MQTT discovery for one bench: retained configs that make
// its sensors appear by themselves, reading <Topic>/reading through value
// templates and <Topic>/status for availability.
struct TRetainedMessage {
    std::string Topic;
    std::string Payload; // empty: takes a retained message back
    bool operator==(const TRetainedMessage&) const = default;
};

// The kinds of alarm, one binary sensor each, in the order they are sent.
inline constexpr const char* AlarmKinds[] = {"cell_low", "cell_high", "spread_high", "sum_mismatch"};

// "lab/bench 7" → "lab_bench_7": a stable id from the topic.
std::string DiscoveryNodeId(const std::string& Topic);
// The configs under Prefix: the pack, the fitted cells (bit n of Fitted for
// cell n + 1; the others taken back), the spread, the lowest and highest
// cell, pack − cells, a binary sensor for each kind of alarm, and the pack
// history's figures from <Topic>/history: the last charge's top spread and
// knee lag, and each cell's drift (as packmon_cell_drift_volts_per_week).
std::vector<TRetainedMessage> DiscoveryConfigs(const TPublishSettings& Settings, const std::string& Prefix,
                                               unsigned Fitted);
// The same topics with empty payloads: the bench leaves Home Assistant.
std::vector<TRetainedMessage> DiscoveryRemovals(const TPublishSettings& Settings, const std::string& Prefix);
// "<Topic>/alarm/<kind>": "ON" while an alarm of that kind is raised, else "OFF".
std::vector<TRetainedMessage> AlarmStates(const std::string& Topic, const std::vector<TActiveAlarm>& Active);
// <Topic>/history's payload: {"top_spread_V", "knee_lag_s",
// "drift_V_per_week": [8], "verdict"}, null where not known.
std::string HistoryState(const TPackHistory& History);
// The cells a reading has fitted (reading more than zero), as a bit mask.
unsigned FittedCells(const std::int32_t (&Millivolts)[1 + CellCount]);

// What Home Assistant has been told of one bench, and what it is to be told
// next: the configs again when other cells turn out fitted, each kind of
// alarm when its state changes, and everything as a connection starts.
class TDiscoveryState {
  public:
    explicit TDiscoveryState(TPublishSettings ASettings);
    bool On() const { return !Settings.Discovery.empty(); }
    std::vector<TRetainedMessage> ForReading(const std::int32_t (&Millivolts)[1 + CellCount]);
    std::vector<TRetainedMessage> ForAlarms(const std::vector<TActiveAlarm>& Active);
    // The history's figures when they changed.
    std::vector<TRetainedMessage> ForHistory(const TPackHistory& History);
    // The configs and alarm states, or, with Discovery= given empty, the
    // configs taken back.
    std::vector<TRetainedMessage> ForConnection() const;

  private:
    TPublishSettings Settings;
    unsigned FittedShown = 0xFF; // all, until a reading tells
    std::vector<TRetainedMessage> AlarmStatesShown;
    TRetainedMessage HistoryShown;
};
