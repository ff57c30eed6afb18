// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PackMonConstantsAndTypesUnit.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The pack across runs: what each session's phases left (TPhaseFinder,
// TWiringChecks), dated, and what they say together. Cells are 0 to 7
// here and 1 to 8 wherever a person or a program reads them.
struct THistoryCharge {
    std::int64_t Session = 0;
    std::int64_t StartedUtcMs = 0, TopUtcMs = 0, TopSeq = 0;
    std::int64_t TopRunMs = 0; // on the session's run line, where the chart shows it
    int TopSpreadMv = 0;
    int RunnerCell = -1;
    std::optional<double> KneeLagS;
};
struct THistoryDischarge {
    std::int64_t Session = 0;
    std::int64_t StartedUtcMs = 0;
    int BottomSpreadMv = 0;
    int SaggingCell = -1;
};
struct THistoryRest {
    std::int64_t Session = 0;
    std::int64_t AtUtcMs = 0;
    std::array<std::optional<int>, CellCount> OffsetsMv{};
};
struct THistoryFinding {
    std::int64_t Session = 0, Seq = 0, AtUtcMs = 0;
    int Cell = 0;
    std::string Kind;
};
struct TCellDrift {
    std::optional<double> MvPerWeek; // at least three rests, else empty
    std::optional<int> OffsetMv;     // at the last rest
    int Points = 0;
};

struct TPackHistory {
    std::vector<THistoryCharge> Charges;
    std::vector<THistoryDischarge> Discharges;
    std::vector<THistoryRest> Rests;
    std::vector<THistoryFinding> Findings;
    std::optional<double> ChargeCurrentA; // the knee lag in mAh too
    // Worked out by SummarisePackHistory:
    std::array<TCellDrift, CellCount> Cells{};
    std::optional<double> TopSpreadMvPerWeek, KneeLagSPerWeek;
    std::string Verdict;
};

// At least this many rests give a cell's drift.
inline constexpr int DriftPointsNeeded = 3;
// Less drift than this, in mV a week, is no drift.
inline constexpr double DriftWorthSaying = 0.5;

// The slope of y over x that the most pairs of points agree on (Theil and
// Sen's median of pairwise slopes): one odd rest does not move it.
std::optional<double> RobustSlope(const std::vector<std::pair<double, double>>& Points);

// Each cell's drift, the trends over charges, and the verdict in words, e.g.
// "Cell 5 falls 1.9 mV a week behind the others (12 charges since 3 Nov);
// the top spread grew from 18 to 41 mV: balancing is not keeping up."
void SummarisePackHistory(TPackHistory& History);

// A --from or --to date ("2026-11-03", or a date and time with its zone) as
// UTC ms; a plain date as --to takes in the whole day. Empty when not a date.
std::optional<std::int64_t> HistoryDateMs(const std::string& Text, bool Through);

// The history as GET /api/history and packmon-report --history --json give it.
std::string PackHistoryJson(const TPackHistory& History);
