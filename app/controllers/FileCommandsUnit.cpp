// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileCommandsUnit.h"

#include "BusyCursorUnit.h"
#include "ChartUnit.h"
#include "CsvExportUnit.h"
#include "FileDialogUnit.h"
#include "FileStreamUnit.h"
#include "GraphFileUnit.h"
#include "MemoPaneUnit.h"
#include "PackMonFileNamesUnit.h"
#include "SourceControllerUnit.h"
#include "WindowGraphHostUnit.h"

TFileCommands::TFileCommands(QWidget& AWindow, TParts AParts, const TFileDialogRunner& ARun)
    : Window(AWindow), Parts(AParts), RunDialog(ARun), CommsOpenDialog(&AWindow), CommsSaveDialog(&AWindow),
      GraphsOpenDialog(&AWindow), GraphsSaveDialog(&AWindow), ExportSaveDialog(&AWindow), SessionExportDialog(&AWindow),
      ReportSaveDialog(&AWindow), ImportOpenDialog(&AWindow) {
    const QString Comms = QStringLiteral("PackMon Comms Files|*.PackMonComms");
    const QString Csv = QStringLiteral("Comma Separated Values (*.CSV)|*.CSV");
    // Open dialogs take false and save dialogs true; ChooseSave later reads each save dialog's
    // default suffix.
    SetUpFileDialog(CommsOpenDialog, "CommsOpenDialog", false, Comms, CommsFileExtension);
    SetUpFileDialog(CommsSaveDialog, "CommsSaveDialog", true, Comms, CommsFileExtension);
    SetUpFileDialog(GraphsOpenDialog, "GraphsOpenDialog", false, QStringLiteral("PackMon Graph Files|*.PackMonGraphs"),
                    GraphsFileExtension);
    SetUpFileDialog(GraphsSaveDialog, "GraphsSaveDialog", true, QStringLiteral("Pack Mon Graph Files|*.PackMonGraphs"),
                    GraphsFileExtension);
    SetUpFileDialog(ExportSaveDialog, "ExportSaveDialog", true, Csv, QStringLiteral(".CSV"));
    SetUpFileDialog(SessionExportDialog, "SessionExportDialog", true, Csv, QStringLiteral(".CSV"));
    // Import accepts captures and CSV files alike, but its default extension is the capture one.
    SetUpFileDialog(ImportOpenDialog, "ImportOpenDialog", false,
                    QStringLiteral("Captures and session CSV|*.PackMonComms *.csv *.CSV"), CommsFileExtension);
    SetUpFileDialog(ReportSaveDialog, "ReportSaveDialog", true, QStringLiteral("HTML report (*.html)|*.html"),
                    QStringLiteral(".html"));
}

// Save commands go through ChooseSave so that the name gets its extension; a cancel returns before
// the busy cursor appears, and whatever Work throws reaches the caller.
void TFileCommands::RunCommand(QFileDialog& Dialog, bool Save, const std::function<void(const QString&)>& Work) {
    const std::optional<QString> FileName = Save ? ChooseSave(Dialog) : RunDialog(Dialog);
    if (!FileName)
        return;
    TBusyCursor Busy;
    Work(*FileName);
}

// The default suffix is given a leading dot before SaveFileName gets it, so a suffix of CSV is
// passed as .CSV.
std::optional<QString> TFileCommands::ChooseSave(QFileDialog& Dialog) {
    std::optional<QString> FileName = RunDialog(Dialog);
    if (FileName)
        FileName = SaveFileName(*FileName, QLatin1Char('.') + Dialog.defaultSuffix());
    return FileName;
}

void TFileCommands::CommsOpen() {
    RunCommand(CommsOpenDialog, false, [this](const QString& Name) { Parts.Source.ReplayCapture(Name); });
}

void TFileCommands::CommsSave() {
    RunCommand(CommsSaveDialog, true, [this](const QString& Name) { WriteCapture(Name); });
}

void TFileCommands::CommsReview() {
    // Uses the same dialog object and filter as Comms > Open; only what is done with the chosen
    // file differs.
    RunCommand(CommsOpenDialog, false, [this](const QString& Name) { Parts.Source.ReviewCapture(Name); });
}

void TFileCommands::GraphsOpen() {
    RunCommand(GraphsOpenDialog, false, [this](const QString& Name) { ReadGraphs(Name); });
}

void TFileCommands::GraphsSave() {
    RunCommand(GraphsSaveDialog, true, [this](const QString& Name) { WriteGraphs(Name); });
}

void TFileCommands::GraphsExport() {
    // Exports whichever store the chart holds at the time.
    RunCommand(ExportSaveDialog, true, [this](const QString& Name) { ExportChartToCsv(&Parts.Chart.Store(), Name); });
}

// These two only choose a name; the caller does the writing.
std::optional<QString> TFileCommands::ChooseSessionExport() { return ChooseSave(SessionExportDialog); }

std::optional<QString> TFileCommands::ChooseReport() { return ChooseSave(ReportSaveDialog); }

// The pane's whole text is written as one replacement of the file.
void TFileCommands::WriteCapture(const QString& FileName) { ReplaceFileContents(FileName, Parts.CommsPane.Text()); }

void TFileCommands::WriteErrors(const QString& FileName) { ReplaceFileContents(FileName, Parts.ErrorsPane.Text()); }

void TFileCommands::WriteGraphs(const QString& FileName) {
    // The window's object name is stored as the record's owner; ReadGraphs hands the same name to
    // its host.
    const std::string Owner = Window.objectName().toStdString();
    WriteComponentRecord(FileName, false, &Owner, &Parts.Chart.Store());
}

void TFileCommands::ReadGraphs(const QString& FileName) {
    // Readings that arrive afterwards join the file's points, so the file
    // goes into the live run's store.
    Parts.Source.ClearLiveRun();
    TWindowGraphHost Host(Window.objectName().toStdString(), Parts.Chart.Store(), &Parts.StatusBar);
    ReadGraphsFile(FileName, Host);
    // Runs only once the read has succeeded; a read that throws skips it.
    if (GraphsOpened)
        GraphsOpened(FileName);
}
