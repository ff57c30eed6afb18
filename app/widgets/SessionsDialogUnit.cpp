// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionsDialogUnit.h"

#include "BusyCursorUnit.h"
#include "JournalSchemaUnit.h"
#include "SessionCsvUnit.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Index of the source column in the texts SessionRowTexts returns. The constructor stretches this
// column alone, and Refresh gives its items a tooltip with the full text, because a long source is
// elided in its middle.
constexpr int SourceColumn = 2;

// Millivolts become volts with three decimals, so 3712 gives "3.712". An absent value gives an
// empty cell, not zero.
QString VoltsText(const std::optional<std::int64_t>& Millivolts) {
    return Millivolts ? QString::number(static_cast<double>(*Millivolts) / 1000.0, 'f', 3) : QString();
}

} // namespace

std::vector<QString> SessionRowTexts(const TSessionSummary& Session, std::int64_t Recording) {
    // The session being recorded is checked first, so its row reads "recording" even though its
    // end reason is still empty. Otherwise an empty reason shows "open" and any other reason is
    // shown as stored.
    const QString Reason = Session.Id == Recording     ? QStringLiteral("recording")
                           : Session.EndReason.empty() ? QStringLiteral("open")
                                                       : QString::fromStdString(Session.EndReason);
    // The order must match the headers the constructor sets. The readings cell joins live and
    // stored counts, so 120 and 30 give "120 + 30 stored". A summarised session also gets " (kept
    // per minute)".
    return {QString::fromStdString(LocalTimeText(Session.StartedUtcMs)),
            QString::fromStdString(DurationText(Session.DurationMs)),
            QString::fromStdString(Session.Source),
            (Session.StoredReadings > 0
                 ? QStringLiteral("%1 + %2 stored").arg(Session.Readings).arg(Session.StoredReadings)
                 : QString::number(Session.Readings)) +
                (Session.Summarised ? QStringLiteral(" (kept per minute)") : QString()),
            VoltsText(Session.LowestCellMv),
            VoltsText(Session.HighestCellMv),
            Reason};
}

TSessionsDialog::TSessionsDialog(std::string AJournalFile, std::int64_t ARecording, QWidget* Parent)
    : QDialog(Parent), JournalFile(std::move(AJournalFile)), Recording(ARecording), List(new QTableWidget(this)),
      OpenButton(new QPushButton(tr("Open in chart"), this)), ExportButton(new QPushButton(tr("Export CSV..."), this)),
      DeleteButton(new QPushButton(tr("Delete"), this)), Notice(new QLabel(this)) {
    setObjectName(QStringLiteral("SessionsDialog"));
    setWindowTitle(tr("Sessions"));
    resize(820, 420);
    // There are seven headers, one for each text SessionRowTexts returns, and setColumnCount takes
    // its count from this list.
    const QStringList Headers{tr("Started"),         tr("Duration"),         tr("Source"), tr("Readings"),
                              tr("Lowest cell (V)"), tr("Highest cell (V)"), tr("End")};
    List->setColumnCount(static_cast<int>(Headers.size()));
    List->setHorizontalHeaderLabels(Headers);
    // One whole row at a time and no editing, so Selected can treat the current row as a single
    // session.
    List->setSelectionBehavior(QAbstractItemView::SelectRows);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List->verticalHeader()->hide();
    // A long source path is shortened in its middle; the other columns
    // always show.
    List->setTextElideMode(Qt::ElideMiddle);
    List->setWordWrap(false);
    List->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // This call overrides the one above for the source column only, so that column takes whatever
    // width the others leave.
    List->horizontalHeader()->setSectionResizeMode(SourceColumn, QHeaderView::Stretch);
    Notice->setWordWrap(true);
    Notice->setStyleSheet(QStringLiteral("color: #b00020"));
    // The notice stays hidden until Guarded catches a failure.
    Notice->hide();
    auto* Buttons = new QHBoxLayout;
    for (QPushButton* Button : {OpenButton, ExportButton, DeleteButton})
        Buttons->addWidget(Button);
    Buttons->addStretch();
    auto* Close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    Buttons->addWidget(Close);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(List);
    Layout->addWidget(Notice);
    Layout->addLayout(Buttons);
    connect(Close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(OpenButton, &QPushButton::clicked, this, [this] { OpenSelected(); });
    connect(ExportButton, &QPushButton::clicked, this, [this] { ExportSelected(); });
    connect(DeleteButton, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    // A double-click takes the same path as the Open button.
    connect(List, &QTableWidget::cellDoubleClicked, this, [this] { OpenSelected(); });
    // Confirm is a public member, so this default question box can be replaced before
    // DeleteSelected asks anything.
    Confirm = [this](const QString& Question) {
        return QMessageBox::question(this, windowTitle(), Question) == QMessageBox::Yes;
    };
    // The first listing runs under Guarded. An unreadable journal then shows in the notice instead
    // of a std::exception leaving the constructor.
    Guarded([this] { Refresh(); });
}

// Runs Step and catches any std::exception it throws. The failure becomes the notice text and is
// passed on to ReportFailure when one is set. The notice is hidden first, so a step that succeeds
// clears an earlier failure.
template <typename Work> void TSessionsDialog::Guarded(Work&& Step) {
    Notice->hide();
    try {
        Step();
    } catch (const std::exception& Failure) {
        Notice->setText(QString::fromStdString(FailureMessage(Failure)));
        Notice->show();
        if (ReportFailure)
            ReportFailure(Failure);
    }
}

// Returns empty while no failure is showing, even though the hidden label keeps its last text.
QString TSessionsDialog::NoticeText() const { return Notice->isHidden() ? QString() : Notice->text(); }

// Each call opens its own connection, which closes when Db goes out of scope. Shown replaces the
// previous list, and table row N always shows Shown[N]; Selected and SelectSession rely on that.
void TSessionsDialog::Refresh() {
    TSqliteDatabase Db(JournalFile, false, JournalReaderBusyMs);
    Shown = ListSessions(Db);
    List->setRowCount(static_cast<int>(Shown.size()));
    for (int Row = 0; Row < List->rowCount(); ++Row) {
        const std::vector<QString> Texts = SessionRowTexts(Shown[static_cast<std::size_t>(Row)], Recording);
        for (int Column = 0; Column < static_cast<int>(Texts.size()); ++Column) {
            // The table takes ownership of each item it is given.
            auto* Item = new QTableWidgetItem(Texts[static_cast<std::size_t>(Column)]);
            if (Column == SourceColumn)
                Item->setToolTip(Item->text());
            List->setItem(Row, Column, Item);
        }
    }
}

// Matches by session id rather than by row, so it still finds the session after a refresh has
// reordered the rows. An id not in Shown leaves the selection as it was.
void TSessionsDialog::SelectSession(std::int64_t Session) {
    for (std::size_t Row = 0; Row < Shown.size(); ++Row)
        if (Shown[Row].Id == Session)
            List->selectRow(static_cast<int>(Row));
}

// Needs both a current row in range and a non-empty selection, because the current row can remain
// after the selection is cleared. An empty table gives nothing.
std::optional<std::int64_t> TSessionsDialog::Selected() const {
    const int Row = List->currentRow();
    if (Row < 0 || Row >= static_cast<int>(Shown.size()) || List->selectedItems().isEmpty())
        return std::nullopt;
    return Shown[static_cast<std::size_t>(Row)].Id;
}

void TSessionsDialog::OpenSelected() {
    const auto Session = Selected();
    // Does nothing when no session is selected or no OpenSession handler is set.
    if (Session && OpenSession)
        Guarded([&] { OpenSession(*Session); });
}

void TSessionsDialog::ExportSelected() {
    const auto Session = Selected();
    if (!Session || !ChooseExportFile)
        return;
    Guarded([&] {
        const std::optional<QString> FileName = ChooseExportFile(*Session);
        // No file name means the user cancelled, so no connection is opened and nothing is
        // written.
        if (!FileName)
            return;
        // The busy cursor lasts until the lambda returns, covering both opening the journal and
        // writing the CSV.
        TBusyCursor Busy;
        TSqliteDatabase Db(JournalFile, false, JournalReaderBusyMs);
        ExportSessionCsv(Db, *Session, *FileName);
    });
}

void TSessionsDialog::DeleteSelected() {
    const auto Session = Selected();
    if (!Session)
        return;
    Guarded([&] {
        // Throwing lets Guarded show the refusal in the notice before any question is asked.
        if (*Session == Recording)
            throw EPackMonException("The session being recorded cannot be deleted; end it first (COMPort > COM0)");
        if (!Confirm(tr("Delete this session and its readings from the journal?")))
            return;
        TBusyCursor Busy;
        {
            // The inner scope closes this connection before Refresh opens its own, so the dialog
            // holds only one at a time.
            TSqliteDatabase Db(JournalFile, false, JournalReaderBusyMs);
            DeleteSession(Db, *Session);
        }
        Refresh();
    });
}
