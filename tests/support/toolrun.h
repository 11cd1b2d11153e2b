#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// One run of a command-line tool of the program, waited for to its end.
struct ToolRun {
    int exitCode = -1;  // -1 when it did not end normally
    QString out;
    QString errors;
};

// `input` is what the tool reads from its standard input, which then ends.
inline ToolRun runTool(const QString &program, const QStringList &args,
                       const QByteArray &input = {}) {
    QProcess process;
    process.start(program, args);
    process.write(input);
    process.closeWriteChannel();
    ToolRun run;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// One file of a zip archive (a sheet of an .xlsx file), read with `unzip -p`; empty when it
// cannot be read.
inline QByteArray unzipEntry(const QString &archive, const QString &entry) {
    QProcess process;
    process.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, entry});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}
