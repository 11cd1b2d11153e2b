#pragma once

#include <QList>
#include <QPrinter>
#include <QProcess>
#include <QString>
#include <QUrl>

#include "forms/preview/printseam.h"
#include "reports/browser.h"

// What tests put in place of the print dialog, the printer and the browser.

// The text of a PDF file as pdftotext reads it.
inline QString pdfText(const QString &path) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>").arg(process.errorString());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The texts of the QR codes on a PDF file's first page, as a reader finds them in the page
// drawn at 200 dpi (a printer's low resolution); empty when there is none.
inline QStringList pdfQrCodes(const QString &path) {
    const QString image = path + QStringLiteral(".qr");
    QProcess draw;
    draw.start(QStringLiteral("pdftoppm"),
               {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-png"),
                QStringLiteral("-singlefile"), path, image});
    if (!draw.waitForFinished(60000) || draw.exitCode() != 0)
        return {QStringLiteral("<pdftoppm failed: %1>").arg(draw.errorString())};
    QProcess read;
    read.start(QStringLiteral("zbarimg"),
               {QStringLiteral("-q"), QStringLiteral("--raw"), image + QStringLiteral(".png")});
    // zbarimg's exit code 4 says it found no code; its stderr carries D-Bus noise.
    if (!read.waitForFinished(60000) || (read.exitCode() != 0 && read.exitCode() != 4))
        return {QStringLiteral("<zbarimg failed: %1>").arg(read.errorString())};
    QString out = QString::fromUtf8(read.readAllStandardOutput());
    if (out.endsWith(u'\n'))
        out.chop(1);
    return out.isEmpty() ? QStringList() : out.split(u'\n');
}

// The names of the fonts a PDF file uses, as pdffonts lists them (subset prefixes removed).
inline QStringList pdfFonts(const QString &path) {
    QProcess process;
    process.start(QStringLiteral("pdffonts"), {path});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {QStringLiteral("<pdffonts failed: %1>").arg(process.errorString())};
    QStringList names;
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
    for (const QString &line : lines.mid(2)) {
        QString name = line.section(u' ', 0, 0, QString::SectionSkipEmpty);
        if (name.isEmpty())
            continue;
        if (name.size() > 7 && name[6] == u'+')
            name = name.mid(7);
        names << name;
    }
    return names;
}

// Prints to a PDF file instead of a dialog and a printer.
class PdfPrintSeam : public PrintSeam {
public:
    explicit PdfPrintSeam(QString path) : path_(std::move(path)) {}
    bool available = true;
    bool accept = true;
    int availableCalls = 0;
    int dialogCalls = 0;
    int defaultCalls = 0;  // prints to the default printer, without the dialog

    bool printerAvailable() override {
        ++availableCalls;
        return available;
    }
    bool printDialog(QPrinter &printer, QWidget *) override {
        ++dialogCalls;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path_);
        return accept;
    }
    bool defaultPrinter(QPrinter &printer) override {
        ++defaultCalls;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path_);
        return available;
    }

private:
    QString path_;
};

class RecordingBrowser : public Browser {
public:
    QList<QUrl> opened;
    void open(const QUrl &url) override { opened << url; }
};
