// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebResponseUnit.h"

#include "JsonTextUnit.h"
#include "WebAssetsUnit.h"
#include "WebStreamUnit.h"

#include <algorithm>
#include <cstring>
#include <microhttpd.h>

namespace {

// Pages, scripts, styles and images may load only from this server's own origin.
constexpr const char* PagePolicy = "default-src 'self'";
// Nothing runs in a report; its chart is a data: image.
constexpr const char* ReportPolicy = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

// What holds readings is never kept; the page's own files are kept by the
// browser, which asks each time whether they changed.
constexpr const char* NeverKept = "no-store";
// The browser may keep the file but must ask again each time; the ETag lets it get a 304 instead
// of the bytes.
constexpr const char* KeptAndAsked = "private, no-cache";

// These headers are added to every answer that goes through Queue.
void AddCommonHeaders(MHD_Response* Response, const char* Policy, const char* Cache) {
    MHD_add_response_header(Response, "Content-Security-Policy", Policy);
    MHD_add_response_header(Response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(Response, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(Response, "X-Frame-Options", "DENY");
    MHD_add_response_header(Response, "Cache-Control", Cache);
}

// Queue drops this code's reference to the response right after queuing, so callers must not touch
// Response afterwards. A null Response, meaning creation failed, gives MHD_NO. Answers use the
// page policy and no-store unless the caller says otherwise.
int Queue(MHD_Connection* Connection, unsigned Status, MHD_Response* Response, const char* Type, const THeaders& Extra,
          const char* Policy = PagePolicy, const char* Cache = NeverKept) {
    if (Response == nullptr)
        return MHD_NO;
    AddCommonHeaders(Response, Policy, Cache);
    MHD_add_response_header(Response, "Content-Type", Type);
    for (const auto& [Name, Text] : Extra)
        MHD_add_response_header(Response, Name.c_str(), Text.c_str());
    const MHD_Result Result = MHD_queue_response(Connection, Status, Response);
    MHD_destroy_response(Response);
    return Result;
}

// The state of one event stream. Pending is the text being sent and Sent is how much of it has
// gone. The first text sent is the SSE retry field, which asks the browser to reconnect 2000 ms
// after a drop.
struct TStreamState {
    std::unique_ptr<TWebStream> Stream;
    std::function<void()> Done;
    std::string Pending = "retry: 2000\n\n";
    std::size_t Sent = 0;
};

// The library calls this with Room bytes of buffer to fill. Once Pending is fully sent, the next
// piece comes from Stream->Next, and false ends the stream. For example, a 20000-byte piece with
// Room 16384 goes out as 16384 bytes, then 3616, and only then is the next piece fetched.
ssize_t ReadStream(void* State, std::uint64_t, char* Buffer, std::size_t Room) {
    auto& Live = *static_cast<TStreamState*>(State);
    if (Live.Sent == Live.Pending.size()) {
        Live.Pending.clear();
        Live.Sent = 0;
        if (!Live.Stream->Next(Live.Pending))
            return MHD_CONTENT_READER_END_OF_STREAM;
    }
    const std::size_t Count = std::min(Room, Live.Pending.size() - Live.Sent);
    std::memcpy(Buffer, Live.Pending.data() + Live.Sent, Count);
    Live.Sent += Count;
    return static_cast<ssize_t>(Count);
}

// The library calls this once the response is finished with. It runs Done and then frees the state
// that SendStream allocated.
void EndStream(void* State) {
    auto* Live = static_cast<TStreamState*>(State);
    if (Live->Done)
        Live->Done();
    delete Live;
}

} // namespace

int SendBody(MHD_Connection* Connection, unsigned Status, std::string_view Body, const char* Type,
             const THeaders& Extra) {
    // MUST_COPY makes the library take its own copy, so Body may end as soon as this returns.
    MHD_Response* Response =
        MHD_create_response_from_buffer(Body.size(), const_cast<char*>(Body.data()), MHD_RESPMEM_MUST_COPY);
    return Queue(Connection, Status, Response, Type, Extra);
}

int SendText(MHD_Connection* Connection, unsigned Status, std::string_view Text, const THeaders& Extra) {
    return SendBody(Connection, Status, Text, "text/plain; charset=utf-8", Extra);
}

int SendJson(MHD_Connection* Connection, unsigned Status, std::string_view Json, const THeaders& Extra) {
    return SendBody(Connection, Status, Json, "application/json", Extra);
}

int SendAsset(MHD_Connection* Connection, unsigned Status, std::string_view Name) {
    const TWebAsset* Asset = WebAsset(Name);
    if (Asset == nullptr)
        return SendText(Connection, 404, "No such page\n");
    const std::string_view Bytes = Asset->Bytes;
    // A browser that has this build's file already is told so: it keeps
    // what it compiled of the scripts, which is much of a page load.
    const char* Seen = MHD_lookup_connection_value(Connection, MHD_HEADER_KIND, "If-None-Match");
    // Only a 200 answer whose If-None-Match exactly equals the build's tag counts as unchanged; it
    // then goes out as a 304 with an empty body.
    const bool Unchanged = Status == 200 && Seen != nullptr && Asset->Tag == Seen;
    // PERSISTENT: the asset bytes are built into the program and outlive the response, so nothing
    // is copied.
    MHD_Response* Response = MHD_create_response_from_buffer(Unchanged ? 0 : Bytes.size(),
                                                             const_cast<char*>(Bytes.data()), MHD_RESPMEM_PERSISTENT);
    // A non-200 answer, such as the 401 login page, goes out without a tag and under the no-store
    // default.
    if (Status != 200)
        return Queue(Connection, Status, Response, WebAssetType(Name), {});
    return Queue(Connection, Unchanged ? 304 : Status, Response, WebAssetType(Name),
                 {{"ETag", std::string(Asset->Tag)}}, PagePolicy, KeptAndAsked);
}

int SendReport(MHD_Connection* Connection, const std::string& Html) {
    MHD_Response* Response =
        MHD_create_response_from_buffer(Html.size(), const_cast<char*>(Html.data()), MHD_RESPMEM_MUST_COPY);
    return Queue(Connection, 200, Response, "text/html; charset=utf-8", {}, ReportPolicy);
}

int SendStream(MHD_Connection* Connection, std::unique_ptr<TWebStream> Stream, std::function<void()> Done) {
    auto* State = new TStreamState{std::move(Stream), std::move(Done)};
    // The size is unknown and the library asks for at most 16384 bytes at a time. The response
    // owns State until EndStream runs.
    MHD_Response* Response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16384, &ReadStream, State, &EndStream);
    if (Response == nullptr) {
        // When creation fails, EndStream does the cleanup itself, so Done still runs and whatever
        // it releases is released.
        EndStream(State);
        return MHD_NO;
    }
    // This header asks a proxy in front of the server not to hold the events back.
    return Queue(Connection, 200, Response, "text/event-stream; charset=utf-8", {{"X-Accel-Buffering", "no"}});
}

std::string ErrorJson(const std::string& Text) { return "{\"error\":" + JsonString(Text) + "}"; }

// Every byte except letters, digits and -_.~ becomes %XX in uppercase hex. For example, "a b"
// becomes "a%20b", and a byte 0xC3 becomes "%C3".
std::string UrlEscaped(std::string_view Text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string Escaped;
    for (const char C : Text) {
        const auto Byte = static_cast<unsigned char>(C);
        if (std::isalnum(Byte) || C == '-' || C == '_' || C == '.' || C == '~')
            Escaped += C;
        else
            Escaped += {'%', Hex[Byte >> 4], Hex[Byte & 15]};
    }
    return Escaped;
}
