// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct MHD_Connection;
class TWebStream;

// Answers, each with the headers every answer carries: a content policy
// that lets the page load only from here, no sniffing, no referrer, no
// framing, and no caching of what holds readings. No CORS header is ever
// sent, so other sites' pages cannot read the answers.
using THeaders = std::vector<std::pair<std::string, std::string>>;

int SendBody(MHD_Connection* Connection, unsigned Status, std::string_view Body, const char* Type,
             const THeaders& Extra = {});
int SendText(MHD_Connection* Connection, unsigned Status, std::string_view Text, const THeaders& Extra = {});
int SendJson(MHD_Connection* Connection, unsigned Status, std::string_view Json, const THeaders& Extra = {});
// One of the page's files, as built into the program; with 200, tagged for
// the browser to keep, and 304 when it has this build's file already.
int SendAsset(MHD_Connection* Connection, unsigned Status, std::string_view Name);
// A report: its chart is an image inside it and its styles are its own.
int SendReport(MHD_Connection* Connection, const std::string& Html);
// Server-sent events until the stream ends; Done when the connection goes.
int SendStream(MHD_Connection* Connection, std::unique_ptr<TWebStream> Stream, std::function<void()> Done);

// {"error":"…"}
std::string ErrorJson(const std::string& Text);
// Percent-escaped for a query, all but unreserved characters.
std::string UrlEscaped(std::string_view Text);
