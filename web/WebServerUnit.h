// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SqliteUnit.h"
#include "WebGateUnit.h"
#include "WebHistoryUnit.h"
#include "WebHubUnit.h"
#include "WebReportUnit.h"
#include "WebSettingsUnit.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

struct MHD_Daemon;
struct MHD_Connection;

struct TWebServerOptions {
    TWebSettings Settings;
    // How the address was given, for the lines that name it:
    // "the settings file's [Web] Listen=" or "--web ".
    std::string ListenGiven = "The settings file's [Web] Listen=";
    std::string JournalFile; // empty: no journal to read
    std::string IniFileName;
    std::string ReportProgram; // packmon-report
    std::string Version;
    // The metrics now, from the session, with the server's pack history;
    // any of the server's threads.
    std::function<std::string(TWebHistory& History)> Metrics;
};

// The dashboard's HTTP server (libmicrohttpd, with GnuTLS for HTTPS), on
// threads of its own: one per connection, so that a slow browser holds up
// only itself. Every route but the login page wants the token; nothing it
// answers can change the monitor, the settings or the journal's sessions
// (the pack history keeps what it worked out of them beside them).
class TWebServer {
  public:
    using TReport = std::function<void(const std::string& Line)>;
    // Raises one line naming the setting and the reason when it cannot
    // serve (the address taken or not this machine's, the token, the
    // certificate or the key unreadable).
    TWebServer(TWebServerOptions AOptions, TWebHub& AHub, TReport AReport);
    ~TWebServer();
    TWebServer(const TWebServer&) = delete;
    TWebServer& operator=(const TWebServer&) = delete;

    // "http://127.0.0.1:8750/", with the port it got when asked for 0.
    std::string Url() const;
    // The URL with ?token=, which lets a browser in once.
    std::string Link() const;
    // The same for another machine, a phone: on every address, this
    // machine's first network address instead of the loopback.
    std::string NetworkLink() const;
    const std::string& TokenFile() const { return Options.Settings.TokenFile; }
    // The token file was made by this start.
    bool TokenMade() const { return Made; }
    int Port() const { return BoundPort; }
    // Listening on the loopback alone: no other machine can connect.
    bool LoopbackOnly() const;

    struct TRequest;
    // The library's entry for each request.
    static int Answer(void* Self, MHD_Connection* Connection, const char* Url, const char* Method, const char* Version,
                      const char* Upload, std::size_t* UploadSize, void** State);

  private:
    std::intptr_t Listen();
    void Start(std::intptr_t Socket);
    std::unique_ptr<TSqliteDatabase> OpenReader() const;
    // The target's session, or for "current" the one being recorded (0: none).
    std::int64_t SessionOf(const TWebTarget& Target, TSqliteDatabase& Db) const;
    int Serve(TRequest& Request);
    int ServeApi(TRequest& Request);
    int ServeLive(TRequest& Request);
    int ServeReadings(TRequest& Request);
    int ServeReport(TRequest& Request);
    int ServeStatus(TRequest& Request);
    int ServeHistory(TRequest& Request);
    int Admit(TRequest& Request);
    // Who asked: the peer, or what a trusted proxy says it forwarded.
    std::string ClientOf(MHD_Connection* Connection) const;

    TWebServerOptions Options;
    TWebHub& Hub;
    TReport Report;
    bool Made = false;
    std::unique_ptr<TWebGate> Gate;
    std::unique_ptr<TWebReports> Reports;
    std::unique_ptr<TWebHistory> History;
    std::string Certificate, Key; // PEM, alive as long as the daemon
    int BoundPort = 0;
    std::atomic<int> Streams{0};
    std::atomic<bool> Stopping{false};
    MHD_Daemon* Daemon = nullptr;
};
