// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "BalanceMonitorUnit.h"

#include "AlarmsDialogUnit.h"
#include "BalancePageUnit.h"
#include "LiveSessionUnit.h"
#include "ValueGridUnit.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>

TBalanceMonitor::TBalanceMonitor(TLiveSession& ASession, QTabWidget& Pages, QStatusBar& Bar, TValueGrid& AGrid)
    : Run(ASession), Grid(AGrid) {
    // Column 1 is the pack sum, and later columns map to cells counted from 0, so column 5 asks
    // whether cell 3 is in alarm.
    Grid.IsMarked = [this](int Column) {
        const TAlarmMonitor& Alarms = Run.Alarms();
        return Column == 1 ? Alarms.SumInAlarm() : Alarms.CellInAlarm(Column - 2);
    };
    // As an observer, the monitor refreshes the page through SeriesCleared and
    // LatestValuesChanged.
    Run.LiveConsumer().AddObserver(*this);
    SpreadStatus = new QLabel(&Bar);
    SpreadStatus->setObjectName(QStringLiteral("SpreadStatus"));
    Bar.addPermanentWidget(SpreadStatus);
    // The page is given the status-bar label, so it writes the spread there itself.
    BalancePage = new TBalancePage(Run.Balance(), Run.Alarms(), *SpreadStatus, &Pages);
    Pages.addTab(BalancePage, QStringLiteral("Balance"));
    // The tray icon appears with the first notification, as the place it comes from.
    Notify = [this, &Pages](const QString& Title, const QString& Text) {
        // With no system tray, the notification is dropped without any other message.
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return;
        if (Tray == nullptr)
            Tray = new QSystemTrayIcon(Pages.window()->windowIcon(), &Pages);
        Tray->show();
        Tray->showMessage(Title, Text, QSystemTrayIcon::Warning);
    };
    ExecuteAlarmsDialog = [&Pages](const TAlarmLimits& Current) -> std::optional<TAlarmLimits> {
        TAlarmsDialog Dialog(Pages.window());
        Dialog.SetLimits(Current);
        if (Dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return Dialog.Limits();
    };
}

TBalanceMonitor::~TBalanceMonitor() = default;

void TBalanceMonitor::SeriesCleared() { BalancePage->Changed(); }

void TBalanceMonitor::LatestValuesChanged() { BalancePage->Changed(); }

void TBalanceMonitor::AlarmChanged(const TAlarmEvent& Event) {
    BalancePage->Changed();
    // The grid is repainted so that IsMarked is asked again and the alarm marks follow the change.
    Grid.viewport()->update();
    const QWidget* Window = Grid.window();
    // A cleared alarm only repaints, and a raised one notifies only when the window is minimised
    // or not active.
    if (Event.Raised && Notify && (Window->isMinimized() || !Window->isActiveWindow()))
        Notify(QStringLiteral("PackMon alarm"), QString::fromStdString(Event.Text));
}

void TBalanceMonitor::EditLimits(const QString& IniFileName) {
    // Cancelling leaves both the limits in force and the settings file untouched.
    const std::optional<TAlarmLimits> Chosen = ExecuteAlarmsDialog(Run.Alarms().Limits());
    if (!Chosen)
        return;
    Run.SetAlarmLimits(*Chosen);
    BalancePage->Changed();
    // In force even when the settings file cannot take them.
    WriteAlarmLimits(IniFileName, Run.Alarms().Limits());
}
