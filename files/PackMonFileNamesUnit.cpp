// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackMonFileNamesUnit.h"

#include "UserFoldersUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

// Windows' backslash is a separator there and an ordinary character on Linux;
// the conversion keeps every other character where it was.
qsizetype NameStart(const QString& FileName) {
    // Returns the index just past the last separator, or 0 when there is none. For example,
    // "C:/a/b.exe" gives 5.
    return QDir::fromNativeSeparators(FileName).lastIndexOf(QLatin1Char('/')) + 1;
}

// Only the file name of ExePath is used. For example, "/opt/pm/PackMon" with ".Ini" becomes
// Folder/PackMon.Ini.
QString InFolder(const QString& Folder, const QString& ExePath, const QString& Extension) {
    const QString Name = ChangeFileExt(ExePath.mid(NameStart(ExePath)), Extension);
    return QDir(Folder).filePath(Name);
}

} // namespace

QString ChangeFileExt(const QString& FileName, const QString& Extension) {
    const qsizetype Start = NameStart(FileName);
    const qsizetype Dot = FileName.lastIndexOf(QLatin1Char('.'));
    // A dot counts only if it lies within the file name. For example, "/a.b/PackMon" has Start 5
    // and Dot 2, so it becomes "/a.b/PackMon.Ini".
    const QString Stem = Dot >= Start ? FileName.left(Dot) : FileName;
    return Stem + Extension;
}

QString SaveFileName(const QString& Chosen, const QString& Extension) {
    // The Extension test ignores letter case, so "run.packmoncomms" is kept as it is.
    if (QFileInfo::exists(Chosen) || Chosen.endsWith(Extension, Qt::CaseInsensitive))
        return Chosen;
    return ChangeFileExt(Chosen, Extension);
}

TPackMonFileLocations LocateFiles(const QString& ExePath, bool ExeFolderWritable, const QString& ConfigFolder,
                                  const QString& DataFolder) {
    if (ExeFolderWritable)
        return {ChangeFileExt(ExePath, IniFileExtension), ChangeFileExt(ExePath, CommsFileExtension),
                ChangeFileExt(ExePath, GraphsFileExtension), ChangeFileExt(ExePath, ErrorsFileExtension)};
    // Settings go in the config folder; the three exit files go in the data folder, all named
    // after the executable.
    return {InFolder(ConfigFolder, ExePath, IniFileExtension), InFolder(DataFolder, ExePath, CommsFileExtension),
            InFolder(DataFolder, ExePath, GraphsFileExtension), InFolder(DataFolder, ExePath, ErrorsFileExtension)};
}

namespace {

// Made and removed again: on Windows a folder's permissions are not in its
// attributes, and only trying tells.
bool CanWriteIn(const QString& Folder) {
    QTemporaryFile Probe(QDir(Folder).filePath(QStringLiteral("PackMon-probe-XXXXXX")));
    // The open fails when the folder is missing or not writable. The probe file is removed when
    // Probe goes out of scope.
    return Probe.open();
}

TPackMonFileLocations LocateFilesFor(const QString& ExePath) {
    const QDir Folder = QFileInfo(ExePath).absoluteDir();
    // An uninstaller beside the executable sends everything to the user's folders, even when the
    // folder accepts writes.
    const bool Installed = QFileInfo::exists(Folder.filePath(QStringLiteral("Uninstall.exe")));
    if (!Installed && CanWriteIn(Folder.path()))
        return LocateFiles(ExePath, true, {}, {});
    const QString Config = UserSettingsFolder();
    const QString Data = UserDataFolder();
    // Both folders are created before their paths are returned; the result of mkpath is not
    // checked.
    QDir().mkpath(Config);
    QDir().mkpath(Data);
    return LocateFiles(ExePath, false, Config, Data);
}

} // namespace

TPackMonFileLocations LocateFilesForThisProgram() { return LocateFilesFor(QCoreApplication::applicationFilePath()); }

TPackMonFileLocations LocateWindowFiles() {
    const QDir Folder = QFileInfo(QCoreApplication::applicationFilePath()).absoluteDir();
    QString Window = Folder.filePath(QStringLiteral("PackMon"));
    // The window "PackMon" beside the tool is preferred. The built copy in ../app is used only
    // when that one is absent and the built one exists.
    if (const QString Built = QDir::cleanPath(Folder.filePath(QStringLiteral("../app/PackMon")));
        !QFileInfo::exists(Window) && QFileInfo::exists(Built))
        Window = Built;
    return LocateFilesFor(Window);
}

QString KeptWithSettings(const QString& IniFileName, const QString& Name) {
    const QDir Beside = QFileInfo(IniFileName).absoluteDir();
    const QString There = Beside.filePath(Name);
    // The two folders are compared after cleanPath, so trailing separators or "." parts do not
    // matter. Otherwise the file goes in the user data folder, which is created if needed.
    if (QFileInfo::exists(There) || QDir::cleanPath(Beside.path()) != QDir::cleanPath(UserSettingsFolder()))
        return There;
    QDir().mkpath(UserDataFolder());
    return QDir(UserDataFolder()).filePath(Name);
}
