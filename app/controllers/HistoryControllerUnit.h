// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PackHistoryUnit.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QTabWidget;
class TPackHistoryPage;

// The History page's behaviour: the history worked out from the journal on
// a thread of its own whenever the page is shown (the first time over a
// year of sessions takes seconds; the window never waits for it), shown
// when it comes. A double-click on a charge opens its session at its top.
class THistoryController : public QObject {
    Q_OBJECT

  public:
    // JournalFile: the journal now, empty when the settings switch it off.
    THistoryController(QTabWidget& Pages, QString AIniFileName, std::function<std::string()> AJournalFile);
    ~THistoryController() override;

    TPackHistoryPage& Page() const { return *HistoryPage; }
    // Works the history out again and shows it.
    void Reload();
    // The session of a charge and its top on the run line, in days.
    std::function<void(std::int64_t Session, double TopDays)> OpenCharge;
    // Raised with the history each time one is shown (tests wait on it).
    int Loads() const { return Shown; }

  private:
    void Take(std::shared_ptr<TPackHistory> History, QString Failure);

    TPackHistoryPage* HistoryPage = nullptr;
    QString IniFileName;
    std::function<std::string()> JournalFile;
    // One load at a time; one asked for meanwhile follows it.
    bool Busy = false, Pending = false;
    int Shown = 0;
    std::jthread Worker;
};
