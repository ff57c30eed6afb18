// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainFormUnit.h"

#include "BalanceMonitorUnit.h"
#include "BalancePageUnit.h"
#include "ChartOperationsUnit.h"
#include "ErrorsLogUnit.h"
#include "FileDialogUnit.h"
#include "GraphFileAdaptersUnit.h"
#include "HistoryControllerUnit.h"
#include "JournalCommandsUnit.h"
#include "JournalWriterUnit.h"
#include "KWBMessageDlgUnit.h"
#include "LiveSessionUnit.h"
#include "MemoPaneUnit.h"
#include "MenuWiringUnit.h"
#include "PackHistoryUnit.h"
#include "PackMonApplicationUnit.h"
#include "ReadingViewUnit.h"
#include "RecentFilesUnit.h"
#include "ReviewToolsUnit.h"
#include "SessionsDialogUnit.h"
#include "SourceControllerUnit.h"
#include "ValueGridUnit.h"
#include "VersionInfoUnit.h"
#include "WebDashboardDialogUnit.h"
#include "WebDashboardUnit.h"
#include "ui_MainFormUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPushButton>

// Order matters: SetUpChart makes Chart1, Errors and ReadingView. SetUpSession needs them and
// makes LiveRun and BalanceMonitor, SetUpReviewTools needs both, and SetUpControllers needs all of
// these. Recent and the web dashboard's start wait for FormCreate, which runs last.
TPackMonMainForm::TPackMonMainForm(TPackMonFileLocations ALocations, QWidget* Parent)
    : QMainWindow(Parent), ExecuteFileDialog(ExecuteFileDialogModally), Ui(std::make_unique<Ui::TPackMonMainForm>()),
      Locations(std::move(ALocations)) {
    // The dialog runners are members, so they can be replaced; these defaults run each dialog
    // modally.
    ExecuteSessionsDialog = [](TSessionsDialog& Dialog) { Dialog.exec(); };
    ExecuteWebDashboardDialog = [](TWebDashboardDialog& Dialog) { Dialog.exec(); };
    AskImportStart = [this](const QString& FileName) { return AskSessionStartModally(*this, FileName); };
    // The widgets must exist before any SetUp step, since every step takes them by reference.
    Ui->setupUi(this);
    SetUpChart();
    SetUpSession();
    SetUpReviewTools();
    SetUpControllers();
    SetUpMenus();
    // Failures the application catches go to the Errors pane; the destructor clears the hook
    // before the form is gone.
    if (auto* App = TPackMonApplication::Instance())
        App->SetExceptionHook([this](const std::exception& E) { ApplicationEvents1Exception(this, E); });
    // Guarded, so a failure in FormCreate lands in the Errors pane instead of leaving the
    // constructor.
    Guarded([this] { FormCreate(); });
}

TPackMonMainForm::~TPackMonMainForm() {
    // Does nothing if FormDestroy has already run, so its saves happen once.
    FormDestroy();
    if (auto* App = TPackMonApplication::Instance())
        App->SetExceptionHook({});
}

// --- Building --------------------------------------------------------------------

void TPackMonMainForm::SetUpChart() {
    // Comms lines are shown in the system's fixed-width font.
    Ui->CommsMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Chart1 = AddWindowChart(*Ui->ChartPanel, *Ui->ChartLayout);
    Chart1->OnBeforeDrawSeries = [this](TChartCanvas& Canvas) { Chart1BeforeDrawSeries(Canvas); };
    // Review is made later in the constructor and is read only when the signal fires. The two
    // Guarded calls mean a failing readout does not stop the review pointer.
    connect(Chart1, &QCustomPlot::mouseMove, this, [this](QMouseEvent* Event) {
        const QPoint At = Event->position().toPoint();
        Guarded([&] { Chart1MouseMove(Chart1, At.x(), At.y()); });
        Guarded([&] { Review->PointerAt(At); });
    });
    Errors = std::make_unique<TErrorsLog>(*Ui->ErrorsMemo, *Ui->StatusBar1, *Ui->StringGrid1);
    StatusBarGraph = std::make_unique<TStatusBarGraphAdapter>(*Ui->StatusBar1, Errors->StatusLineLabel());
    // Errors calls back into the form to beep and to show a line, and LogLine hands the line
    // straight back to Errors->Show.
    Errors->Sound = [this] { Beep(); };
    Errors->ShowLine = [this](TMemoPane* Pane, const std::string& Text, double Time, bool Beeps) {
        LogLine(Pane, Text, Time, Beeps);
    };
    // Made last here, as it needs Chart1 and the grid.
    ReadingView = std::make_unique<TReadingView>(*Chart1, *Ui->StringGrid1, *Ui->ProgressBar1);
}

void TPackMonMainForm::SetUpSession() {
    TLiveSession::TViews Views;
    // Comms lines carry time 0 and never beep.
    Views.CommsLine = [this](const std::string& Line) { LogLine(Ui->CommsMemo, Line, 0.0, false); };
    Views.ErrorLine = [this](const std::string& Line, double Time, bool Beeps) {
        LogLine(Ui->ErrorsMemo, Line, Time, Beeps);
    };
    Views.Reading = [this](const TReadingRecord& Reading) { HandleReading(Reading); };
    // Each tick shows how stale the live data is, from LiveRun's staleness in seconds.
    Views.Tick = [this] { Errors->ShowStaleness(LiveRun->Stale().StaleSeconds()); };
    Views.Alarm = [this](const TAlarmEvent& Event) { BalanceMonitor->AlarmChanged(Event); };
    const std::string Version = GetFileVersionString(QCoreApplication::applicationFilePath().toStdString());
    // LiveRun records into Chart1's own store; Views is moved in, so the lambdas above now belong
    // to it.
    LiveRun = std::make_unique<TLiveSession>(TSessionKeeping::TPlace{IniFileName(), {}, Version}, Chart1->OwnStore(),
                                             std::move(Views));
    // Checked because LiveRun is absent before it is made and after FormDestroy resets it last.
    Errors->Keep = [this](const std::string& Kind, const std::string& Text) {
        if (LiveRun)
            LiveRun->Note(Kind, Text);
    };
    BalanceMonitor = std::make_unique<TBalanceMonitor>(*LiveRun, *Ui->PageControl1, *Ui->StatusBar1, *Ui->StringGrid1);
    connect(&BalanceMonitor->Page().AlarmsButton(), &QPushButton::clicked, this,
            [this] { Guarded([this] { BalanceMonitor->EditLimits(IniFileName()); }); });
    // Parented to the form, so Qt deletes it with the form; ExecuteColorDialog wraps it.
    ColorDialog1 = new QColorDialog(this);
    ColorDialog1->setObjectName(QStringLiteral("ColorDialog1"));
    ExecuteColorDialog = ColorDialogChooser(*ColorDialog1);
    TValueGrid& Grid = *Ui->StringGrid1;
    // The grid reads from the chart and from the live session's consumer.
    Grid.SetUp(*Chart1, LiveRun->LiveConsumer());
    Grid.ChooseColor = [this](TColor Initial) { return ExecuteColorDialog(Initial); };
    Grid.SayError = [this](const std::string& Line) { Errors->LogError(Line); };
    // Grid errors and failures go through the form to Errors, the same as menu failures.
    Grid.FailureSeen = [this](const std::exception& Failure) { ReportFailure(Failure); };
}

void TPackMonMainForm::SetUpReviewTools() {
    Review = std::make_unique<TReviewTools>(*Chart1, *Ui->StringGrid1, BalanceMonitor->Page(), *Ui->PageControl1,
                                            *Ui->StatusBar1, LiveRun->LiveConsumer(),
                                            [] { return SystemClock().LocalNow(); });
    Review->OnNote = [this](const std::string& Text) { LiveRun->Note("note", Text); };
    // The View menu actions are handed to Review, which wires them on this form.
    Review->WireViewMenu({*Ui->ViewWholeRunAction, *Ui->ViewFollowNewestAction, *Ui->ViewTimeOfDayAction}, *this);
    connect(Ui->AddNoteAction, &QAction::triggered, this, [this] { Guarded([this] { Review->AddNote(); }); });
}

void TPackMonMainForm::SetUpControllers() {
    Source = std::make_unique<TSourceController>(
        *LiveRun, *ReadingView, *Review, *Errors,
        TSourceController::TWidgets{*Chart1, *Ui->StringGrid1, *Ui->ProgressBar1, *Ui->CommsMemo, *Ui->COMPort,
                                    *Ui->COM01, *Ui->SourceBanner, *Ui->StatusBar1},
        IniFileName());
    // Recent is only made in FormCreate, after this wiring.
    Source->Opened = [this](const QString& Name) { Recent->Comms().Remember(Name); };
    Files = std::make_unique<TFileCommands>(
        *this, TFileCommands::TParts{*Chart1, *StatusBarGraph, *Ui->CommsMemo, *Ui->ErrorsMemo, *Source},
        ExecuteFileDialog);
    Files->GraphsOpened = [this](const QString& Name) { Recent->Graphs().Remember(Name); };
    JournalCommands = std::make_unique<TJournalCommands>(
        TJournalCommands::TParts{*this, *LiveRun, *Source, *Review, *Files}, IniFileName(), ExecuteSessionsDialog);
    JournalCommands->FailureSeen = [this](const std::exception& Failure) { ReportFailure(Failure); };
    // AskImportStart is read through the form at each call, so replacing the form's member later
    // still takes effect.
    JournalCommands->AskImportStart = [this](const QString& FileName) { return AskImportStart(FileName); };
    // The dashboard is only started in FormCreate.
    WebDashboard = std::make_unique<TWebDashboard>(*this, *LiveRun, IniFileName(), ExecuteWebDashboardDialog);
    // Hands History the journal's file name, or an empty string when no journal is kept.
    History = std::make_unique<THistoryController>(*Ui->PageControl1, IniFileName(), [this] {
        const TJournalWriter* Kept = LiveRun->Journal();
        return Kept ? Kept->FileName() : std::string();
    });
    // A charge double-clicked: its session in the chart, an hour around its top.
    History->OpenCharge = [this](std::int64_t Session, double TopDays) {
        Guarded([&] {
            JournalCommands->OpenSession(Session);
            // 0.5 / 24 of a day is 30 minutes.
            Review->ShowAround(TopDays, 0.5 / 24);
            Ui->PageControl1->setCurrentWidget(Ui->GraphsTabSheet);
        });
    };
}

void TPackMonMainForm::SetUpMenus() {
    // A named plain QObject owned by the form; LinkMenuItem is given it with each pair.
    auto* ActionList1 = new QObject(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    // Each menu item is paired with the action it stands for.
    const std::pair<QAction*, QAction*> Links[] = {{Ui->sClear1, Ui->CommsClearAction},
                                                   {Ui->Load1, Ui->CommsOpenAction},
                                                   {Ui->Review1, Ui->CommsReviewAction},
                                                   {Ui->Save1, Ui->CommsSaveAction},
                                                   {Ui->GraphsClearAction1, Ui->GraphsClearAction},
                                                   {Ui->GraphsOpenAction1, Ui->GraphsOpenAction},
                                                   {Ui->GraphsSaveAction1, Ui->GraphsSaveAction},
                                                   {Ui->Export1, Ui->GraphsExportAction},
                                                   {Ui->About1, Ui->HelpAboutAction}};
    for (const auto& [Item, Action] : Links)
        LinkMenuItem(*Item, *Action, *ActionList1, *this);
    NameSeparators(*Ui->Comms1, {QStringLiteral("N1"), QStringLiteral("N2")});
    NameSeparators(*Ui->Graphs1, {QStringLiteral("N3")});
    using THandler = void (TPackMonMainForm::*)();
    // A pointer-to-member table: each action's triggered signal calls its handler on this form.
    const std::pair<QAction*, THandler> Handlers[] = {
        {Ui->CommsClearAction, &TPackMonMainForm::CommsClearActionExecute},
        {Ui->CommsOpenAction, &TPackMonMainForm::CommsOpenActionExecute},
        {Ui->CommsSaveAction, &TPackMonMainForm::CommsSaveActionExecute},
        {Ui->CommsReviewAction, &TPackMonMainForm::CommsReviewActionExecute},
        {Ui->GraphsClearAction, &TPackMonMainForm::GraphsClearActionExecute},
        {Ui->GraphsOpenAction, &TPackMonMainForm::GraphsOpenActionExecute},
        {Ui->GraphsSaveAction, &TPackMonMainForm::GraphsSaveActionExecute},
        {Ui->GraphsExportAction, &TPackMonMainForm::GraphsExportActionExecute},
        {Ui->HelpAboutAction, &TPackMonMainForm::HelpAboutActionExecute},
        {Ui->SessionsAction, &TPackMonMainForm::SessionsActionExecute},
        {Ui->ImportAction, &TPackMonMainForm::ImportActionExecute},
        {Ui->ReportAction, &TPackMonMainForm::ReportActionExecute},
        {Ui->WebDashboardAction, &TPackMonMainForm::WebDashboardActionExecute},
        {Ui->COM01, &TPackMonMainForm::COMPortItemClickOnCom0},
    };
    // Every handler runs through Guarded, so a menu command that throws is logged rather than
    // escaping into the event loop.
    for (const auto& [Action, Handler] : Handlers)
        connect(Action, &QAction::triggered, this,
                [this, Handler] { Guarded([this, Handler] { (this->*Handler)(); }); });
    // COM01 holds port 0 in its data, which COMPortItemClick reads just as it does for rebuilt
    // items.
    Ui->COM01->setData(0);
    // Refresh runs as each menu opens, so the recent lists are current.
    connect(Ui->Comms1, &QMenu::aboutToShow, this, [this] { Guarded([this] { Comms1Click(); }); });
    connect(Ui->Graphs1, &QMenu::aboutToShow, this, [this] { Guarded([this] { Graphs1Click(); }); });
    // The list of ports is made anew each time the submenu opens.
    connect(Ui->COMPort, &QMenu::aboutToShow, this, [this] { Guarded([this] { COMPortClick(); }); });
}

// --- Failures and lines ------------------------------------------------------------

template <typename Work> void TPackMonMainForm::Guarded(Work&& Step) { Errors->RunGuarded(std::forward<Work>(Step)); }

void TPackMonMainForm::ReportFailure(const std::exception& Failure) { Errors->LogFailure(Failure); }

// The QObject sender is ignored; the failure is logged like any other.
void TPackMonMainForm::ApplicationEvents1Exception(QObject*, const std::exception& E) { Errors->LogFailure(E); }

void TPackMonMainForm::LogLine(QObject* Memo, const std::string& Text, double Time, bool IsError) {
    // qobject_cast gives null when Memo is not a TMemoPane, and Show then gets that null.
    Errors->Show(qobject_cast<TMemoPane*>(Memo), Text, Time, IsError);
}

// The reading itself is not used here, only the staleness shown alongside it.
void TPackMonMainForm::HandleReading(const TReadingRecord&) { Errors->ReadingShown(LiveRun->Stale().StaleSeconds()); }

void TPackMonMainForm::Beep() { QApplication::beep(); }

// --- What the controllers and tests ask ----------------------------------------------

const TReadingConsumer& TPackMonMainForm::Readings() const { return Source->ShownReadings(); }
// False with no LiveRun, which is the case once FormDestroy has reset it.
bool TPackMonMainForm::IsBulkInProgress() const { return LiveRun && Source->ShownReadings().Bulk().InProgress; }
std::string TPackMonMainForm::GridCellText(int Column) const { return Source->ShownReadings().LatestText(Column); }
// Null until FormCreate makes Recent, and again after FormDestroy frees it.
TKWBMRU* TPackMonMainForm::CommsMRU() const { return Recent ? &Recent->Comms().List() : nullptr; }
TKWBMRU* TPackMonMainForm::GraphsMRU() const { return Recent ? &Recent->Graphs().List() : nullptr; }

QString TPackMonMainForm::AboutText() const { return QString::fromStdString(AboutBoxText()); }

// --- The documented handlers, forwarded ------------------------------------------

void TPackMonMainForm::LoadCommsFile(const QString& FileName) { Source->ReplayCapture(FileName); }
// Files are saved and read through Files; live and replayed sources go through Source.
void TPackMonMainForm::SaveCommsFile(const QString& FileName) { Files->WriteCapture(FileName); }
void TPackMonMainForm::ReviewCommsFile(const QString& FileName) { Source->ReviewCapture(FileName); }
void TPackMonMainForm::SaveErrorsFile(const QString& FileName) { Files->WriteErrors(FileName); }
void TPackMonMainForm::SaveGraphsFile(const QString& FileName) { Files->WriteGraphs(FileName); }
void TPackMonMainForm::LoadGraphsFile(const QString& FileName) { Files->ReadGraphs(FileName); }
// Unguarded: a failure to connect reaches the caller, whereas ConnectAtStart logs it.
void TPackMonMainForm::ConnectToPort(std::uint8_t PortNumber) { Source->ConnectPort(PortNumber); }
void TPackMonMainForm::ConnectAtStart(const QString& PortName) {
    Guarded([&] { Source->ConnectNamed(PortName); });
}
void TPackMonMainForm::ShowPage(const QString& Title) {
    // Matches tab text ignoring case; the first match is shown, and an unknown title is logged
    // with the page names.
    for (int Page = 0; Page < Ui->PageControl1->count(); ++Page)
        if (Ui->PageControl1->tabText(Page).compare(Title, Qt::CaseInsensitive) == 0)
            return Ui->PageControl1->setCurrentIndex(Page);
    Errors->LogError("No such page: " + Title.toStdString() + " (Graphs, Comms, Errors or Balance)");
}

void TPackMonMainForm::OpenJournalSession(std::int64_t Session) { JournalCommands->OpenSession(Session); }
void TPackMonMainForm::SessionsActionExecute() { JournalCommands->Sessions(); }
void TPackMonMainForm::ImportActionExecute() { JournalCommands->Import(); }
void TPackMonMainForm::WebDashboardActionExecute() { WebDashboard->ShowDialog(); }
void TPackMonMainForm::ReportActionExecute() { JournalCommands->WriteReport(); }
void TPackMonMainForm::HelpAboutActionExecute() {
    KWBMessageDlg(AboutText(), QMessageBox::Information, QMessageBox::Ok, this, 0);
}
void TPackMonMainForm::CommsClearActionExecute() { Ui->CommsMemo->Clear(); }
void TPackMonMainForm::CommsOpenActionExecute() { Files->CommsOpen(); }
void TPackMonMainForm::CommsSaveActionExecute() { Files->CommsSave(); }
void TPackMonMainForm::CommsReviewActionExecute() { Files->CommsReview(); }
// The chart is cleared through Source, not by the chart itself.
void TPackMonMainForm::GraphsClearActionExecute() { Source->ClearChart(); }
void TPackMonMainForm::GraphsOpenActionExecute() { Files->GraphsOpen(); }
void TPackMonMainForm::GraphsSaveActionExecute() { Files->GraphsSave(); }
void TPackMonMainForm::GraphsExportActionExecute() { Files->GraphsExport(); }
void TPackMonMainForm::Comms1Click() { Recent->Comms().Refresh(); }
void TPackMonMainForm::Graphs1Click() { Recent->Graphs().Refresh(); }

void TPackMonMainForm::COMPortClick() {
    Source->FillPortMenu([this](QAction& Item) {
        // Called once for each item in the rebuilt list; each item gets its own connection,
        // capturing its own address.
        connect(&Item, &QAction::triggered, this, [this, At = &Item] { Guarded([&] { COMPortItemClick(At); }); });
    });
}

// The fixed COM01 item takes the same path as the rebuilt items.
void TPackMonMainForm::COMPortItemClickOnCom0() { COMPortItemClick(Ui->COM01); }

void TPackMonMainForm::COMPortItemClick(QAction* Sender) {
    // The number names the device the last rebuild of the list found for it.
    ConnectToPort(Sender != nullptr ? static_cast<std::uint8_t>(Sender->data().toInt() & 0xFF) : 0);
}

void TPackMonMainForm::Chart1BeforeDrawSeries(TChartCanvas& Canvas) {
    // The notice is drawn before the series while a bulk transfer is under way.
    if (IsBulkInProgress())
        DrawBulkTransferNotice(Canvas, Chart1->width());
}

void TPackMonMainForm::Chart1MouseMove(QObject* Sender, int X, int Y) {
    // Any sender that is not a TPackMonChart is ignored.
    if (auto* Chart = qobject_cast<TPackMonChart*>(Sender))
        ShowReadout(*Chart, X, Y);
}

void TPackMonMainForm::StringGrid1DrawCell(QPainter& Canvas, int ACol, int ARow, const QRect& Rect) {
    // Grid drawing and mouse handling are forwarded to the grid widget itself.
    Ui->StringGrid1->DrawCell(Canvas, ACol, ARow, Rect);
}
void TPackMonMainForm::StringGrid1MouseMove(int X, int Y) { Ui->StringGrid1->CellMouseMove(X, Y); }
void TPackMonMainForm::StringGrid1MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, Qt::MouseButtons Held,
                                          int X, int Y) {
    Ui->StringGrid1->CellMouseUp(Button, Shift, Held, X, Y);
}

// --- Lifecycle ---------------------------------------------------------------

void TPackMonMainForm::FormCreate() {
    // Opens on the first page.
    Ui->PageControl1->setCurrentIndex(0);
    WebDashboard->Start();
    // Series set-up problems are logged one by one, and they do not stop the start.
    for (const std::string& Problem : SetUpWindowSeries(*Chart1, IniFileName()))
        Errors->LogError(Problem);
    // Recent's loaders and its guard call back into the form, so a failing recent-file load goes
    // to the Errors pane.
    Recent = std::make_unique<TRecentFiles>(
        TRecentFiles::TMenus{*Ui->Comms1, *Ui->Graphs1}, IniFileName(),
        [this](const QString& Name) { LoadCommsFile(Name); }, [this](const QString& Name) { LoadGraphsFile(Name); },
        [this](const std::function<void()>& Step) { Guarded(Step); });
    Recent->Unsaved = [this](const std::string& Line) { Errors->LogError(Line); };
    // Alarm limits are loaded last, once the rest of the form is built.
    LiveRun->LoadAlarmLimits();
}

// Every close is accepted; the saving is done by FormDestroy, from the destructor.
void TPackMonMainForm::closeEvent(QCloseEvent* Event) { Event->setAccepted(true); }

// Every step runs even when an earlier one failed, and each failure is in
// the Errors pane before the errors file is written, so an unwritable
// settings file never costs the user the capture of the session.
void TPackMonMainForm::FormDestroy() {
    // exchange sets Closing and returns its old value, so any later call returns at once.
    if (std::exchange(Errors->Closing, true))
        return;
    // The source ends before any capture or graph is saved.
    Guarded([this] { Source->EndSource(); });
    Guarded([this] { SaveSeriesColors(*Chart1, IniFileName()); });
    // From here on, CommsMRU and GraphsMRU return null.
    Guarded([this] { Recent.reset(); });
    Guarded([this] { SaveCommsFile(Locations.CommsExitFileName); });
    Guarded([this] { SaveGraphsFile(Locations.GraphsExitFileName); });
    Guarded([this] { SaveErrorsFile(Locations.ErrorsExitFileName); });
    // Last, so that it keeps every failure above; what is queued is written.
    Guarded([this] { LiveRun.reset(); });
}
