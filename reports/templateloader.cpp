#include "reports/templateloader.h"

#include <QFile>
#include <QFileInfo>

#include "common/smallfile.h"
#include "reports/base64.h"
#include "reports/reportstream.h"

namespace {

// Throws for what the version byte alone decides; returns the version otherwise.
quint8 checkVersion(const QByteArray &stream) {
    using namespace ReportLoadText;
    if (stream.isEmpty())
        throw Error(Invalid + QLatin1Char('\n') + NoVersion);
    // Unsigned, so a byte of 0xFF reads as 255 and is refused instead of becoming -1.
    const quint8 version = quint8(stream.at(0));
    if (version > ReportStreamMaxVersion)
        throw Error(Invalid + QLatin1Char('\n') + BadVersion + QLatin1Char(' ') +
                    QString::number(version));
    return version;
}

}  // namespace

ReportTemplate readReport(const QByteArray &stream) {
    const quint8 version = checkVersion(stream);
    // checkVersion has refused an empty stream, so there is a first byte to cut off.
    return readReportBody(version, stream.sliced(1));
}

LoadedReport loadReport(const QByteArray &stream) {
    // Outside the try block, so its errors reach the caller. A version within the maximum that
    // readReportBody does not support ends up in the returned message instead.
    const quint8 version = checkVersion(stream);
    try {
        return {readReportBody(version, stream.sliced(1)), {}};
    } catch (const ReportBodyError &e) {
        return {ReportTemplate(), ReportLoadText::Invalid + QLatin1Char('\n') + e.text()};
    }
}

QByteArray readTemplateFile(const QString &path) {
    return decodeBase64Lenient(readWholeFile(path));
}

QByteArray readWholeFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Unable to open file \"%1\": %2").arg(path, file.errorString()));
    QByteArray content = file.readAll();
    // readAll returns what it got before a failure, so only the error state tells a partial read
    // from a whole one.
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Unable to read file \"%1\": %2").arg(path, file.errorString()));
    return content;
}

LoadedReport loadTemplateFile(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isReadable())
        return loadReport(readTemplateFile(path));
    // The program's ticket is a few kilobytes: anything but a regular file under the limit is a
    // wrong file, refused before it fills the memory or holds the start. The tool that packs
    // templates reads long ones with readTemplateFile.
    return loadReport(decodeBase64Lenient(readSmallFile(path, QStringLiteral("磅单模板文件"))));
}
