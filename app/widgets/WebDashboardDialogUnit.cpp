// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebDashboardDialogUnit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QVBoxLayout>
#include <memory>
#include <qrencode.h>

// Encodes the UTF-8 bytes of Text in byte mode at medium error correction. Each dark module is
// drawn as a Scale by Scale black square on white. The unique_ptr hands the code to QRcode_free on
// every return.
QImage QrCodeImage(const QString& Text, int Scale) {
    const QByteArray Bytes = Text.toUtf8();
    const std::unique_ptr<QRcode, void (*)(QRcode*)> Code(QRcode_encodeString8bit(Bytes.constData(), 0, QR_ECLEVEL_M),
                                                          &QRcode_free);
    // When the library returns no code, the result is a null image.
    if (!Code)
        return {};
    constexpr int Quiet = 4;
    // The quiet zone is four modules on each side. A 25-module code at Scale 4 gives (25 + 8) * 4
    // = 132 pixels a side.
    const int Side = (Code->width + 2 * Quiet) * Scale;
    QImage Image(Side, Side, QImage::Format_Grayscale8);
    Image.fill(255);
    for (int Y = 0; Y < Code->width; ++Y)
        for (int X = 0; X < Code->width; ++X)
            if ((Code->data[Y * Code->width + X] & 1) != 0)
                for (int Dy = 0; Dy < Scale; ++Dy)
                    for (int Dx = 0; Dx < Scale; ++Dx)
                        Image.setPixel((X + Quiet) * Scale + Dx, (Y + Quiet) * Scale + Dy, qRgb(0, 0, 0));
    return Image;
}

TWebDashboardDialog::TWebDashboardDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("WebDashboardDialog"));
    setWindowTitle(QStringLiteral("Web Dashboard"));
    auto* Layout = new QVBoxLayout(this);
    // The dialog grows to what it shows: a code switched on while it is
    // open must not be clipped, or no phone reads it.
    Layout->setSizeConstraint(QLayout::SetMinimumSize);
    Serve = new QCheckBox(QStringLiteral("Serve the web dashboard"), this);
    StateLine = new QLabel(this);
    StateLine->setWordWrap(true);
    LinkLine = new QLineEdit(this);
    LinkLine->setReadOnly(true);
    LinkLine->setMinimumWidth(420);
    CodeLabel = new QLabel(this);
    CodeLabel->setAlignment(Qt::AlignCenter);
    WarningLine = new QLabel(this);
    WarningLine->setWordWrap(true);
    WarningLine->setStyleSheet(QStringLiteral("color: #a04000"));
    auto* Note = new QLabel(QStringLiteral("Anyone with this link can watch the bench: give it only to those "
                                           "allowed in. [Web] in the settings file sets the address, HTTPS "
                                           "and the token file."),
                            this);
    Note->setWordWrap(true);
    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    for (QWidget* Part :
         std::initializer_list<QWidget*>{Serve, StateLine, LinkLine, WarningLine, CodeLabel, Note, Buttons})
        Layout->addWidget(Part);
    // Switched runs only when a handler is set. Changes that Show makes do not reach it, because
    // Show blocks the box's signals.
    connect(Serve, &QCheckBox::toggled, this, [this](bool On) {
        if (Switched)
            Switched(On);
    });
}

QString TWebDashboardDialog::WarningText() const { return WarningLine->text(); }

void TWebDashboardDialog::Show(bool On, const QString& State, const QString& Link, const QString& Warning) {
    // The blocker holds until Show returns, so setting the box here does not call Switched and
    // echo the state back to the window.
    const QSignalBlocker Quiet(Serve);
    Serve->setChecked(On);
    StateLine->setText(State);
    LinkLine->setText(Link);
    LinkLine->setVisible(!Link.isEmpty());
    // With no link there is no code. A link the encoder cannot take leaves Code null, which hides
    // the label and makes HasCode false.
    Code = Link.isEmpty() ? QImage() : QrCodeImage(Link);
    CodeLabel->setPixmap(Code.isNull() ? QPixmap() : QPixmap::fromImage(Code));
    // The label is kept at least as large as the code, so the minimum-size layout cannot shrink
    // the code away.
    CodeLabel->setMinimumSize(Code.size());
    CodeLabel->setVisible(!Code.isNull());
    WarningLine->setText(Warning);
    WarningLine->setVisible(!Warning.isEmpty());
    // The layout recomputes its sizes before adjustSize uses them. A hidden dialog is not resized
    // here.
    layout()->activate();
    if (isVisible())
        adjustSize();
}
