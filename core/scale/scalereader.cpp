#include "core/scale/scalereader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QLoggingCategory>

#include "common/error.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "data/query.h"

Q_LOGGING_CATEGORY(lcScale, "bangdan.scale")

ScaleReader *scaleReader = nullptr;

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

ScaleReader::ScaleReader(bool createSuspended, QObject *displayLabel, Database &database,
                         Dialogs &dialogs)
    : displayLabel(displayLabel), dialogs_(dialogs) {
    {
        Query settings(database.transaction());
        settings.setSql(QStringLiteral("select * from tongxun limit 1"));
        settings.open();
        if (!settings.isEmpty()) {
            portName_ = settings.value(QStringLiteral("端口")).asText();
            const auto int32 = [&settings](const char16_t *column) {
                return static_cast<qint32>(settings.value(QString::fromUtf16(column)).asInteger());
            };
            settings_.baudRate = int32(u"波特率");
            settings_.stopBits = int32(u"停止位");
            settings_.dataBits = int32(u"载波位");
            settings_.parity = int32(u"校验位");
            const qint32 model = int32(u"型号代码");
            const QString unit = settings.value(QStringLiteral("单位")).asText();
            // A file made before the tolerance was kept has no such column: the default serves.
            const int tolerance = settings.fieldIndex(QStringLiteral("允差"));
            if (tolerance >= 0 && settings.value(tolerance).isNumber() &&
                settings.value(tolerance).asReal() >= 0)
                toleranceKg_ = settings.value(tolerance).asReal();

            auto port = std::make_unique<QSerialPort>();
            if (openPort(port)) {
                port_ = std::move(port);
                portStatus_ = PortStatus::Open;
                modelCode_ = model;
                unitText_ = unit;
                // From here on the port belongs to the reader's thread.
                port_->moveToThread(this);
            } else {
                portStatus_ = PortStatus::NotOpened;
                state_.link = ScaleState::Link::CannotOpen;
                state_.portName = portName_;
                state_.reason = openError_;
            }
        }
    }
    decoder_ = weightframe::Decoder(unitText_);
    motion_ = MotionDetector(toleranceKg_);

    liveReaders().append(this);
    connect(this, &QThread::finished, this, &ScaleReader::onFinished);

    static bool quitHooked = false;
    if (!quitHooked && QCoreApplication::instance()) {
        quitHooked = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         QCoreApplication::instance(), [] { ScaleReader::stopAll(); });
    }

    if (!createSuspended)
        start();
}

ScaleReader::~ScaleReader() {
    liveReaders().removeOne(this);
    if (scaleReader == this)
        scaleReader = nullptr;
}

std::optional<QSerialPort::StopBits> ScaleReader::stopBitsFromCode(int code) {
    switch (code & 0xFF) {
        case 0:
            return QSerialPort::OneStop;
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

std::optional<QSerialPort::Parity> ScaleReader::parityFromCode(int code) {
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

std::optional<QSerialPort::DataBits> ScaleReader::dataBitsFromCode(int code) {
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
    const PortSettings &s = settings_;
    if (!port.setBaudRate(s.baudRate))
        qCInfo(lcScale) << "scale port refused baud rate" << s.baudRate << port.errorString();
    if (const auto bits = stopBitsFromCode(s.stopBits)) {
        if (!port.setStopBits(*bits))
            qCInfo(lcScale) << "scale port refused stop bits code" << s.stopBits;
    } else if ((s.stopBits & 0xFF) == 1) {
        qCInfo(lcScale) << "one and a half stop bits are not available on this platform;"
                        << "the port keeps" << port.stopBits();
    } else {
        qCInfo(lcScale) << "unknown stop bits code" << s.stopBits;
    }
    if (const auto bits = dataBitsFromCode(s.dataBits)) {
        if (!port.setDataBits(*bits))
            qCInfo(lcScale) << "scale port refused data bits" << s.dataBits << port.errorString();
    } else {
        qCInfo(lcScale) << "unknown data bits" << s.dataBits;
    }
    if (const auto p = parityFromCode(s.parity)) {
        if (!port.setParity(*p))
            qCInfo(lcScale) << "scale port refused parity code" << s.parity << port.errorString();
    } else {
        qCInfo(lcScale) << "unknown parity code" << s.parity;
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
            decoder_.clear();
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
        decoder_.clear();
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
        if (!buffer.isEmpty()) {
            const std::optional<QList<weightframe::Reading>> readings = decodeFrame(buffer);
            if (!readings)
                return false;
            takeReadings(*readings, now);
            delivered = !readings->isEmpty();
        }
        if (buffer.size() >= maxReadPerPass)
            decoder_.clear();
    }

    const ScaleState state = currentState(now);
    if (!state.fresh)
        motion_.clear();  // readings from before a gap say nothing about the load now
    if (delivered || state != readerState_) {
        readerState_ = state;
        QMetaObject::invokeMethod(this, &ScaleReader::showText, Qt::BlockingQueuedConnection);
    }
    return true;
}

std::optional<QList<weightframe::Reading>> ScaleReader::decodeFrame(const QByteArray &buffer) {
    if (modelCode_ != 1) {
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
    return decoder_.feed(buffer);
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
    readerState_.text =
        first.isWeight() ? first.text : QString::fromUtf16(weightframe::overloadText);
    textIsCheckedWeight_ = first.checked && first.isWeight();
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
    s.fresh = textIsCheckedWeight_ && textAt_ && now - *textAt_ <= ScaleState::freshForMs;
    s.stable = s.fresh && motion_.isStable();
    return s;
}

void ScaleReader::showText() {
    // The display gets storage of its own: readerState_'s is the reader's alone.
    state_ = readerState_;
    state_.text = QString(readerState_.text.constData(), readerState_.text.size());
    state_.reason = QString(readerState_.reason.constData(), readerState_.reason.size());
    if (displayLabel && !state_.text.isEmpty())
        displayLabel->setProperty("text", state_.text);
    Q_EMIT stateShown(state_);
}

void ScaleReader::onFinished() {
    if (scaleReader == this)
        scaleReader = nullptr;
    // Nothing fresh comes from a reader that has ended.
    if (state_.link == ScaleState::Link::Connected)
        state_.link = ScaleState::Link::NoData;
    state_.fresh = state_.stable = false;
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
    for (ScaleReader *reader : readers) {
        // A reader may be waiting for a call onto this thread: serve it while waiting.
        while (!reader->wait(QDeadlineTimer(20)))
            QCoreApplication::sendPostedEvents(reader, QEvent::MetaCall);
    }
    for (ScaleReader *reader : readers)
        if (reader->autoDelete_)
            delete reader;
    stoppingAll = false;
}
