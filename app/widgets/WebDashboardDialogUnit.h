// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;

// File > Web Dashboard: whether the window serves the dashboard, where, and
// the link (with its token, as text and as a QR code for a phone) that
// lets a browser in.
class TWebDashboardDialog final : public QDialog {
  public:
    explicit TWebDashboardDialog(QWidget* Parent);

    // Called when the box is ticked or cleared.
    std::function<void(bool On)> Switched;
    // What to show: the state line, the link (empty while off) and what
    // keeps others from opening it (empty when nothing does).
    void Show(bool On, const QString& State, const QString& Link, const QString& Warning = {});

    QCheckBox& ServeBox() const { return *Serve; }
    const QLineEdit& LinkText() const { return *LinkLine; }
    bool HasCode() const { return !Code.isNull(); }
    QString WarningText() const;

  private:
    QCheckBox* Serve;
    QLabel* StateLine;
    QLineEdit* LinkLine;
    QLabel* CodeLabel;
    QLabel* WarningLine;
    QImage Code;
};

// The link as a QR code, Scale pixels a module, with the quiet zone; a
// null image when the text does not fit one.
QImage QrCodeImage(const QString& Text, int Scale = 4);
