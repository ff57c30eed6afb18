// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebServerUnit.h"

#include "JournalSchemaUnit.h"
#include "SessionCsvUnit.h"
#include "SocketUnit.h"
#include "SystemFilesUnit.h"
#include "SystemNetworkUnit.h"
#include "WebApiUnit.h"
#include "WebAssetsUnit.h"
#include "WebMetricsUnit.h"
#include "WebResponseUnit.h"
#include "WebStreamUnit.h"
#include "WebTokenUnit.h"

#include <QFileInfo>
#include <cstring>
#include <fstream>
#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <sstream>

namespace {

// This caps the URL, the method and all headers together. The library's per-connection memory is
// set to twice this.
constexpr std::size_t LargestRequest = 8192;
constexpr unsigned ConnectionTimeoutSeconds = 30;
// The range of the readings limit parameter, and the value used when it is absent.
constexpr std::int64_t LargestLimit = 100000;
constexpr std::int64_t DefaultLimit = 10000;
constexpr const char* CookieName = "packmon_token";

// The whole file is read in binary. On failure, the message names the [Web] setting, the file and
// the errno text.
std::string ReadWhole(const std::string& FileName, const std::string& Setting) {
    std::ifstream File(PathFromUtf8(FileName), std::ios::binary);
    std::ostringstream Text;
    if (!File || !(Text << File.rdbuf()))
        throw EPackMonException("The settings file's [Web] " + Setting + "=" + FileName +
                                " cannot be read: " + std::strerror(errno));
    return Text.str();
}

// Session 0 stands for the session being recorded, so it gets its own wording.
std::string NoSessionJson(const TWebTarget& Target) {
    return ErrorJson(Target.Session != 0 ? "No session " + std::to_string(Target.Session) + " in the journal"
                                         : std::string("No session is being recorded"));
}

// The library's string is copied into the result; the result is nullopt when the value is absent.
std::optional<std::string> Value(MHD_Connection* Connection, MHD_ValueKind Kind, const char* Name) {
    const char* Text = MHD_lookup_connection_value(Connection, Kind, Name);
    return Text != nullptr ? std::optional<std::string>(Text) : std::nullopt;
}

std::string ClientAddress(MHD_Connection* Connection) {
    const MHD_ConnectionInfo* Info = MHD_get_connection_info(Connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return PeerAddressText(Info != nullptr ? Info->client_addr : nullptr);
}

// Called once per header. Each header adds the lengths of its name and value plus 4 to the running
// total.
MHD_Result AddSize(void* Total, MHD_ValueKind, const char* Key, const char* Text) {
    *static_cast<std::size_t*>(Total) += std::strlen(Key) + (Text != nullptr ? std::strlen(Text) : 0) + 4;
    return MHD_YES;
}

// The query without its token, for the address a ?token= link goes on to.
MHD_Result KeepArgument(void* Query, MHD_ValueKind, const char* Key, const char* Text) {
    if (std::strcmp(Key, "token") != 0)
        *static_cast<std::string*>(Query) += std::string(static_cast<std::string*>(Query)->empty() ? "?" : "&") +
                                             UrlEscaped(Key) + (Text != nullptr ? "=" + UrlEscaped(Text) : "");
    return MHD_YES;
}

// The library's callback type wants an MHD_Result, while Answer returns int.
MHD_Result AnswerRequest(void* Self, MHD_Connection* Connection, const char* Url, const char* Method,
                         const char* Version, const char* Upload, std::size_t* UploadSize, void** State) {
    return static_cast<MHD_Result>(
        TWebServer::Answer(Self, Connection, Url, Method, Version, Upload, UploadSize, State));
}

// Said now, with GnuTLS's reason, rather than as a server that will not start.
void CheckTlsPair(const std::string& Certificate, const std::string& Key, const std::string& CertFile,
                  const std::string& KeyFile) {
    // The pair is loaded into throwaway credentials only to test it. They are freed before Result
    // is looked at.
    gnutls_certificate_credentials_t Credentials = nullptr;
    gnutls_certificate_allocate_credentials(&Credentials);
    const gnutls_datum_t Cert{reinterpret_cast<unsigned char*>(const_cast<char*>(Certificate.data())),
                              static_cast<unsigned>(Certificate.size())};
    const gnutls_datum_t Secret{reinterpret_cast<unsigned char*>(const_cast<char*>(Key.data())),
                                static_cast<unsigned>(Key.size())};
    const int Result = gnutls_certificate_set_x509_key_mem(Credentials, &Cert, &Secret, GNUTLS_X509_FMT_PEM);
    gnutls_certificate_free_credentials(Credentials);
    if (Result < 0)
        throw EPackMonException("The settings file's [Web] CertFile=" + CertFile + " and KeyFile=" + KeyFile +
                                " cannot be used: " + gnutls_strerror(Result));
}

} // namespace

// One request's connection, the undecoded path, the client address as ClientOf decides it, and the
// route parsed from the path.
struct TWebServer::TRequest {
    MHD_Connection* Connection = nullptr;
    std::string Path, Address;
    TWebTarget Target;
};

// The order is: the token gate; the TLS files, read and checked; the report and history helpers;
// and then the socket and daemon. The PEM text stays in the Certificate and Key members for the
// server's lifetime because the daemon is handed their data.
TWebServer::TWebServer(TWebServerOptions AOptions, TWebHub& AHub, TReport AReport)
    : Options(std::move(AOptions)), Hub(AHub), Report(std::move(AReport)) {
    const TWebSettings& Settings = Options.Settings;
    Gate = std::make_unique<TWebGate>(LoadOrMakeWebToken(Settings.TokenFile, Made), Report);
    if (Settings.Tls()) {
        Certificate = ReadWhole(Settings.CertFile, "CertFile");
        Key = ReadWhole(Settings.KeyFile, "KeyFile");
        CheckTlsPair(Certificate, Key, Settings.CertFile, Settings.KeyFile);
    }
    Reports = std::make_unique<TWebReports>(Options.ReportProgram, Options.JournalFile, Options.IniFileName);
    History = std::make_unique<TWebHistory>(Options.JournalFile, Options.IniFileName);
    Start(Listen());
    // The warning is given only when the server listens beyond loopback, without TLS, and a Report
    // callback exists.
    if (!Settings.Listen.Loopback() && !Settings.Tls() && Report)
        Report("The web dashboard serves " + Settings.Listen.Text() +
               " without HTTPS: its token and readings cross the network unencrypted; [Web] CertFile= and "
               "KeyFile= turn HTTPS on");
}

// Stopping is set and the streams are woken first, so that live streams can see the flag and end
// before the daemon is stopped.
TWebServer::~TWebServer() {
    Stopping = true;
    Hub.WakeStreams();
    if (Daemon != nullptr)
        MHD_stop_daemon(Daemon);
}

// The socket is bound here so a failure names the setting given. BoundPort keeps the port the
// socket got, which Url and NetworkLink show.
std::intptr_t TWebServer::Listen() {
    const TWebAddress& Address = Options.Settings.Listen;
    try {
        const TListeningSocket Listening = ListenOn(Address.Host, Address.Port, Address.V6);
        BoundPort = Listening.Port;
        return Listening.Socket;
    } catch (const std::runtime_error& Failure) {
        throw EPackMonException(Options.ListenGiven + Address.Text() + " cannot be used: " + Failure.what());
    }
}

void TWebServer::Start(std::intptr_t Socket) {
    // One thread per connection: a live stream that stays open occupies its own thread, not a
    // shared one.
    unsigned Flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL;
    if (Options.Settings.Listen.V6)
        Flags |= MHD_USE_IPv6;
    std::vector<MHD_OptionItem> Items = {
        {MHD_OPTION_LISTEN_SOCKET, static_cast<intptr_t>(static_cast<MHD_socket>(Socket)), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, ConnectionTimeoutSeconds, nullptr},
        // The request and the answer's headers; past it the library answers
        // "too large" itself.
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(2 * LargestRequest), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, Options.Settings.MaxClients + 32, nullptr},
    };
    if (Options.Settings.Tls()) {
        Flags |= MHD_USE_TLS;
        Items.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, Certificate.data()});
        Items.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, Key.data()});
    }
    // The option array must end with MHD_OPTION_END.
    Items.push_back({MHD_OPTION_END, 0, nullptr});
    Daemon = MHD_start_daemon(Flags, 0, nullptr, nullptr, &AnswerRequest, this, MHD_OPTION_ARRAY, Items.data(),
                              MHD_OPTION_END);
    if (Daemon == nullptr) {
        // The daemon did not take the socket, so it is closed here before raising.
        CloseSocket(Socket);
        throw EPackMonException(Options.ListenGiven + Options.Settings.Listen.Text() +
                                " cannot be used: the web server did not start");
    }
}

bool TWebServer::LoopbackOnly() const { return Options.Settings.Listen.Loopback(); }

// X-Forwarded-For is used only when the direct peer is one of TrustedProxies, and then only its
// last entry, trimmed. For "a, b" this returns "b". An empty entry, or one longer than 64
// characters, falls back to the peer.
std::string TWebServer::ClientOf(MHD_Connection* Connection) const {
    const std::string Peer = ClientAddress(Connection);
    const std::vector<std::string>& Proxies = Options.Settings.TrustedProxies;
    if (std::find(Proxies.begin(), Proxies.end(), Peer) == Proxies.end())
        return Peer;
    // The proxy appends the address it took the request from: the last one.
    const auto Forwarded = Value(Connection, MHD_HEADER_KIND, "X-Forwarded-For");
    if (!Forwarded)
        return Peer;
    const std::string_view List = *Forwarded;
    std::string_view Last = List.substr(List.rfind(',') == std::string_view::npos ? 0 : List.rfind(',') + 1);
    while (!Last.empty() && Last.front() == ' ')
        Last.remove_prefix(1);
    while (!Last.empty() && Last.back() == ' ')
        Last.remove_suffix(1);
    return Last.empty() || Last.size() > 64 ? Peer : std::string(Last);
}

std::string TWebServer::Url() const {
    TWebAddress Shown = Options.Settings.Listen;
    Shown.Port = BoundPort;
    // A wildcard address is not one to type; this machine's loopback is.
    if (Shown.Host == "0.0.0.0")
        Shown.Host = "127.0.0.1";
    if (Shown.Host == "::")
        Shown.Host = "::1";
    return std::string(Options.Settings.Tls() ? "https://" : "http://") + Shown.Text() + "/";
}

std::string TWebServer::Link() const { return Url() + "?token=" + Gate->Token(); }

std::string TWebServer::NetworkLink() const {
    const std::vector<std::string> Own =
        Options.Settings.Listen.Host == "0.0.0.0" ? OwnNetworkAddresses() : std::vector<std::string>{};
    if (Own.empty())
        return Link();
    const TWebAddress Shown{Own.front(), BoundPort, false};
    return std::string(Options.Settings.Tls() ? "https://" : "http://") + Shown.Text() + "/?token=" + Gate->Token();
}

// The library calls once when the headers are in and again when the
// request is complete: refusing at once drops the connection with the
// body unread; answering at the second call keeps it open for the next.
int TWebServer::Answer(void* Self, MHD_Connection* Connection, const char* Url, const char* Method, const char*,
                       const char*, std::size_t* UploadSize, void** State) {
    // The addresses of Refused and Checked mark a request's progress in *State. A request starts
    // unmarked and is marked Refused before the checks, so the later calls of a refused request do
    // nothing. It becomes Checked only after passing every check, and the next call serves it.
    static char Refused, Checked;
    // Any uploaded data is consumed unread.
    if (*State == &Refused || *UploadSize != 0) {
        *UploadSize = 0;
        return MHD_YES;
    }
    if (*State == &Checked) {
        auto* Server = static_cast<TWebServer*>(Self);
        TRequest Request{Connection, Url, Server->ClientOf(Connection), RouteFor(Url)};
        return Server->Serve(Request);
    }
    *State = &Refused;
    std::size_t Size = std::strlen(Url) + std::strlen(Method);
    MHD_get_connection_values(Connection, MHD_HEADER_KIND, &AddSize, &Size);
    // The 431 is queued at the first call, before any body is read.
    if (Size > LargestRequest)
        return SendText(Connection, 431, "The request's headers are too large\n");
    if (std::strcmp(Method, "GET") != 0 && std::strcmp(Method, "HEAD") != 0)
        return SendText(Connection, 405, "Only GET and HEAD are answered\n", {{"Allow", "GET, HEAD"}});
    const auto Length = Value(Connection, MHD_HEADER_KIND, "Content-Length");
    // Any Content-Length other than "0", or any Transfer-Encoding at all, is refused.
    if ((Length && *Length != "0") || Value(Connection, MHD_HEADER_KIND, "Transfer-Encoding"))
        return SendText(Connection, 413, "Request bodies are not accepted\n");
    *State = &Checked;
    return MHD_YES;
}

int TWebServer::Serve(TRequest& Request) {
    // The login page is served without a token.
    if (Request.Target.Route == TWebRoute::Login)
        return SendAsset(Request.Connection, 200, "login.html");
    // A scrape during a reconnect, or before any session, still answers.
    if (Request.Target.Route == TWebRoute::Metrics && Options.Settings.MetricsOpen && Options.Metrics)
        return SendBody(Request.Connection, 200, Options.Metrics(*History), MetricsContentType);
    if (const int Refused = Admit(Request); Refused >= 0)
        return Refused;
    switch (Request.Target.Route) {
    case TWebRoute::Page:
        return SendAsset(Request.Connection, 200, "index.html");
    case TWebRoute::Asset:
        return SendAsset(Request.Connection, 200, Request.Target.Asset);
    case TWebRoute::NotFound:
    case TWebRoute::Login:
        return SendJson(Request.Connection, 404, ErrorJson("No such page"));
    default:
        return ServeApi(Request);
    }
}

// -1 when the request may go on; else what refusing it returned.
int TWebServer::Admit(TRequest& Request) {
    MHD_Connection* Connection = Request.Connection;
    const auto FromLink = Value(Connection, MHD_GET_ARGUMENT_KIND, "token");
    const auto Header = Value(Connection, MHD_HEADER_KIND, "Authorization");
    const auto Cookie = Value(Connection, MHD_HEADER_KIND, "Cookie");
    // The token is taken in this order: ?token= first, then an Authorization Bearer header. The
    // cookie is used only if both gave nothing, which includes an Authorization header with
    // another scheme.
    std::string Offered = FromLink ? *FromLink : Header ? std::string(BearerToken(*Header)) : std::string();
    if (Offered.empty() && Cookie)
        Offered = std::string(CookieValue(*Cookie, CookieName));
    switch (Gate->Check(Request.Address, Offered)) {
    case TWebGate::TVerdict::In:
        break;
    case TWebGate::TVerdict::Slowed: {
        const std::string Wait = std::to_string(Gate->RetryAfter(Request.Address));
        return SendJson(Connection, 429, ErrorJson("Too many wrong tokens; try again in " + Wait + " s"),
                        {{"Retry-After", Wait}});
    }
    default:
        // A browser asking for the page gets the login page with status 401. API callers get JSON
        // and a WWW-Authenticate header.
        if (Request.Target.Route == TWebRoute::Page)
            return SendAsset(Connection, 401, "login.html");
        return SendJson(Connection, 401, ErrorJson("A token is needed: Authorization: Bearer <token>"),
                        {{"WWW-Authenticate", "Bearer realm=\"PackMon\""}});
    }
    // A token from the header or the cookie lets the request go on with no redirect.
    if (!FromLink)
        return -1;
    // The link's token moves into a cookie, and out of the address bar and
    // the history.
    std::string Query;
    // The query is rebuilt with every argument except token.
    MHD_get_connection_values(Connection, MHD_GET_ARGUMENT_KIND, &KeepArgument, &Query);
    // The cookie is HttpOnly and SameSite=Strict, and it is Secure only when the server uses TLS.
    const std::string Cookie2 = std::string(CookieName) + "=" + Gate->Token() +
                                "; Path=/; Max-Age=2592000; HttpOnly; SameSite=Strict" +
                                (Options.Settings.Tls() ? "; Secure" : "");
    // A 303 sends the browser to the same path without the token, while Set-Cookie stores the
    // token.
    return SendText(Connection, 303, "See " + Request.Path + Query + "\n",
                    {{"Location", Request.Path + Query}, {"Set-Cookie", Cookie2}});
}

int TWebServer::ServeApi(TRequest& Request) {
    MHD_Connection* Connection = Request.Connection;
    // An exception from any handler, such as a journal error or a failed report, becomes a 503
    // with its message.
    try {
        switch (Request.Target.Route) {
        case TWebRoute::Live:
            return ServeLive(Request);
        case TWebRoute::Status:
            return ServeStatus(Request);
        case TWebRoute::Sessions: {
            const auto Db = OpenReader();
            // With no journal file, the list is empty rather than an error.
            return SendJson(Connection, 200, SessionsJson(Db ? ListSessions(*Db) : std::vector<TSessionSummary>{}));
        }
        case TWebRoute::Readings:
            return ServeReadings(Request);
        case TWebRoute::Report:
            return ServeReport(Request);
        case TWebRoute::History:
            return ServeHistory(Request);
        case TWebRoute::Metrics:
            // An empty body is sent when no metrics callback is set.
            return SendBody(Connection, 200, Options.Metrics ? Options.Metrics(*History) : std::string(),
                            MetricsContentType);
        default:
            return SendJson(Connection, 404, ErrorJson("No such page"));
        }
    } catch (const std::exception& Failure) {
        return SendJson(Connection, 503, ErrorJson(FailureMessage(Failure)));
    }
}

// Session 0 resolves to the recording session's journal id, found by the hub's start time. The
// result is 0 when nothing is being recorded.
std::int64_t TWebServer::SessionOf(const TWebTarget& Target, TSqliteDatabase& Db) const {
    if (Target.Session != 0)
        return Target.Session;
    const std::int64_t Start = Hub.Status().SessionStartMs;
    return Start != 0 ? SessionStartedAt(Db, Start) : 0;
}

// nullptr is returned when no journal is configured or the file does not exist yet; callers then
// answer empty or 404.
std::unique_ptr<TSqliteDatabase> TWebServer::OpenReader() const {
    if (Options.JournalFile.empty() || !QFileInfo::exists(QString::fromStdString(Options.JournalFile)))
        return nullptr;
    return OpenJournalReader(Options.JournalFile, JournalReaderBusyMs);
}

int TWebServer::ServeStatus(TRequest& Request) {
    const TWebStatus Status = Hub.Status();
    std::int64_t Id = 0;
    // The journal is opened only while a session is being recorded; otherwise Id stays 0.
    if (const auto Db = Status.SessionStartMs != 0 ? OpenReader() : nullptr)
        Id = SessionStartedAt(*Db, Status.SessionStartMs);
    return SendJson(Request.Connection, 200, StatusJson(Status, Id, Options.Version));
}

int TWebServer::ServeReadings(TRequest& Request) {
    MHD_Connection* Connection = Request.Connection;
    const auto From = Value(Connection, MHD_GET_ARGUMENT_KIND, "from_seq");
    const auto Limit = Value(Connection, MHD_GET_ARGUMENT_KIND, "limit");
    // from_seq defaults to 0 and limit to 10000. For example, limit=0 or limit=100001 gives a 400.
    const auto FromSeq = From ? ParseCount(*From, 0, 0xFFFFFFFF) : std::optional<std::int64_t>(0);
    const auto Count = Limit ? ParseCount(*Limit, 1, LargestLimit) : std::optional<std::int64_t>(DefaultLimit);
    if (!FromSeq || !Count)
        return SendJson(
            Connection, 400,
            ErrorJson("from_seq is a seq from 0, limit a number from 1 to " + std::to_string(LargestLimit)));
    const auto Db = OpenReader();
    const std::int64_t Session = Db ? SessionOf(Request.Target, *Db) : 0;
    if (!Db || !SessionRowExists(*Db, Session))
        return SendJson(Connection, 404, NoSessionJson(Request.Target));
    const auto Accept = Value(Connection, MHD_HEADER_KIND, "Accept");
    // CSV is chosen by the ".csv" path or by the Accept header. The whole session is written, and
    // from_seq and limit apply only to JSON.
    if (Request.Target.Csv || (Accept && WantsCsv(*Accept))) {
        std::string Csv;
        WriteSessionCsv(*Db, Session, [&Csv](const std::string& Piece) { Csv += Piece; });
        return SendBody(
            Connection, 200, Csv, "text/csv; charset=utf-8",
            {{"Content-Disposition", "attachment; filename=\"PackMon-session-" + std::to_string(Session) + ".csv\""}});
    }
    return SendJson(Connection, 200, ReadingsJson(Session, LoadReadingsFrom(*Db, Session, *FromSeq, *Count), *Count));
}

int TWebServer::ServeReport(TRequest& Request) {
    std::int64_t Session = 0;
    {
        const auto Db = OpenReader();
        Session = Db ? SessionOf(Request.Target, *Db) : 0;
        if (!Db || !SessionRowExists(*Db, Session))
            return SendJson(Request.Connection, 404, NoSessionJson(Request.Target));
    }
    // Report raises on failure, and ServeApi turns that into a 503.
    return SendReport(Request.Connection, Reports->Report(Session));
}

int TWebServer::ServeHistory(TRequest& Request) {
    MHD_Connection* Connection = Request.Connection;
    // A from or to that HistoryRangeOf rejects gives a 400.
    const std::optional<THistoryRange> Range = HistoryRangeOf(Value(Connection, MHD_GET_ARGUMENT_KIND, "from"),
                                                              Value(Connection, MHD_GET_ARGUMENT_KIND, "to"));
    if (!Range)
        return SendJson(Connection, 400, ErrorJson("from and to are dates: 2026-11-03, or 2026-11-03T18:20:00Z"));
    return SendJson(Connection, 200, PackHistoryJson(History->Between(*Range)));
}

int TWebServer::ServeLive(TRequest& Request) {
    MHD_Connection* Connection = Request.Connection;
    std::optional<TEventId> After;
    const auto Resume = Value(Connection, MHD_HEADER_KIND, "Last-Event-ID");
    // A browser's reconnect header takes precedence over ?after=. An empty value means no resume
    // point.
    const auto Given = Resume ? Resume : Value(Connection, MHD_GET_ARGUMENT_KIND, "after");
    if (Given && !Given->empty() && !(After = ParseEventId(*Given)))
        return SendJson(Connection, 400, ErrorJson("An event id is a session start and a seq: 1765450000123:41"));
    // fetch_add returns the count before this stream. With MaxClients 4 and four streams already
    // open, the old count 4 is not below 4, so the increment is undone and the request refused.
    if (Streams.fetch_add(1) >= Options.Settings.MaxClients) {
        Streams.fetch_sub(1);
        return SendJson(Connection, 503, ErrorJson("Too many live streams; [Web] MaxClients= allows more"),
                        {{"Retry-After", "10"}});
    }
    // The stream is given Stopping, the flag the destructor sets, so that it can end.
    auto Stream = std::make_unique<TWebStream>(Hub, Options.JournalFile, After, Stopping);
    // Done gives back the stream slot when the connection ends. SendStream runs it also when the
    // response cannot be made, so the count stays balanced.
    return SendStream(Connection, std::move(Stream), [this] { Streams.fetch_sub(1); });
}
