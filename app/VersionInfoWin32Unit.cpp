// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "VersionInfoUnit.h"
#include "Win32TextUnit.h"

#include <cstdio>
#include <vector>
#include <windows.h>

bool ReadVersionInfoValue(const std::string& FileName, const std::string& ValueName, std::string& Value) {
    const std::wstring File = WideFromUtf8(FileName);
    DWORD Ignored = 0;
    // A size of 0 means the file has no version resource or could not be read.
    const DWORD Size = GetFileVersionInfoSizeW(File.c_str(), &Ignored);
    if (Size == 0)
        return false;
    std::vector<char> Block(Size);
    if (!GetFileVersionInfoW(File.c_str(), 0, Size, Block.data()))
        return false;
    // The first language and code page the resource has strings for.
    struct TTranslation {
        WORD Language;
        WORD CodePage;
    }* Translation = nullptr;
    UINT Length = 0;
    // The length check makes sure at least one whole language and code-page pair is present before
    // Translation is read.
    if (!VerQueryValueW(Block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&Translation), &Length) ||
        Length < sizeof(TTranslation))
        return false;
    wchar_t Path[128];
    // Each field is four lowercase hex digits, so Language 0x0409 and CodePage 0x04b0 give the key
    // 040904b0.
    std::swprintf(Path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", Translation->Language, Translation->CodePage,
                  WideFromUtf8(ValueName).c_str());
    wchar_t* Text = nullptr;
    if (!VerQueryValueW(Block.data(), Path, reinterpret_cast<void**>(&Text), &Length) || Length == 0)
        return false;
    // Length counts characters and may include the terminator, so wcsnlen stops at the first null
    // within it and keeps that null out of the copy.
    Value = Utf8FromWide({Text, wcsnlen(Text, Length)});
    return true;
}
