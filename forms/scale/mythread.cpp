/*
 * Polls a serial port on a thread of its own and hands decoded weights to a display on the UI
 * thread. The constructor reads the settings row, opens and configures the port and moves it to
 * the thread; Execute() then repeats readPass() until a stop is requested or the pass returns
 * false. Results cross over by a blocking call, so lastText is not written while the UI thread
 * reads it. A reader set to free itself is freed in onFinished() or, when the program quits, in
 * stopAll().
 */
#include "forms/scale/mythread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QLoggingCategory>

#include "app/datamodule.h"
#include "app/dialogs.h"
#include "data/errors.h"
#include "data/query.h"
#include "forms/scale/framedecoder.h"

Q_LOGGING_CATEGORY(lcScale, "bangdan.scale")

TMyThread *scaleReader = nullptr;

namespace {

// Every reader alive, so that quitting can stop them. UI thread only.
QList<TMyThread *> &liveReaders() {
    static QList<TMyThread *> readers;
    return readers;
}

// Set while the program stops its readers at the end: no more message boxes then.
bool stoppingAll = false;

constexpr unsigned long passIntervalMs = 500;
// One pass takes at most this much; the purge drops the rest.
constexpr qint64 maxReadPerPass = 64 * 1024;

}  // namespace

TMyThread::TMyThread(bool createSuspended, QObject *displayLabel, TDataModule1 &dataModule,
                     Dialogs &dialogs)
    : displayLabel(displayLabel), dialogs_(dialogs) {
    {
        // The query lives in this inner block only, so it is gone before the reader is registered
        // or started.
        Query settings(dataModule.SQLTransaction1);
        settings.setSql(QStringLiteral("select * from tongxun limit 1"));
        settings.open();
        if (!settings.isEmpty()) {
            const QString portName = settings.value(QStringLiteral("端口")).asText();
            const auto int32 = [&settings](const char16_t *column) {
                return static_cast<qint32>(settings.value(QString::fromUtf16(column)).asInteger());
            };
            const qint32 baudRate = int32(u"波特率");
            const qint32 stopBits = int32(u"停止位");
            const qint32 dataBits = int32(u"载波位");
            const qint32 parity = int32(u"校验位");
            const qint32 model = int32(u"型号代码");
            const QString unit = settings.value(QStringLiteral("单位")).asText();

            auto port = std::make_unique<QSerialPort>();
            port->setPortName(portName);
            // An empty port name counts as a port that could not be opened.
            if (!portName.isEmpty() && port->open(QIODevice::ReadOnly)) {
                // Has to be stored before configurePort(), which works on portHandle.
                portHandle = std::move(port);
                portStatus_ = PortStatus::Open;
                configurePort(baudRate, stopBits, dataBits, parity);
                modelCode = model;
                unitText = unit;
                // From here on the port belongs to the reader's thread.
                portHandle->moveToThread(this);
            } else {
                portStatus_ = PortStatus::NotOpened;
                qCInfo(lcScale) << "cannot open scale port" << portName << port->errorString();
            }
        }
    }

    // Registered after the settings were read: if that throws, no destructor runs, and an earlier
    // entry would stay in the list as a dangling pointer.
    liveReaders().append(this);
    // The QThread object itself belongs to the thread that built it, so onFinished() runs there
    // and not on the ending thread.
    connect(this, &QThread::finished, this, &TMyThread::onFinished);

    // One hook serves all readers, because stopAll() walks the whole list. Without an application
    // object the flag stays false and a later reader tries again.
    static bool quitHooked = false;
    if (!quitHooked && QCoreApplication::instance()) {
        quitHooked = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         QCoreApplication::instance(), [] { TMyThread::stopAll(); });
    }

    // Last, so that the thread finds port, codes and connections in place.
    if (!createSuspended)
        start();
}

// Takes the reader out of the shared list and pointer on any way of deleting it, so that stopAll()
// cannot meet a freed one.
TMyThread::~TMyThread() {
    liveReaders().removeOne(this);
    if (scaleReader == this)
        scaleReader = nullptr;
}

std::optional<QSerialPort::StopBits> TMyThread::stopBitsFromCode(int code) {
    // Only the low byte counts: 258 is read as 2, while -1 becomes 255 and matches nothing.
    switch (code & 0xFF) {
        case 0:
            return QSerialPort::OneStop;
        // Code 1 stands for one and a half stop bits; a single stop bit is code 0.
        case 1:
#ifdef Q_OS_WIN
            return QSerialPort::OneAndHalfStop;
#else
            return std::nullopt;
#endif
        case 2:
            return QSerialPort::TwoStop;
    }
    return std::nullopt;
}

std::optional<QSerialPort::Parity> TMyThread::parityFromCode(int code) {
    switch (code & 0xFF) {
        case 0:
            return QSerialPort::NoParity;
        case 1:
            return QSerialPort::OddParity;
        case 2:
            return QSerialPort::EvenParity;
        case 3:
            return QSerialPort::MarkParity;
        case 4:
            return QSerialPort::SpaceParity;
    }
    return std::nullopt;
}

std::optional<QSerialPort::DataBits> TMyThread::dataBitsFromCode(int code) {
    // Here the code is the number of bits itself, again taken from the low byte.
    switch (code & 0xFF) {
        case 5:
            return QSerialPort::Data5;
        case 6:
            return QSerialPort::Data6;
        case 7:
            return QSerialPort::Data7;
        case 8:
            return QSerialPort::Data8;
    }
    return std::nullopt;
}

void TMyThread::configurePort(qint32 baudRate, int stopBits, int dataBits, int parity) {
    // A setting the port refuses leaves it as it was; reading goes on regardless.
    QSerialPort &port = *portHandle;
    if (!port.setBaudRate(baudRate))
        qCInfo(lcScale) << "scale port refused baud rate" << baudRate << port.errorString();
    if (const auto bits = stopBitsFromCode(stopBits)) {
        if (!port.setStopBits(*bits))
            qCInfo(lcScale) << "scale port refused stop bits code" << stopBits;
    } else if ((stopBits & 0xFF) == 1) {
        // An empty result has two causes; this branch tells a known code the platform lacks from
        // an unknown one.
        qCInfo(lcScale) << "one and a half stop bits are not available on this platform;"
                        << "the port keeps" << port.stopBits();
    } else {
        qCInfo(lcScale) << "unknown stop bits code" << stopBits;
    }
    if (const auto bits = dataBitsFromCode(dataBits)) {
        if (!port.setDataBits(*bits))
            qCInfo(lcScale) << "scale port refused data bits" << dataBits << port.errorString();
    } else {
        qCInfo(lcScale) << "unknown data bits" << dataBits;
    }
    if (const auto p = parityFromCode(parity)) {
        if (!port.setParity(*p))
            qCInfo(lcScale) << "scale port refused parity code" << parity << port.errorString();
    } else {
        qCInfo(lcScale) << "unknown parity code" << parity;
    }
    // A refusal logged above must not linger, or the first readPass() could take it for a failure
    // of the device.
    port.clearError();
}

void TMyThread::Execute() {
    // Without a settings row the status is NoSettings instead: the loop runs and each pass returns
    // true at once, so the reader idles until it is stopped.
    if (portStatus_ == PortStatus::NotOpened)
        return;
    // The stop flag is tested before each pass only: a stop asked for during the sleep still
    // lets that pass deliver.
    while (!isInterruptionRequested()) {
        QThread::msleep(passIntervalMs);
        if (!readPass())
            break;
    }
    // Closed and destroyed here because the port belongs to this thread, which is about to end.
    if (portHandle) {
        portHandle->close();
        portHandle.reset();
    }
}

bool TMyThread::readPass() {
    if (!portHandle || !portHandle->isOpen())
        return true;
    QSerialPort &port = *portHandle;
    // Without an event loop the driver's bytes reach the port's buffer only through a wait.
    while (port.bytesAvailable() < maxReadPerPass && port.waitForReadyRead(0)) {
    }
    // A zero wait that finds nothing normally leaves TimeoutError, the usual way out of the loop
    // above, so that error is cleared and ignored below.
    const QSerialPort::SerialPortError error = port.error();
    if (error != QSerialPort::NoError) {
        const QString reason = port.errorString();
        port.clearError();
        if (error != QSerialPort::TimeoutError) {
            // The device went away or failed: the pass ends; later ones try again.
            if (!portFailed_)
                qCInfo(lcScale) << "scale port failed:" << reason;
            // Not reset afterwards, so a failing port is logged once per reader and not twice a
            // second.
            portFailed_ = true;
            return true;
        }
    }
    const QByteArray buffer = port.readAll();
    if (buffer.isEmpty())
        return true;
    // Drops what is still waiting, so that the next pass starts with newer data. A frame cut in
    // two leaves its tail at the head of the next buffer, where frameStart() skips it once a frame
    // follows.
    port.clear(QSerialPort::Input);

    const std::optional<QString> text = decodeFrame(buffer);
    // Tested after decodeFrame(), which has shown the message by then. A wrong model code is
    // therefore noticed only once bytes arrive.
    if (modelCode != 1)
        return false;
    if (!text)
        return true;  // not a weight: the display keeps its text, the next pass tries again
    lastText = *text;
    // The call runs on the thread that owns this object while the reader stands still. If that
    // thread waited for the reader without serving its calls, both would hang; stopAll() serves
    // them for this reason.
    QMetaObject::invokeMethod(this, &TMyThread::showText, Qt::BlockingQueuedConnection);
    return true;
}

std::optional<QString> TMyThread::decodeFrame(const QByteArray &buffer) {
    if (modelCode != 1) {
        requestInterruption();
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!stoppingAll)
                    dialogs_.showMessage(QStringLiteral("输入型号不正确！"));
            },
            Qt::BlockingQueuedConnection);
        return std::nullopt;
    }
    try {
        return ::decodeFrame(buffer, unitText);
    } catch (const ConversionError &) {
        return std::nullopt;
    }
}

void TMyThread::showText() {
    // The display gets storage of its own: lastText's is the reader's alone.
    if (displayLabel)
        displayLabel->setProperty("text", QString(lastText.constData(), lastText.size()));
}

void TMyThread::onFinished() {
    // Compared first, because the pointer may already belong to a newer reader.
    if (scaleReader == this)
        scaleReader = nullptr;
    if (autoDelete_)
        deleteLater();
}

void TMyThread::stopAll() {
    // A copy, since each delete below removes an entry from the live list.
    const QList<TMyThread *> readers = liveReaders();
    if (readers.isEmpty())
        return;
    stoppingAll = true;
    // All are asked before any is waited for, so that their sleeps run out side by side.
    for (TMyThread *reader : readers)
        reader->requestInterruption();
    for (TMyThread *reader : readers) {
        // A reader may be waiting for a call onto this thread: serve it while waiting.
        while (!reader->wait(QDeadlineTimer(20)))
            QCoreApplication::sendPostedEvents(reader, QEvent::MetaCall);
    }
    // Deleted directly, because deleteLater() needs an event loop that may no longer run at
    // quitting.
    for (TMyThread *reader : readers)
        if (reader->autoDelete_)
            delete reader;
    stoppingAll = false;
}
