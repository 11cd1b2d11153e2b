#pragma once

#include <QLabel>
#include <QList>
#include <QObject>
#include <QSerialPort>
#include <memory>

#include "core/dialogs.h"
#include "core/scale/scalereader.h"
#include "testdatabase.h"

// Generous: the machines that run the tests are loaded.
constexpr int patience = 20000;

inline void useSettings(TestDatabase &db, const QString &port, int model = 1,
                        const QString &unit = QStringLiteral("公斤")) {
    db.inside(QStringLiteral("UPDATE tongxun SET 端口 = ?, 波特率 = 9600, 载波位 = 8, 停止位 = 0, "
                             "校验位 = 0, 型号代码 = ?, 单位 = ?"),
              {port, model, unit});
}

inline bool portIsFree(const QString &path) {
    QSerialPort port(path);
    return port.open(QIODevice::ReadOnly);
}

// Starts a reader as the weighing dialog does, on `clock`; every state it shows is kept in
// `shown` when given, and every byte it took from the port in `echoed`.
inline std::unique_ptr<ScaleReader> startReader(
    TestDatabase &db, QLabel *display, Dialogs &dialogs, QList<ScaleState> *shown = nullptr,
    QByteArray *echoed = nullptr, const MonotonicClock &clock = MonotonicClock::system()) {
    auto reader = std::make_unique<ScaleReader>(readScaleSettings(db.database()), clock);
    if (echoed) {
        reader->setEchoBytes(true);
        QObject::connect(reader.get(), &ScaleReader::bytesReceived, reader.get(),
                         [echoed](const QByteArray &bytes) { echoed->append(bytes); });
    }
    // As the weighing dialog shows the weight: the label goes with its connection.
    QObject::connect(reader.get(), &ScaleReader::stateShown, display,
                     [display](const ScaleState &state) {
                         if (!state.text.isEmpty())
                             display->setText(state.text);
                     });
    if (shown)
        QObject::connect(reader.get(), &ScaleReader::stateShown, reader.get(),
                         [shown](const ScaleState &state) { shown->append(state); });
    QObject::connect(reader.get(), &ScaleReader::modelCodeRefused, reader.get(),
                     [&dialogs] { dialogs.showMessage(QStringLiteral("输入型号不正确！")); });
    reader->start();
    return reader;
}
