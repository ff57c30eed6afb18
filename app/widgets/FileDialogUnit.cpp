// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileDialogUnit.h"

#include "PackHistoryUnit.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QStringList>

namespace {

// "Description|pattern" pairs in the form Qt's dialogs take.
QString QtNameFilter(const QString& Filter) {
    const QStringList Parts = Filter.split(QLatin1Char('|'));
    QStringList Filters;
    // Parts are read in pairs, and a trailing part without a partner is ignored.
    // "CSV|*.csv|All|*.*" becomes "CSV (*.csv);;All (*.*)".
    for (qsizetype I = 0; I + 1 < Parts.size(); I += 2) {
        const QString Pattern = QStringLiteral("(%1)").arg(Parts[I + 1]);
        // The pattern is not added twice when the description already ends with it in brackets.
        Filters << (Parts[I].endsWith(Pattern) ? Parts[I] : Parts[I] + QLatin1Char(' ') + Pattern);
    }
    return Filters.join(QStringLiteral(";;"));
}

} // namespace

void SetUpFileDialog(QFileDialog& Dialog, const char* Name, bool Save, const QString& Filter,
                     const QString& DefaultExtension) {
    Dialog.setObjectName(QString::fromLatin1(Name));
    Dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts any name, while opening accepts only a file that exists.
    Dialog.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    Dialog.setNameFilter(QtNameFilter(Filter));
    // The leading dot is dropped, because Qt wants the bare suffix: ".CSV" becomes "CSV".
    Dialog.setDefaultSuffix(DefaultExtension.mid(1));
    Dialog.setSizeGripEnabled(true);
}

std::optional<QString> ExecuteFileDialogModally(QFileDialog& Dialog) {
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // Only the first selected file is returned.
    return Dialog.selectedFiles().constFirst();
}

std::optional<std::int64_t> AskSessionStartModally(QWidget& Parent, const QString& FileName) {
    bool Given = false;
    const QString Text = QInputDialog::getText(
        &Parent, QStringLiteral("Import into Journal"),
        QStringLiteral("When did this file's session start? (UTC, for example 2026-11-03T18:20:00Z)"),
        QLineEdit::Normal, QFileInfo(FileName).lastModified().toUTC().toString(Qt::ISODate), &Given);
    if (!Given)
        return std::nullopt;
    if (const std::optional<std::int64_t> Start = HistoryDateMs(Text.trimmed().toStdString(), false))
        return Start;
    // A non-empty answer that HistoryDateMs cannot read raises, rather than coming back as
    // nothing. Only a cancel returns nullopt.
    throw EPackMonException("Not a start: " + Text.toStdString() + " (for example 2026-11-03T18:20:00Z)");
}
