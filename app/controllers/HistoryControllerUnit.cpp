// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryControllerUnit.h"

#include "HistoryPageUnit.h"
#include "JournalSchemaUnit.h"
#include "PackHistoryStoreUnit.h"
#include "SeriesColorsUnit.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTabWidget>
#include <utility>

// The History tab is added here, and its history is worked out only when that tab becomes the
// current one, so nothing is loaded at start-up or while another tab is open.
THistoryController::THistoryController(QTabWidget& Pages, QString AIniFileName,
                                       std::function<std::string()> AJournalFile)
    : IniFileName(std::move(AIniFileName)), JournalFile(std::move(AJournalFile)) {
    HistoryPage = new TPackHistoryPage(&Pages);
    Pages.addTab(HistoryPage, QStringLiteral("History"));
    connect(&Pages, &QTabWidget::currentChanged, this, [this, &Pages](int Index) {
        if (Pages.widget(Index) == HistoryPage)
            Reload();
    });
    connect(HistoryPage, &TPackHistoryPage::ChargeChosen, this, [this](qint64 Session, qint64 TopRunMs) {
        // The top's run time comes in milliseconds and goes out in days, 86400000 ms a day: a top
        // at 43200000 ms opens at 0.5 days. With OpenCharge unset, a double-click does nothing.
        if (OpenCharge)
            OpenCharge(Session, double(TopRunMs) / 86400000.0);
    });
}

THistoryController::~THistoryController() = default;

void THistoryController::Reload() {
    const std::string Journal = JournalFile();
    // The missing-journal check comes before the busy check, so a switched-off journal is reported
    // at once even while a load runs.
    if (Journal.empty() || !QFileInfo::exists(QString::fromStdString(Journal))) {
        HistoryPage->ShowText(QStringLiteral("No session journal to work the history out from: [Journal] Enabled=1 "
                                             "in the settings file keeps the sessions."));
        return;
    }
    if (Busy) {
        // A request while a load runs is not queued up: Take starts one fresh load however many
        // requests came meanwhile.
        Pending = true;
        return;
    }
    Busy = true;
    HistoryPage->ShowText(QStringLiteral("Working out the pack's history…"));
    std::vector<std::string> Problems; // said where the run reads the settings
    // The settings are read here on the window's thread and copied into the worker, so the thread
    // never reads the settings file itself.
    const THistorySettings Settings = ReadHistorySettings(IniFileName, Problems);
    // The previous worker has posted its result by the time Busy is false, so this join waits at
    // most for its last instructions.
    if (Worker.joinable())
        Worker.join(); // done already: its result has been taken
    // The queued result checks Self, so a controller destroyed before the load finishes is never
    // called. std::jthread joins a running load when the controller is destroyed.
    QPointer<THistoryController> Self(this);
    Worker = std::jthread([Self, Journal, Settings] {
        // The history lives in a shared_ptr so the queued lambda can carry it to the window's
        // thread without copying it.
        auto History = std::make_shared<TPackHistory>();
        QString Failure;
        try {
            const auto Db = OpenJournalReader(Journal, JournalReaderBusyMs);
            *History = LoadPackHistory(*Db, Settings, {});
        } catch (const std::exception& Error) {
            Failure = QString::fromStdString(FailureMessage(Error));
        }
        // A queued call with qApp as context runs Take on the window's thread, where the page may
        // be touched.
        QMetaObject::invokeMethod(
            qApp,
            [Self, History, Failure] {
                if (Self)
                    Self->Take(History, Failure);
            },
            Qt::QueuedConnection);
    });
}

void THistoryController::Take(std::shared_ptr<TPackHistory> History, QString Failure) {
    Busy = false;
    // A load asked for while this one ran wins: this result is dropped and the page is worked out
    // again.
    if (std::exchange(Pending, false)) {
        Reload();
        return;
    }
    if (!Failure.isEmpty()) {
        HistoryPage->ShowText(QStringLiteral("The history cannot be read: ") + Failure);
        return;
    }
    // The cell colours are read from the settings on each show, so a change to them shows on the
    // next load.
    HistoryPage->Show(*History, SettingsCellColors(IniFileName));
    ++Shown;
}
