// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebAssetsUnit.h"

// Linear search over the built-in list. It returns the first asset whose name matches exactly.
const TWebAsset* WebAsset(std::string_view Name) {
    for (const TWebAsset& Asset : WebAssets())
        if (Asset.Name == Name)
            return &Asset;
    return nullptr;
}

// Only the ending is looked at. Any name that is not .js, .css or .svg, including one with no
// ending, is served as HTML.
const char* WebAssetType(std::string_view Name) {
    if (Name.ends_with(".js"))
        return "text/javascript; charset=utf-8";
    if (Name.ends_with(".css"))
        return "text/css; charset=utf-8";
    if (Name.ends_with(".svg"))
        return "image/svg+xml";
    return "text/html; charset=utf-8";
}
