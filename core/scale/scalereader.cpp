#include "core/scale/scalereader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QLoggingCategory>

#include "common/error.h"
#include "core/dialogs.h"

Q_LOGGING_CATEGORY(lcScale, "bangdan.scale")

namespace {

// Every reader alive, so that quitting can stop them. UI thread only.
QList<ScaleReader *> &liveReaders() {
    static QList<ScaleReader *> readers;
    return readers;
}

// Set while the program stops its readers at the end: no more message boxes then.
bool stoppingAll = false;

constexpr unsigned long passIntervalMs = 500;
constexpr qint64 reopenIntervalMs = 1000;
// One pass takes at most this much; a flood beyond it is purged.
constexpr qint64 maxReadPerPass = 64 * 1024;

}  // namespace

ScaleReader::ScaleReader(const std::optional<ScaleSettings> &settings, Dialogs &dialogs)
    : dialogs_(dialogs) {
    if (settings) {
        settings_ = *settings;
        portName_ = settings_.portName;
        toleranceKg_ = settings_.toleranceKg;
        auto port = std::make_unique<QSerialPort>();
        if (openPort(port)) {
            port_ = std::move(port);
            portStatus_ = PortStatus::Open;
            modelCode_ = settings_.modelCode;
            unitText_ = settings_.unitText;
            // From here on the port belongs to the reader's thread.
            port_->moveToThread(this);
        } else {
            portStatus_ = PortStatus::NotOpened;
            state_.link = ScaleState::Link::CannotOpen;
            state_.portName = portName_;
            state_.reason = openError_;
        }
    }
    decoder_ = weightframe::makeDecoder(modelCode_, unitText_);
    motion_ = MotionDetector(toleranceKg_);

    liveReaders().append(this);
    connect(this, &QThread::finished, this, &ScaleReader::onFinished);

    static bool quitHooked = false;
    if (!quitHooked && QCoreApplication::instance()) {
        quitHooked = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         QCoreApplication::instance(), [] { ScaleReader::stopAll(); });
    }
}

ScaleReader::~ScaleReader() {
    liveReaders().removeOne(this);
}

QString ScaleReader::openFailureReason(const QSerialPort &port) {
    if (port.portName().isEmpty())
        return QStringLiteral("未设置端口名");
    QString reason;
    switch (port.error()) {
        case QSerialPort::DeviceNotFoundError:
            reason = QStringLiteral("设备不存在");
            break;
        case QSerialPort::PermissionError:
            reason = QStringLiteral("没有权限，或已被其他程序占用");
            break;
        case QSerialPort::OpenError:
            reason = QStringLiteral("已被打开");
            break;
        case QSerialPort::ResourceError:
            reason = QStringLiteral("设备已断开");
            break;
        default:
            reason = QStringLiteral("打开失败");
            break;
    }
    // The system's own words help whoever looks after the cable.
    if (!port.errorString().isEmpty())
        reason += QStringLiteral("（%1）").arg(port.errorString());
    return reason;
}

bool ScaleReader::openPort(std::unique_ptr<QSerialPort> &port) {
    port->setPortName(portName_);
    if (portName_.isEmpty() || !port->open(QIODevice::ReadOnly)) {
        openError_ = openFailureReason(*port);
        qCInfo(lcScale) << "cannot open scale port" << portName_ << port->errorString();
        return false;
    }
    configurePort(*port);
    // Whatever waited in the queue was sent before this reading began.
    port->clear(QSerialPort::Input);
    port->clearError();
    openError_.clear();
    return true;
}

void ScaleReader::configurePort(QSerialPort &port) const {
    // A setting the port refuses leaves it as it was; reading goes on regardless.
    const ScaleSettings &s = settings_;
    if (!port.setBaudRate(s.baudRate))
        qCInfo(lcScale) << "scale port refused baud rate" << s.baudRate << port.errorString();
    if (s.stopBits) {
        if (!port.setStopBits(*s.stopBits))
            qCInfo(lcScale) << "scale port refused stop bits code" << s.stopBitsCode;
    } else if ((s.stopBitsCode & 0xFF) == 1) {
        qCInfo(lcScale) << "one and a half stop bits are not available on this platform;"
                        << "the port keeps" << port.stopBits();
    } else {
        qCInfo(lcScale) << "unknown stop bits code" << s.stopBitsCode;
    }
    if (s.dataBits) {
        if (!port.setDataBits(*s.dataBits))
            qCInfo(lcScale) << "scale port refused data bits" << s.dataBitsCode
                            << port.errorString();
    } else {
        qCInfo(lcScale) << "unknown data bits" << s.dataBitsCode;
    }
    if (s.parity) {
        if (!port.setParity(*s.parity))
            qCInfo(lcScale) << "scale port refused parity code" << s.parityCode
                            << port.errorString();
    } else {
        qCInfo(lcScale) << "unknown parity code" << s.parityCode;
    }
    port.clearError();
}

void ScaleReader::pollLoop() {
    if (portStatus_ == PortStatus::NotOpened)
        return;
    clock_.start();
    // The stop flag is tested before each pass only: a stop asked for during the sleep still
    // lets that pass deliver.
    while (!isInterruptionRequested()) {
        QThread::msleep(passIntervalMs);
        if (!readPass())
            break;
    }
    if (port_) {
        port_->close();
        port_.reset();
    }
}

QByteArray ScaleReader::takeBytes(qint64 now) {
    QSerialPort &port = *port_;
    // Without an event loop the driver's bytes reach the port's buffer only through a wait.
    while (port.bytesAvailable() < maxReadPerPass && port.waitForReadyRead(0)) {
    }
    const QSerialPort::SerialPortError error = port.error();
    if (error != QSerialPort::NoError) {
        const QString reason = port.errorString();
        port.clearError();
        if (error != QSerialPort::TimeoutError) {
            // The device went away or failed: let it go and open it again shortly.
            qCInfo(lcScale) << "scale port failed:" << reason;
            port_.reset();
            if (decoder_)
                decoder_->clear();
            motion_.clear();
            nextReopenAt_ = now + reopenIntervalMs;
            return {};
        }
    }
    QByteArray buffer = port.readAll();
    if (buffer.size() >= maxReadPerPass) {
        // More than a line can carry in a pass: not a scale; drop the flood.
        port.clear(QSerialPort::Input);
    }
    return buffer;
}

void ScaleReader::reopenPort(qint64 now) {
    if (now < nextReopenAt_)
        return;
    nextReopenAt_ = now + reopenIntervalMs;
    auto port = std::make_unique<QSerialPort>();
    if (openPort(port)) {
        port_ = std::move(port);
        openedAt_ = now;
        if (decoder_)
            decoder_->clear();
        qCInfo(lcScale) << "scale port open again:" << portName_;
    }
}

bool ScaleReader::readPass() {
    const qint64 now = clock_.elapsed();
    if (portStatus_ == PortStatus::Open && !port_)
        reopenPort(now);

    bool delivered = false;
    if (port_) {
        const QByteArray buffer = takeBytes(now);
        if (!buffer.isEmpty() && echoBytes_) {
            passBytes_ = buffer;
            QMetaObject::invokeMethod(this, &ScaleReader::deliverBytes,
                                      Qt::BlockingQueuedConnection);
        }
        if (!buffer.isEmpty()) {
            const std::optional<QList<weightframe::Reading>> readings = decodeFrame(buffer);
            if (!readings)
                return false;
            takeReadings(*readings, now);
            delivered = !readings->isEmpty();
        }
        if (buffer.size() >= maxReadPerPass && decoder_)
            decoder_->clear();
    }

    const ScaleState state = currentState(now);
    if (!state.fresh)
        motion_.clear();  // readings from before a gap say nothing about the load now
    if (delivered || state != readerState_) {
        readerState_ = state;
        QMetaObject::invokeMethod(this, &ScaleReader::deliverState, Qt::BlockingQueuedConnection);
    }
    return true;
}

std::optional<QList<weightframe::Reading>> ScaleReader::decodeFrame(const QByteArray &buffer) {
    if (!decoder_) {
        requestInterruption();
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!stoppingAll && !stopping_)
                    dialogs_.showMessage(QStringLiteral("输入型号不正确！"));
            },
            Qt::BlockingQueuedConnection);
        return std::nullopt;
    }
    return decoder_->feed(buffer);
}

void ScaleReader::takeReadings(const QList<weightframe::Reading> &readings, qint64 now) {
    // Every checked frame tells the motion detector; the display shows the pass's first.
    for (const weightframe::Reading &r : readings) {
        if (!r.checked)
            continue;
        lastFrameAt_ = now;
        if (r.isWeight())
            motion_.add(r.kilograms, now);
        else
            motion_.clear();
    }
    if (readings.isEmpty())
        return;
    const weightframe::Reading &first = readings.first();
    switch (first.kind) {
        case weightframe::Reading::Kind::Weight:
            readerState_.text = first.text;
            break;
        case weightframe::Reading::Kind::Overload:
            readerState_.text = QString::fromUtf16(weightframe::overloadText);
            break;
        case weightframe::Reading::Kind::RefusedUnit:
            readerState_.text = QString::fromUtf16(weightframe::refusedUnitText);
            break;
    }
    shownReading_ = first;
    textAt_ = now;
}

ScaleState ScaleReader::currentState(qint64 now) const {
    ScaleState s;
    s.portName = portName_;
    s.text = readerState_.text;
    if (!port_) {
        s.link = openError_.isEmpty() ? ScaleState::Link::NoData : ScaleState::Link::CannotOpen;
        s.reason = openError_;
        return s;
    }
    const qint64 heardAt = std::max(openedAt_, lastFrameAt_.value_or(openedAt_));
    s.link = now - heardAt > ScaleState::freshForMs ? ScaleState::Link::NoData
                                                    : ScaleState::Link::Connected;
    const bool recent = textAt_ && now - *textAt_ <= ScaleState::freshForMs;
    const weightframe::Reading &r = shownReading_;
    s.fresh = recent && r.checked && r.isWeight();
    // An indicator that says whether its load moves is believed; else the readings decide.
    s.stable = s.fresh && (r.moving ? !*r.moving : motion_.isStable());
    s.net = s.fresh && r.net;
    s.overload = recent && r.checked && r.kind == weightframe::Reading::Kind::Overload;
    if (recent && r.kind == weightframe::Reading::Kind::RefusedUnit)
        s.refusedUnit = r.unit;
    return s;
}

void ScaleReader::deliverState() {
    // The UI thread gets texts of its own: readerState_'s belong to the reader alone.
    state_ = readerState_;
    state_.text = QString(readerState_.text.constData(), readerState_.text.size());
    state_.reason = QString(readerState_.reason.constData(), readerState_.reason.size());
    state_.refusedUnit =
        QString(readerState_.refusedUnit.constData(), readerState_.refusedUnit.size());
    Q_EMIT stateShown(state_);
}

void ScaleReader::deliverBytes() {
    Q_EMIT bytesReceived(QByteArray(passBytes_.constData(), passBytes_.size()));
}

void ScaleReader::onFinished() {
    // Nothing fresh comes from a reader that has ended.
    if (state_.link == ScaleState::Link::Connected)
        state_.link = ScaleState::Link::NoData;
    state_.fresh = state_.stable = state_.net = state_.overload = false;
    Q_EMIT stateShown(state_);
    if (autoDelete_)
        deleteLater();
}

void ScaleReader::stopAll() {
    const QList<ScaleReader *> readers = liveReaders();
    if (readers.isEmpty())
        return;
    stoppingAll = true;
    for (ScaleReader *reader : readers)
        reader->requestInterruption();
    for (ScaleReader *reader : readers)
        reader->waitServingCalls();
    for (ScaleReader *reader : readers)
        if (reader->autoDelete_)
            delete reader;
    stoppingAll = false;
}

void ScaleReader::waitServingCalls() {
    // The reader may be waiting for a call onto this thread: serve it while waiting.
    while (!wait(QDeadlineTimer(20)))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void ScaleReader::stopAndWait() {
    stopping_ = true;
    requestInterruption();
    waitServingCalls();
    stopping_ = false;
    if (autoDelete_)
        delete this;
}
