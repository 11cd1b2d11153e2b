#pragma once

#include <QLabel>
#include <QProcess>
#include <QStringList>
#include <memory>

#include "readertesting.h"
#include "scripteddialogs.h"

// Starts the simulator and returns its terminal's path.
inline QString startSimulator(QProcess &sim, const QStringList &args) {
    sim.start(QStringLiteral(SCALE_SIM), args);
    if (!sim.waitForReadyRead(patience))
        return {};
    return QString::fromLocal8Bit(sim.readLine()).trimmed();
}

// A reader started on a simulator of the model's format; both end when this goes.
struct ReaderOnSimulator {
    QProcess sim;
    QString path;
    TestDatabase db;
    ScriptedDialogs dialogs;
    QLabel display{QStringLiteral("0.0")};
    QList<ScaleState> shown;
    std::unique_ptr<ScaleReader> reader;

    ReaderOnSimulator(int model, const QString &unit, const QStringList &args) {
        path = startSimulator(
            sim, QStringList{QStringLiteral("--format"), QString::number(model)} + args);
        if (!path.startsWith(QStringLiteral("/dev/")))
            return;
        useSettings(db, path, model, unit);
        reader = startReader(db, &display, dialogs, &shown);
    }
    ~ReaderOnSimulator() {
        reader.reset();
        sim.kill();
        sim.waitForFinished();
    }
};
