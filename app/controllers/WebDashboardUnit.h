// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

class QWidget;
class TLiveSession;
class TWebDashboardDialog;

// The window's web dashboard: served from the start when the settings
// file's [Web] Listen= names an address, and switched on or off in File >
// Web Dashboard, which keeps the choice in the settings file.
class TWebDashboard {
  public:
    using TRunDialog = std::function<void(TWebDashboardDialog&)>;
    TWebDashboard(QWidget& AWindow, TLiveSession& ASession, QString AIniFileName, const TRunDialog& ARunDialog);

    void Start();
    void ShowDialog();
    void Switch(bool On);

  private:
    void Refresh(TWebDashboardDialog& Dialog) const;

    QWidget& Window;
    TLiveSession& Live;
    QString SettingsFile;
    const TRunDialog& RunDialog;
};
