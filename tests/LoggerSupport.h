// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// packmon-log started as a program of its own, with a settings file and a
// journal in a folder of the test's own.

#include "SqliteUnit.h"

#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

class Logger : public testing::Test {
  protected:
    QTemporaryDir Dir;
    QString Ini = Dir.filePath("PackMon.Ini");
    std::string Journal = Dir.filePath("PackMonSessions.sqlite").toStdString();

    void Settings(const std::string& Text) { std::ofstream(Ini.toStdString()) << Text; }
    void Start(QProcess& Process, const QStringList& Arguments) {
        // The dashboard has tests of its own; here it would only contend for its port.
        Process.start(QString::fromUtf8(PACKMON_LOGGER), QStringList{"--settings", Ini, "--web", "off"} + Arguments);
        ASSERT_TRUE(Process.waitForStarted());
    }
    int Finish(QProcess& Process) {
        Process.waitForFinished(60000);
        return Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
    }
    std::string LastSession(const char* Column) {
        TSqliteDatabase Db(Journal, false, 2000);
        TSqliteStatement Query(
            Db, ("SELECT coalesce(" + std::string(Column) + ", '') FROM sessions ORDER BY id DESC LIMIT 1").c_str());
        return Query.Step() ? Query.Text(0) : std::string();
    }
};

inline std::size_t Occurrences(const std::string& Text, const std::string& Part) {
    std::size_t Count = 0;
    for (auto At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1))
        ++Count;
    return Count;
}
