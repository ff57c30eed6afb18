// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>
#include <vector>

// The page's files, built into the program: nothing is read from the disk
// or fetched from elsewhere when a browser asks for them.
struct TWebAsset {
    std::string_view Name; // "index.html", "app.js", "uplot.js", …
    std::string_view Bytes;
    std::string_view Tag; // an ETag, quotes and all: the same for the same bytes
};
const std::vector<TWebAsset>& WebAssets();
// Null when there is no such asset.
const TWebAsset* WebAsset(std::string_view Name);
// "text/javascript; charset=utf-8" and the like, by the name's ending.
const char* WebAssetType(std::string_view Name);
