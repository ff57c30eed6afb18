// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Arbitrary request paths, query values, event ids and headers through the
// dashboard's router and parsers: no crash, nothing outside the routes is
// ever routed, and what they accept reads back as it was written.

#include "WebRequestUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool Holds) {
    if (!Holds)
        std::abort();
}

void RouteOnly(std::string_view Path) {
    const TWebTarget Target = RouteFor(Path);
    if (Target.Route == TWebRoute::NotFound)
        return;
    // Nothing routed holds a way out of the routes.
    Check(Path.front() == '/' && Path.find("..") == std::string_view::npos && Path.find('%') == std::string_view::npos);
    Check(Path.find('\0') == std::string_view::npos);
    if (Target.Route == TWebRoute::Readings || Target.Route == TWebRoute::Report) {
        Check(Target.Session > 0);
        const std::string Expected = "/api/sessions/" + std::to_string(Target.Session) + "/" +
                                     (Target.Route == TWebRoute::Report ? "report" : "readings") +
                                     (Target.Csv ? ".csv" : "");
        Check(Path == Expected);
    }
}

void EventIdRoundTrip(std::string_view Text) {
    const auto Id = ParseEventId(Text);
    if (!Id)
        return;
    Check(Id->SessionStartMs >= 0 && Id->Seq >= -1);
    if (Id->Seq >= 0) {
        const auto Again = ParseEventId(EventIdText(*Id));
        Check(Again && Again->SessionStartMs == Id->SessionStartMs && Again->Seq == Id->Seq);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
    RouteOnly(Input);
    EventIdRoundTrip(Input);
    if (const auto Count = ParseCount(Input, 1, 100000))
        Check(*Count >= 1 && *Count <= 100000 && Input.find_first_not_of("0123456789") == std::string_view::npos);
    const std::string_view Cookie = CookieValue(Input, "packmon_token");
    Check(Cookie.empty() || (Cookie.data() >= Input.data() && Cookie.data() + Cookie.size() <= Input.data() + Size));
    const std::string_view Token = BearerToken(Input);
    Check(Token.size() <= Input.size());
    WantsCsv(Input);
    return 0;
}
