// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryPageUnit.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <qcustomplot.h>

namespace {

// Both the table and the findings show times in UTC to the minute.
QString Day(std::int64_t UtcMs) {
    return QDateTime::fromMSecsSinceEpoch(UtcMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The low byte is red and the third byte is blue. 0x0000FF gives pure red, and 0xFF0000 gives pure
// blue.
QColor FromBgr(std::uint32_t Bgr) { return QColor(int(Bgr & 0xFF), int((Bgr >> 8) & 0xFF), int((Bgr >> 16) & 0xFF)); }

// Both roles are stored on each row's first-column item. TopRole is one past Qt::UserRole.
enum TChargeRole { SessionRole = Qt::UserRole, TopRole };

} // namespace

TPackHistoryPage::TPackHistoryPage(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("HistoryPage"));
    auto* Layout = new QVBoxLayout(this);
    VerdictLabel = new QLabel(this);
    VerdictLabel->setObjectName(QStringLiteral("HistoryVerdict"));
    VerdictLabel->setWordWrap(true);
    QFont Bigger = VerdictLabel->font();
    Bigger.setPointSizeF(Bigger.pointSizeF() * 1.3);
    Bigger.setBold(true);
    VerdictLabel->setFont(Bigger);
    FindingsLabel = new QLabel(this);
    FindingsLabel->setWordWrap(true);
    OffsetPlot = new QCustomPlot(this);
    OffsetPlot->setObjectName(QStringLiteral("HistoryChart"));
    OffsetPlot->setMinimumHeight(200);
    auto Ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    // The X values are seconds since the epoch, shown as UTC dates to match the axis label.
    Ticker->setDateTimeSpec(Qt::UTC);
    Ticker->setDateTimeFormat(QStringLiteral("yyyy-MM-dd"));
    OffsetPlot->xAxis->setTicker(Ticker);
    OffsetPlot->xAxis->setLabel(QStringLiteral("Rest (UTC)"));
    OffsetPlot->yAxis->setLabel(QStringLiteral("Offset from the cells' mean (mV)"));
    OffsetPlot->legend->setVisible(true);
    ChargeTable = new QTableWidget(0, 4, this);
    ChargeTable->setObjectName(QStringLiteral("HistoryCharges"));
    ChargeTable->setHorizontalHeaderLabels({QStringLiteral("Charge (UTC)"), QStringLiteral("Top spread"),
                                            QStringLiteral("Runner"), QStringLiteral("Knee lag")});
    ChargeTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ChargeTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    ChargeTable->verticalHeader()->hide();
    ChargeTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ChargeTable->setToolTip(QStringLiteral("Double-click a charge to review its session at the top"));
    // Whichever column is double-clicked, the session and top time are read from the row's
    // first-column item.
    connect(ChargeTable, &QTableWidget::cellDoubleClicked, this, [this](int Row, int) {
        const QTableWidgetItem* Item = ChargeTable->item(Row, 0);
        emit ChargeChosen(Item->data(SessionRole).toLongLong(), Item->data(TopRole).toLongLong());
    });
    Layout->addWidget(VerdictLabel);
    Layout->addWidget(FindingsLabel);
    Layout->addWidget(OffsetPlot, 3);
    Layout->addWidget(ChargeTable, 2);
}

void TPackHistoryPage::ShowText(const QString& Text) { VerdictLabel->setText(Text); }

void TPackHistoryPage::Show(const TPackHistory& History, const std::array<std::uint32_t, CellCount>& CellColors) {
    VerdictLabel->setText(QString::fromStdString(History.Verdict));
    QStringList Findings;
    for (const THistoryFinding& F : History.Findings)
        Findings
            << QStringLiteral("cell %1 %2 (%3)").arg(F.Cell + 1).arg(QString::fromStdString(F.Kind), Day(F.AtUtcMs));
    FindingsLabel->setText(
        Findings.isEmpty() ? QString()
                           : QStringLiteral("Wiring: ") +
                                 Findings.mid(std::max<qsizetype>(0, Findings.size() - 5)).join(QStringLiteral(", ")));
    DrawOffsets(History, CellColors);
    FillCharges(History);
}

void TPackHistoryPage::DrawOffsets(const TPackHistory& History,
                                   const std::array<std::uint32_t, CellCount>& CellColors) {
    OffsetPlot->clearGraphs();
    for (int Cell = 0; Cell < CellCount; ++Cell) {
        QVector<double> X, Y;
        // A cell gets a point only for rests where it has an offset, so gaps in the data leave
        // gaps in its line.
        for (const THistoryRest& Rest : History.Rests)
            if (const auto& Offset = Rest.OffsetsMv[std::size_t(Cell)]) {
                X << double(Rest.AtUtcMs) / 1000.0;
                Y << *Offset;
            }
        // A cell with no offsets at all gets no graph, and so no legend entry.
        if (X.isEmpty())
            continue;
        QCPGraph* Graph = OffsetPlot->addGraph();
        Graph->setName(QStringLiteral("Cell %1").arg(Cell + 1));
        Graph->setPen(QPen(FromBgr(CellColors[std::size_t(Cell)]), 2));
        Graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 4));
        // The true flag tells QCustomPlot the keys are already sorted, so it skips sorting and
        // relies on Rests being in time order.
        Graph->setData(X, Y, true);
    }
    OffsetPlot->rescaleAxes();
    // After rescaling, the Y range is widened by 10% about its centre, so the highest and lowest
    // points are not drawn on the border.
    OffsetPlot->yAxis->scaleRange(1.1);
    OffsetPlot->replot();
}

void TPackHistoryPage::FillCharges(const TPackHistory& History) {
    ChargeTable->setRowCount(int(History.Charges.size()));
    int Row = 0;
    // Charges are walked from the back, so the last one in History.Charges lands in row 0.
    for (auto C = History.Charges.rbegin(); C != History.Charges.rend(); ++C, ++Row) {
        auto* When = new QTableWidgetItem(Day(C->StartedUtcMs));
        When->setData(SessionRole, qint64(C->Session));
        When->setData(TopRole, qint64(C->TopRunMs));
        ChargeTable->setItem(Row, 0, When);
        ChargeTable->setItem(Row, 1, new QTableWidgetItem(QStringLiteral("%1 mV").arg(C->TopSpreadMv)));
        ChargeTable->setItem(Row, 2,
                             new QTableWidgetItem(C->RunnerCell >= 0 ? QStringLiteral("Cell %1").arg(C->RunnerCell + 1)
                                                                     : QStringLiteral("-")));
        ChargeTable->setItem(
            Row, 3,
            new QTableWidgetItem(C->KneeLagS ? QStringLiteral("%1 s").arg(qRound(*C->KneeLagS)) : QStringLiteral("-")));
    }
}
