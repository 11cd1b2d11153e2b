// bangdan-template: turns a ticket template's readable source into the program's template file
// and back, and draws a template to PDF with a sample ticket for checking a layout.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPrinter>
#include <QSaveFile>
#include <QTextStream>
#include <memory>

#include "common/error.h"
#include "common/softwareid.h"
#include "reports/base64.h"
#include "reports/render.h"
#include "reports/reportstream.h"
#include "reports/templateloader.h"
#include "reports/templatesource.h"

namespace {

// Goes to standard error with exit code 2, for a wrong number of arguments as well as for an
// unknown command.
const char Usage[] =
    "usage: bangdan-template pack SOURCE OUT      source to template file (Base64)\n"
    "       bangdan-template unpack BIN OUT       template file to source\n"
    "       bangdan-template preview BIN OUT.pdf  template file drawn with a sample ticket\n";

// The ticket a template is previewed with.
ReportRecord sampleTicket() {
    return recordOf({
        {QStringLiteral("票号"), QStringLiteral("20260101")},
        {QStringLiteral("客户"), QStringLiteral("岚拓软件")},
        {QStringLiteral("车号"), QStringLiteral("豫Z6666666")},
        {QStringLiteral("品名"), QStringLiteral("煤炭")},
        {QStringLiteral("规格"), QStringLiteral("无烟煤")},
        {QStringLiteral("毛重"), QStringLiteral("30")},
        {QStringLiteral("毛重日期"), QStringLiteral("2026-01-01")},
        {QStringLiteral("皮重"), QStringLiteral("50")},
        {QStringLiteral("皮重日期"), QStringLiteral("2026-01-01")},
        {QStringLiteral("过磅员"), QStringLiteral("张三")},
        {QStringLiteral("监磅员"), QStringLiteral("张三")},
        {QStringLiteral("备注"), QStringLiteral("货到付款")},
        {QStringLiteral("净重"), QStringLiteral("20")},
        {QStringLiteral("大写"), QStringLiteral("贰拾")},
        {QStringLiteral("皮重来源"), QStringLiteral("预置皮重")},
        {QStringLiteral("补打"), QStringLiteral("补打 第 1 次")},
        {QStringLiteral("防伪码"), QStringLiteral("9F86-D081")},
        {QStringLiteral("记录链头"), QStringLiteral("1024:") + QString(64, QLatin1Char('e'))},
        {QStringLiteral("软件版本"),
         softwareid::version() + QStringLiteral(" (") + softwareid::build() + QLatin1Char(')')},
        {QStringLiteral("二维码"),
         QStringLiteral("[\"BD1\",\"20260101\",\"30\",\"50\",\"20\",\"2026-01-01 08:00:00\","
                        "\"2026-01-01 09:00:00\",\"一号磅\",\"") +
             QString(64, QLatin1Char('e')) + QStringLiteral("\"]")},
    });
}

// QSaveFile writes to a temporary file and puts it in place of `path` only on commit(), so a
// failed or short write leaves an existing file as it was. The checks run in order and stop at the
// first failure, whose reason errorString() then gives.
void writeAll(const QString &path, const QByteArray &data) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw Error(
            QStringLiteral("Unable to write file \"%1\": %2").arg(path, file.errorString()));
}

// The way back from pack, shared by unpack and preview, so both work from the same parsed
// template.
ReportTemplate readTemplate(const QString &path) {
    return readReport(readTemplateFile(path));
}

// Expects the program's name, the command and two paths, hence four arguments. Failures of
// reading, parsing or writing leave as Error and become exit code 1 in main().
int run(const QStringList &args) {
    const QString command = args.value(1);
    if (args.size() != 4) {
        QTextStream(stderr) << Usage;
        return 2;
    }
    const QString in = args.at(2);
    const QString out = args.at(3);
    if (command == QLatin1String("pack")) {
        const ReportTemplate report = parseTemplateSource(QString::fromUtf8(readWholeFile(in)));
        // The source has been read and parsed completely before the output is opened, so an error
        // in it leaves an earlier template file untouched.
        writeAll(out, encodeBase64Lines(writeReportStream(report)));
    } else if (command == QLatin1String("unpack")) {
        writeAll(out, writeTemplateSource(readTemplate(in)).toUtf8());
    } else if (command == QLatin1String("preview")) {
        const ReportTemplate report = readTemplate(in);
        QPrinter printer(QPrinter::HighResolution);
        // Format and file name are set before preparePrinter() and the drawing, since a QPrinter's
        // output cannot be changed once painting has begun.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        preparePrinter(report, printer);
        // A false result carries no reason, so the message can name only the file.
        if (!printReport(report, sampleTicket(), printer))
            throw Error(QStringLiteral("Unable to write file \"%1\"").arg(out));
    } else {
        QTextStream(stderr) << Usage;
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char *argv[]) {
    // Only drawing needs fonts and so a GUI application; packing runs anywhere, also in a build.
    const bool drawing = argc > 1 && qstrcmp(argv[1], "preview") == 0;
    // Held by the base class so that one variable serves both kinds, and declared outside the try
    // block so that the application outlives all the work, including the fonts used in drawing.
    // The choice above reads argv directly because no application exists yet to ask for its
    // arguments.
    std::unique_ptr<QCoreApplication> app;
    // It draws into a file, never on a screen.
    if (drawing && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable has to be set by now, because QGuiApplication reads it while it is
    // being constructed.
    if (drawing)
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    try {
        return run(app->arguments());
    } catch (const Error &e) {
        QTextStream(stderr) << "bangdan-template: " << e.text() << '\n';
        return 1;
    }
}
