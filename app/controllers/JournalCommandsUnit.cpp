// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "JournalCommandsUnit.h"

#include "BusyCursorUnit.h"
#include "FileCommandsUnit.h"
#include "FileStreamUnit.h"
#include "JournalSchemaUnit.h"
#include "LiveSessionUnit.h"
#include "ReviewToolsUnit.h"
#include "RunReportFileUnit.h"
#include "SessionImportUnit.h"
#include "SessionsDialogUnit.h"
#include "SessionsUnit.h"
#include "SourceControllerUnit.h"

#include <QCoreApplication>

// RunDialog is kept as a reference, so the function passed in must outlive these commands.
TJournalCommands::TJournalCommands(TParts AParts, QString AIniFileName,
                                   const std::function<void(TSessionsDialog&)>& ARunDialog)
    : Parts(AParts), SettingsFile(std::move(AIniFileName)), RunDialog(ARunDialog) {}

TJournalWriter& TJournalCommands::RequireJournal() const {
    TJournalWriter* Journal = Parts.Session.Journal();
    if (Journal == nullptr)
        throw EPackMonException("The session journal is switched off ([Journal] Enabled=0 in " +
                                DisplayPath(SettingsFile) + ")");
    // Flushing before any reader opens the file means the sessions, report or import see every
    // reading posted so far. When the journal is off, EPackMonException names the settings file to
    // change.
    Journal->Flush();
    return *Journal;
}

void TJournalCommands::Sessions() {
    TJournalWriter& Kept = RequireJournal();
    TSessionsDialog Dialog(Kept.FileName(), Kept.RecordingSession(), &Parts.Window);
    Dialog.ReportFailure = FailureSeen;
    // The dialog is accepted only after the session is open. Capturing Dialog by reference holds
    // because RunDialog runs while Dialog is still on this stack.
    Dialog.OpenSession = [this, &Dialog](std::int64_t Session) {
        OpenSession(Session);
        Dialog.accept();
    };
    Dialog.ChooseExportFile = [this](std::int64_t) { return Parts.Files.ChooseSessionExport(); };
    RunDialog(Dialog);
}

void TJournalCommands::WriteReport() {
    TJournalWriter& Kept = RequireJournal();
    const std::optional<QString> Chosen = Parts.Files.ChooseReport();
    // A cancelled file choice writes nothing. The busy cursor covers only the writing.
    if (!Chosen)
        return;
    TBusyCursor Busy;
    WriteSessionReport(Kept.FileName(), Kept.RecordingSession(), SettingsFile, *Chosen, false);
}

void TJournalCommands::OpenSession(std::int64_t Session) {
    TBusyCursor Busy;
    // Live logging or replay ends before the journal is read, so the chart's series are not fed by
    // two sources at once.
    Parts.Source.EndSource();
    TSqliteDatabase Db(RequireJournal().FileName(), false, JournalReaderBusyMs);
    const TSessionParts Kept = LoadSessionParts(Db, Session);
    const TSessionPart& Shown = Kept.Shown();
    Parts.Source.ShowKept([&](TReadingConsumer& Consumer) { ShowSessionPart(Consumer, Shown); });
    // A part marked Stored gets an empty view, so it is shown with the view's defaults and no
    // notes.
    TSessionView View = Shown.Stored ? TSessionView{} : SessionViewOf(Db, Session, Shown);
    std::vector<TReviewTools::TNote> Notes;
    for (TSessionNote& Note : View.Notes)
        Notes.push_back({Note.RunTime, std::move(Note.Text)});
    Parts.Tools.ShowKeptRun(View.ClockStart, std::move(Notes));
}

void TJournalCommands::Import() {
    // Only one import runs at a time. Then the journal is required, which raises when it is off,
    // then a file and a start are asked for; cancelling either leaves everything untouched.
    if (ImportBusy)
        throw EPackMonException("An import is under way already");
    const std::string Journal = RequireJournal().FileName();
    const std::optional<QString> Chosen = Parts.Files.ChooseImport();
    if (!Chosen)
        return;
    const std::optional<std::int64_t> Started = AskImportStart ? AskImportStart(*Chosen) : std::nullopt;
    if (!Started)
        return;
    ImportBusy = true;
    // ImportBusy was false, so the last importer has already posted its lines and is only
    // finishing; this join is short.
    if (Importer.joinable())
        Importer.join(); // finished: its lines have been said
    TLiveSession& Session = Parts.Session;
    // The thread gets a pointer to the flag and a weak_ptr to Alive. The queued call touches the
    // flag and the session only while Alive still exists, that is, while these commands do.
    bool* Flag = &ImportBusy;
    Importer =
        std::jthread([&Session, Flag, Guard = std::weak_ptr<int>(Alive), Journal, File = *Chosen, Start = *Started] {
            std::vector<std::string> Lines;
            try {
                const TImportOutcome Done = ImportIntoJournal(Journal, File, Start);
                Lines = Done.Lines;
                Lines.push_back(Done.AlreadyKept ? DisplayPath(File) + " is in the journal already, as session " +
                                                       std::to_string(Done.Session) + ": nothing was added"
                                                 : "Imported " + std::to_string(Done.Readings) + " readings from " +
                                                       DisplayPath(File) + " as session " +
                                                       std::to_string(Done.Session) + ", started " + IsoUtc(Start));
            } catch (const std::exception& Failure) {
                // A failed import is reported as one line through the same path, so the busy flag
                // is cleared on failure too.
                Lines.push_back(FailureMessage(Failure));
            }
            // The lines are copied into a call queued to the window's thread, where the flag is
            // cleared and Say is called.
            QMetaObject::invokeMethod(
                qApp,
                [&Session, Flag, Guard, Lines] {
                    if (Guard.expired())
                        return;
                    *Flag = false;
                    for (const std::string& Line : Lines)
                        Session.Say(Line, "import", false);
                },
                Qt::QueuedConnection);
        });
}
