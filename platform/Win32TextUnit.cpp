// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Win32TextUnit.h"

#include <windows.h>

namespace {

// An error category whose message() is Win32ErrorText, so a std::error_code built with it reads as
// the system's own text for the code.
class TWin32Category final : public std::error_category {
  public:
    const char* name() const noexcept override { return "win32"; }
    std::string message(int Code) const override { return Win32ErrorText(static_cast<unsigned long>(Code)); }
};

} // namespace

const std::error_category& Win32ErrorCategory() {
    // A function-local static is built once, on the first call, and every call returns the same
    // object, so error codes that compare their categories by address match.
    static const TWin32Category Category;
    return Category;
}

std::wstring WideFromUtf8(std::string_view Text) {
    if (Text.empty())
        return {};
    const int Size = static_cast<int>(Text.size());
    // A call with a null output buffer returns only the count of UTF-16 units needed. The explicit
    // Size means no terminator is converted, so the result has no trailing nul.
    const int Length = MultiByteToWideChar(CP_UTF8, 0, Text.data(), Size, nullptr, 0);
    std::wstring Wide(static_cast<std::size_t>(Length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Text.data(), Size, Wide.data(), Length);
    return Wide;
}

std::string Utf8FromWide(std::wstring_view Text) {
    if (Text.empty())
        return {};
    const int Size = static_cast<int>(Text.size());
    // Same two-pass sizing as WideFromUtf8: the first call counts UTF-8 bytes and the second fills
    // the string.
    const int Length = WideCharToMultiByte(CP_UTF8, 0, Text.data(), Size, nullptr, 0, nullptr, nullptr);
    std::string Narrow(static_cast<std::size_t>(Length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Text.data(), Size, Narrow.data(), Length, nullptr, nullptr);
    return Narrow;
}

std::string Win32ErrorText(unsigned long Error) {
    wchar_t* Buffer = nullptr;
    const DWORD Length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, Error,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&Buffer), 0, nullptr);
    // A Length of 0 means no message was found, so the text falls back to the bare number, e.g.
    // "system error 5".
    std::string Text = Length == 0 ? "system error " + std::to_string(Error) : Utf8FromWide({Buffer, Length});
    LocalFree(Buffer);
    // Trims trailing full stops and control or space bytes, e.g. "Access is denied.\r\n" becomes
    // "Access is denied". UTF-8 bytes above 0x7F survive because of the unsigned cast.
    while (!Text.empty() && (Text.back() == '.' || static_cast<unsigned char>(Text.back()) <= ' '))
        Text.pop_back();
    return Text;
}
