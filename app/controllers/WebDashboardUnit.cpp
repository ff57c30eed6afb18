// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebDashboardUnit.h"

#include "FileStreamUnit.h"
#include "LiveSessionUnit.h"
#include "ProfileFileUnit.h"
#include "SettingsKeysUnit.h"
#include "WebDashboardDialogUnit.h"

// Keeps a reference to ARunDialog rather than a copy; ShowDialog calls it each time the dialog is
// opened.
TWebDashboard::TWebDashboard(QWidget& AWindow, TLiveSession& ASession, QString AIniFileName,
                             const TRunDialog& ARunDialog)
    : Window(AWindow), Live(ASession), SettingsFile(std::move(AIniFileName)), RunDialog(ARunDialog) {}

// The window serves only when asked to: a desktop is not a bench box.
void TWebDashboard::Start() { Live.ServeWeb({}); }

void TWebDashboard::ShowDialog() {
    // The dialog lives only for this call; the Switched handler below captures it by reference and
    // is run only while RunDialog has the dialog open.
    TWebDashboardDialog Dialog(&Window);
    Refresh(Dialog);
    Dialog.Switched = [this, &Dialog](bool On) {
        Switch(On);
        // Refreshed after Switch so the dialog shows the state the session is in now, not what it
        // was before the click.
        Refresh(Dialog);
    };
    RunDialog(Dialog);
}

void TWebDashboard::Switch(bool On) {
    TProfileFile Settings(SettingsFile);
    // Switching on keeps an address already written in Listen, and writes the default only where
    // there is none or it says "off". Switching off writes "off". The file is written before the
    // session is started or stopped.
    const std::string Listen = Settings.ReadString(WebSection, WebListenKey, {});
    if (On && (Listen.empty() || Listen == "off"))
        Settings.WriteString(WebSection, WebListenKey, DefaultWebListen);
    if (!On)
        Settings.WriteString(WebSection, WebListenKey, "off");
    if (On)
        Live.ServeWeb({});
    else
        Live.StopWeb();
}

void TWebDashboard::Refresh(TWebDashboardDialog& Dialog) const {
    const TWebServer* Web = Live.Web();
    if (Web == nullptr) {
        Dialog.Show(false, QStringLiteral("Off: browsers cannot watch this window's run."), {});
        return;
    }
    const QString Warning =
        Web->LoopbackOnly()
            ? QStringLiteral("Served to this computer only: a phone cannot open this link. To serve the network, "
                             "set [Web] Listen=0.0.0.0:%1 in %2 (with HTTPS: [Web] Certificate= and Key=), then "
                             "switch the dashboard off and on.")
                  .arg(Web->Port())
                  .arg(QString::fromStdString(DisplayPath(SettingsFile)))
            : QString();
    Dialog.Show(true,
                QStringLiteral("Serving %1 — the token is in %2.")
                    .arg(QString::fromStdString(Web->Url()), QString::fromStdString(Web->TokenFile())),
                QString::fromStdString(Web->NetworkLink()), Warning);
}
