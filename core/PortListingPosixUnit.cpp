// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortDiscoveryUnit.h"
#include "PortListingUnit.h"
#include "SystemProcessUnit.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Reads one line and drops trailing bytes up to and including space, such as the newline that
// sysfs values end with. A missing or unreadable file gives an empty string.
std::string FirstLine(const fs::path& File) {
    std::ifstream In(File);
    std::string Line;
    std::getline(In, Line);
    while (!Line.empty() && static_cast<unsigned char>(Line.back()) <= ' ')
        Line.pop_back();
    return Line;
}

// The USB device above the tty in sysfs: product, maker, serial number.
std::string UsbDescription(const TPortSystemView& View, const std::string& Name) {
    std::error_code Failed;
    // Walks up from the tty's device link toward the canonical sysfs root, stopping there or at
    // the filesystem root. The first ancestor that has an idVendor file is taken as the USB
    // device.
    fs::path At = fs::canonical(fs::path(View.Sys) / "class/tty" / Name / "device", Failed);
    const fs::path Top = fs::canonical(View.Sys, Failed);
    for (; !Failed && !At.empty() && At != Top && At != At.root_path(); At = At.parent_path()) {
        if (!fs::exists(At / "idVendor"))
            continue;
        // Product P, maker M and serial S give "P (M), serial number S". Any missing part is
        // dropped together with its separator, and with none of the three the text is empty.
        std::string Text = FirstLine(At / "product");
        if (const std::string Maker = FirstLine(At / "manufacturer"); !Maker.empty())
            Text += (Text.empty() ? "" : " ") + ("(" + Maker + ")");
        if (const std::string Serial = FirstLine(At / "serial"); !Serial.empty())
            Text += (Text.empty() ? "" : ", ") + ("serial number " + Serial);
        return Text;
    }
    return {};
}

// A legacy ttyS name the kernel keeps whether or not a UART answers there.
bool NoUartBehind(const TPortSystemView& View, const std::string& Name) {
    // Only ttyS names are tested. A sysfs type of "0" counts as no UART; a missing type file reads
    // as empty and keeps the port listed.
    return Name.rfind("ttyS", 0) == 0 && FirstLine(fs::path(View.Sys) / "class/tty" / Name / "type") == "0";
}

// The pseudo-terminals whose master a process holds ("tty-index" of its
// /dev/ptmx descriptors): it is their far end, not a program in the way.
std::set<std::string> FarEndsHeld(const fs::path& Process) {
    // Each descriptor that links to /dev/ptmx has its fdinfo scanned, so a tty-index of 3 becomes
    // /dev/pts/3. A folder that cannot be read yields an empty set through the error code instead
    // of an exception.
    std::set<std::string> Slaves;
    std::error_code Hidden;
    for (const auto& Fd : fs::directory_iterator(Process / "fd", Hidden)) {
        std::error_code Gone;
        if (fs::read_symlink(Fd.path(), Gone) != "/dev/ptmx" || Gone)
            continue;
        std::ifstream Info(Process / "fdinfo" / Fd.path().filename());
        for (std::string Line; std::getline(Info, Line);)
            if (Line.rfind("tty-index:", 0) == 0)
                Slaves.insert("/dev/pts/" + std::to_string(std::stol(Line.substr(10))));
    }
    return Slaves;
}

// Device node -> "in use by minicom (process 1234)", from the open files of
// every process this user may look at.
std::map<std::string, std::string> HeldDevices(const TPortSystemView& View) {
    // Scans every numeric /proc entry except this process and records each /dev target of its
    // descriptors. The first process found for a device keeps the entry. Processes this user may
    // not read are skipped through error codes.
    std::map<std::string, std::string> Held;
    const std::string Own = std::to_string(OwnProcessId());
    std::error_code Failed;
    for (const auto& Process : fs::directory_iterator(View.Proc, Failed)) {
        const std::string Pid = Process.path().filename().string();
        if (Pid == Own || Pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Read at most once per process, and only when that process has a /dev/pts descriptor, so
        // processes without one cost no fdinfo reads.
        std::optional<std::set<std::string>> FarEnds;
        std::error_code Hidden;
        for (const auto& Fd : fs::directory_iterator(Process.path() / "fd", Hidden)) {
            std::error_code Gone;
            const std::string Target = fs::read_symlink(Fd.path(), Gone).string();
            if (Gone || Target.rfind("/dev/", 0) != 0 || Held.count(Target) != 0)
                continue;
            if (Target.rfind("/dev/pts/", 0) == 0) {
                if (!FarEnds)
                    FarEnds = FarEndsHeld(Process.path());
                // The process holding the master side is the far end of that terminal, so the
                // terminal is not reported as in use by it.
                if (FarEnds->count(Target) != 0)
                    continue;
            }
            Held[Target] = "in use by " + FirstLine(Process.path() / "comm") + " (process " + Pid + ")";
        }
    }
    return Held;
}

// A UUCP lock file (LCK..ttyUSB0) whose process still runs.
std::string LockHolder(const TPortSystemView& View, const std::string& Name) {
    // The file's first token is read as a process id. A missing file, a non-number or an id of 0
    // or less gives empty text, and so does an id whose process no longer runs.
    std::ifstream In(fs::path(View.Locks) / ("LCK.." + Name));
    long Pid = 0;
    if (!(In >> Pid) || Pid <= 0)
        return {};
    if (!ProcessRunning(Pid))
        return {};
    return "locked by process " + std::to_string(Pid);
}

std::string PermissionProblem(const std::string& Device) {
    // access checks read and write permission. When it fails, the node's group is named, e.g. "no
    // permission to use it (it belongs to the group dialout)". A node that does not exist fails
    // the same way.
    if (::access(Device.c_str(), R_OK | W_OK) == 0)
        return {};
    std::string Text = "no permission to use it";
    struct stat Node {};
    if (::stat(Device.c_str(), &Node) == 0)
        if (const group* Group = ::getgrgid(Node.st_gid))
            Text += std::string(" (it belongs to the group ") + Group->gr_name + ")";
    return Text;
}

// Sorted so the description lists the links in a steady order. A missing by-id folder gives none.
std::vector<std::string> StableNames(const TPortSystemView& View, const std::string& Device) {
    std::vector<std::string> Names;
    std::error_code Failed;
    for (const auto& Link : fs::directory_iterator(View.ById, Failed))
        if (DeviceBehind(Link.path().string()) == Device)
            Names.push_back(Link.path().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

} // namespace

// canonical follows every symbolic link and fails when the target does not exist, so the stable
// link of an unplugged adapter gives empty text.
std::string DeviceBehind(const std::string& Path) {
    std::error_code Failed;
    const fs::path Device = fs::canonical(Path, Failed);
    return Failed ? std::string() : Device.string();
}

std::vector<TPortListing> ListPorts(const TPortTable& Table, const std::string& ConnectedDevice,
                                    const TPortSystemView& View) {
    // HeldDevices walks every process, so it runs at most once per listing, and only when some
    // port that is not connected needs it.
    std::optional<std::map<std::string, std::string>> Held;
    return ListTablePorts(Table, DeviceBehind, [&](TPortListing& Port) {
        const std::string Name = fs::path(Port.Device).filename().string();
        // Returning false drops the port from the listing entirely.
        if (NoUartBehind(View, Name))
            return false;
        Port.Description = UsbDescription(View, Name);
        // Stable names other than the table's own path are appended one per line, so a port pinned
        // by a stable link shows the others but not itself.
        for (const std::string& Stable : StableNames(View, Port.Device))
            if (Stable != Port.Path)
                Port.Description += (Port.Description.empty() ? "" : "\n") + Stable;
        // Compared by resolved device, so the port matches whether it was opened through a stable
        // link or through its node.
        Port.Connected = !ConnectedDevice.empty() && Port.Device == DeviceBehind(ConnectedDevice);
        if (!Port.Connected) {
            if (!Held)
                Held = HeldDevices(View);
            const auto Holder = Held->find(Port.Device);
            // Reasons are tried in order: permission, then another process holding the device,
            // then a running lock holder. Only the first reason found is shown.
            Port.Unavailable = PermissionProblem(Port.Device);
            if (Port.Unavailable.empty() && Holder != Held->end())
                Port.Unavailable = Holder->second;
            if (Port.Unavailable.empty())
                Port.Unavailable = LockHolder(View, Name);
        }
        return true;
    });
}
