// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemProcessUnit.h"
#include "Win32TextUnit.h"

#include <windows.h>

std::int64_t OwnProcessId() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

bool ProcessRunning(std::int64_t Pid) {
    if (Pid <= 0 || Pid > 0xFFFFFFFFLL)
        return false;
    HANDLE Process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(Pid));
    if (Process == nullptr)
        // Another user's process cannot be opened, but it is there.
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD Code = 0;
    const bool Running = GetExitCodeProcess(Process, &Code) && Code == STILL_ACTIVE;
    CloseHandle(Process);
    return Running;
}

bool OutputIsTerminal() {
    const HANDLE Output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD Mode = 0;
    return Output != nullptr && Output != INVALID_HANDLE_VALUE && GetConsoleMode(Output, &Mode) &&
           SetConsoleMode(Output, Mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

// SetThreadDescription arrived with Windows 10 1607; looked up, so the
// program still starts where it is missing.
void NameThisThread(const char* Name) {
    using TSetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto SetDescription = reinterpret_cast<TSetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (SetDescription != nullptr)
        SetDescription(GetCurrentThread(), WideFromUtf8(Name).c_str());
}

// Windows wakes a sleeping thread on its timer tick; there is no slack to
// take away per thread.
void SharpenThreadTimers() {}
