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
