// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortDiscoveryUnit.h"
#include "PortListingUnit.h"
#include "Win32TextUnit.h"

#include <algorithm>
#include <map>
// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on

namespace {

std::wstring RegistryText(HKEY Key, const wchar_t* Name) {
    wchar_t Data[256];
    DWORD Size = sizeof Data - sizeof(wchar_t);
    DWORD Type = 0;
    if (RegQueryValueExW(Key, Name, nullptr, &Type, reinterpret_cast<BYTE*>(Data), &Size) != ERROR_SUCCESS ||
        Type != REG_SZ)
        return {};
    Data[Size / sizeof(wchar_t)] = L'\0';
    return Data;
}

// "COM5" -> "USB-SERIAL CH340 (COM5)", the name Device Manager shows, from
// the devices of the Ports class that are present.
std::map<std::string, std::string> FriendlyNames() {
    std::map<std::string, std::string> Names;
    GUID Ports{};
    DWORD Count = 0;
    if (!SetupDiClassGuidsFromNameW(L"Ports", &Ports, 1, &Count) || Count == 0)
        return Names;
    HDEVINFO Devices = SetupDiGetClassDevsW(&Ports, nullptr, nullptr, DIGCF_PRESENT);
    if (Devices == INVALID_HANDLE_VALUE)
        return Names;
    SP_DEVINFO_DATA Device{};
    Device.cbSize = sizeof Device;
    for (DWORD Index = 0; SetupDiEnumDeviceInfo(Devices, Index, &Device); ++Index) {
        HKEY Key = SetupDiOpenDevRegKey(Devices, &Device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (Key == INVALID_HANDLE_VALUE)
            continue;
        const std::wstring Port = RegistryText(Key, L"PortName");
        RegCloseKey(Key);
        wchar_t Friendly[256] = {};
        if (!Port.empty() && SetupDiGetDeviceRegistryPropertyW(Devices, &Device, SPDRP_FRIENDLYNAME, nullptr,
                                                               reinterpret_cast<BYTE*>(Friendly),
                                                               sizeof Friendly - sizeof(wchar_t), nullptr))
            Names[Utf8FromWide(Port)] = Utf8FromWide(Friendly);
    }
    SetupDiDestroyDeviceInfoList(Devices);
    return Names;
}

} // namespace

// From the system's list alone: the menu opens no port, not even to ask.
std::string DeviceBehind(const std::string& Path) {
    const std::vector<std::string> Listed = SerialDevicesPresent();
    return std::find(Listed.begin(), Listed.end(), Path) != Listed.end() ? Path : std::string();
}

// Whether another program holds a port only an open would tell, and an
// open is what the menu must not do; the failure to open says it instead.
std::vector<TPortListing> ListPorts(const TPortTable& Table, const std::string& ConnectedDevice,
                                    const TPortSystemView&) {
    const std::map<std::string, std::string> Names = FriendlyNames();
    const std::vector<std::string> Listed = SerialDevicesPresent();
    const auto Behind = [&Listed](const std::string& Path) {
        return std::find(Listed.begin(), Listed.end(), Path) != Listed.end() ? Path : std::string();
    };
    return ListTablePorts(Table, Behind, [&](TPortListing& Port) {
        if (const auto Named = Names.find("COM" + std::to_string(Port.PortNumber)); Named != Names.end())
            Port.Description = Named->second;
        Port.Connected = !ConnectedDevice.empty() && Port.Device == ConnectedDevice;
        return true;
    });
}
