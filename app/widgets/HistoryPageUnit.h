// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PackHistoryUnit.h"

#include <QWidget>
#include <array>
#include <cstdint>

class QCustomPlot;
class QLabel;
class QTableWidget;

// The History page: the verdict, each cell's offset at rest run by run as
// a chart in the series' colours, the wiring findings, and the charges as
// a table (date, top spread, runner, knee lag), newest first. A
// double-click on a charge asks for its session at its top.
class TPackHistoryPage : public QWidget {
    Q_OBJECT

  public:
    explicit TPackHistoryPage(QWidget* Parent = nullptr);
    void Show(const TPackHistory& History, const std::array<std::uint32_t, CellCount>& CellColors);
    void ShowText(const QString& Text); // while loading, or why there is nothing

    QLabel& Verdict() const { return *VerdictLabel; }
    QTableWidget& Charges() const { return *ChargeTable; }
    QCustomPlot& Plot() const { return *OffsetPlot; }

  signals:
    void ChargeChosen(qint64 Session, qint64 TopRunMs);

  private:
    void FillCharges(const TPackHistory& History);
    void DrawOffsets(const TPackHistory& History, const std::array<std::uint32_t, CellCount>& CellColors);

    QLabel* VerdictLabel = nullptr;
    QLabel* FindingsLabel = nullptr;
    QCustomPlot* OffsetPlot = nullptr;
    QTableWidget* ChargeTable = nullptr;
};
