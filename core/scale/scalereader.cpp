#include "core/scale/scalereader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QLoggingCategory>
#include <utility>

#include "common/error.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

Q_LOGGING_CATEGORY(lcScale, "bangdan.scale")

namespace {

// A call the reader's thread hands to the UI thread. The event is made here rather than inside
// Qt: the distribution's Qt orders a posted event by its own futex-based mutex, which
// ThreadSanitizer cannot see, so the reader says itself what the hand-over orders (the event,
// made before it is posted, and all its call holds) for a build that checks it.
class DeliveryEvent : public QEvent {
public:
    explicit DeliveryEvent(std::function<void()> call)
        : QEvent(eventType()), call_(std::move(call)) {}

    static QEvent::Type eventType() {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    void run() { call_(); }

private:
    std::function<void()> call_;
};

// Marks the hand-over from the reader's thread (`handedOver`, after the event is made) and its
// taking on the UI thread (`takenOver`, before the event is looked at).
void handedOver([[maybe_unused]] const ScaleReader *reader) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<ScaleReader *>(reader));
#endif
}
void takenOver([[maybe_unused]] const ScaleReader *reader) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<ScaleReader *>(reader));
#endif
}

constexpr qint64 passIntervalMs = ScaleState::passMs;
// The longest the reader waits for bytes before it looks at the stop flag and the clock again.
constexpr qint64 readSliceMs = 50;
constexpr qint64 reopenIntervalMs = 1000;
// One pass takes at most this much; a flood beyond it is purged.
constexpr qint64 maxReadPerPass = 64 * 1024;

}  // namespace

ScaleReader::ScaleReader(const std::optional<ScaleSettings> &settings, const MonotonicClock &clock)
    : clock_(clock) {
    if (settings) {
        settings_ = *settings;
        portName_ = settings_.portName;
        toleranceKg_ = settings_.toleranceKg;
        modelCode_ = settings_.modelCode;
        unitText_ = settings_.unitText;
        portStatus_ = PortStatus::NotTried;
    }
    decoder_ = weightframe::makeDecoder(modelCode_, unitText_);
    judge_ = ReadingJudge(toleranceKg_);
}

void ScaleReader::start() {
    {
        const std::lock_guard lock(triedMutex_);
        tried_ = false;
    }
    QThread::start();
    std::unique_lock lock(triedMutex_);
    triedChanged_.wait(lock, [this] { return tried_; });
}

ScaleReader::~ScaleReader() {
    if (!isRunning())
        return;
    // The owner is going away: nobody is left to show a state or a message to.
    blockSignals(true);
    stopping_ = true;
    requestInterruption();
    waitServingCalls();
}

// The name is tested first because openPort() never tries to open a nameless port, which therefore
// has no error code to translate.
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

// Runs on the building thread from the constructor and on the reader's thread from reopenPort().
// The lock covers only openError_, so stateNow() is not held up by a slow opening.
bool ScaleReader::openPort(std::unique_ptr<QSerialPort> &port) {
    port->setPortName(portName_);
    if (portName_.isEmpty() || !port->open(QIODevice::ReadOnly)) {
        const QMutexLocker lock(&mutex_);
        openError_ = openFailureReason(*port);
        qCInfo(lcScale) << "cannot open scale port" << portName_ << port->errorString();
        return false;
    }
    configurePort(*port);
    // Whatever waited in the queue was sent before this reading began.
    port->clear(QSerialPort::Input);
    // An error left over from setting up or purging would make the first takeBytes() treat the new
    // port as failed.
    port->clearError();
    const QMutexLocker lock(&mutex_);
    openError_.clear();
    return true;
}

void ScaleReader::configurePort(QSerialPort &port) const {
    // A setting the port refuses leaves it as it was; reading goes on regardless.
    const ScaleSettings &s = settings_;
    if (!port.setBaudRate(s.baudRate))
        qCInfo(lcScale) << "scale port refused baud rate" << s.baudRate << port.errorString();
    // The code is masked as in stopBitsFromCode(), so 257 counts as 1 here too. Where the platform
    // lacks one and a half stop bits, that code arrives without a value and gets its own log line.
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

void ScaleReader::run() {
    if (openFirst())
        pollLoop();
    if (port_) {
        port_->close();
        port_.reset();
    }
    // Handed on as every state is, rather than by QThread::finished: Qt posts that signal from
    // the end of the thread under its own lock, which a build checking threads cannot see.
    deliver([this] { onFinished(); });
}

bool ScaleReader::openFirst() {
    const qint64 now = clock_.nowMs();
    bool goOn = true;
    if (portStatus_ != PortStatus::NoSettings) {
        auto port = std::make_unique<QSerialPort>();
        if (openPort(port)) {
            port_ = std::move(port);
            portStatus_ = PortStatus::Open;
            const QMutexLocker lock(&mutex_);
            portOpen_ = true;
            openedAt_ = now;
        } else {
            portStatus_ = PortStatus::NotOpened;
            // Unless the reader ends at once (setRetryOpen), the next try is a second on.
            nextReopenAt_ = now + reopenIntervalMs;
            goOn = retryOpen_;
        }
        {
            const QMutexLocker lock(&mutex_);
            readerState_ = currentState(now);
            // Nobody tries again: the reason stands alone.
            if (!goOn)
                readerState_.reason = openError_;
        }
        deliver([this, state = readerState_] { deliverState(state); });
    }
    const std::lock_guard lock(triedMutex_);
    tried_ = true;
    triedChanged_.notify_all();
    return goOn;
}

void ScaleReader::pollLoop() {
    // A stop ends the pass at once, and the pass still hands on what it read.
    while (!isInterruptionRequested()) {
        const bool goOn = readUntil(clock_.nowMs() + passIntervalMs);
        if (!goOn)
            break;
        endPass(clock_.nowMs());
    }
}

bool ScaleReader::readUntil(qint64 passAt) {
    for (qint64 now = clock_.nowMs(); now < passAt && !isInterruptionRequested();
         now = clock_.nowMs()) {
        const int waitMs = int(std::min<qint64>(readSliceMs, passAt - now));
        if (portStatus_ != PortStatus::NoSettings && !port_)
            reopenPort(now);
        if (!port_) {
            clock_.sleepUntil(now + waitMs, clock_.realWaitMs(waitMs));
            continue;
        }
        const QByteArray bytes = takeBytes(clock_.realWaitMs(waitMs));
        if (bytes.isEmpty())
            continue;
        const qint64 arrivedAt = clock_.nowMs();
        if (echoBytes_ && passBytes_.size() < maxReadPerPass)
            passBytes_ += bytes;
        const std::optional<QList<weightframe::Reading>> readings = decodeFrame(bytes);
        if (!readings)
            return false;
        takeReadings(*readings, arrivedAt);
        if (bytes.size() >= maxReadPerPass && decoder_)
            decoder_->clear();
        bytesTaken_ += bytes.size();
    }
    return true;
}

QByteArray ScaleReader::takeBytes(int waitMs) {
    QSerialPort &port = *port_;
    // Without an event loop the driver's bytes reach the port's buffer only through a wait.
    if (port.bytesAvailable() > 0 || port.waitForReadyRead(waitMs)) {
        while (port.bytesAvailable() < maxReadPerPass && port.waitForReadyRead(0)) {
        }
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
            const QMutexLocker lock(&mutex_);
            portOpen_ = false;
            judge_.restart();
            nextReopenAt_ = clock_.nowMs() + reopenIntervalMs;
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
    // Set before the attempt, so a failed opening also waits its full second.
    nextReopenAt_ = now + reopenIntervalMs;
    auto port = std::make_unique<QSerialPort>();
    if (openPort(port)) {
        port_ = std::move(port);
        if (decoder_)
            decoder_->clear();
        const QMutexLocker lock(&mutex_);
        portOpen_ = true;
        // Gives the new port the whole freshness time to send a first frame before currentState()
        // reports no data.
        openedAt_ = now;
        judge_.restart();
        qCInfo(lcScale) << "scale port open:" << portName_;
    }
}

void ScaleReader::endPass(qint64 now) {
    ScaleState state;
    {
        const QMutexLocker lock(&mutex_);
        state = currentState(now);
    }
    if (!passBytes_.isEmpty()) {
        deliver([this, bytes = std::exchange(passBytes_, {})] { Q_EMIT bytesReceived(bytes); });
    }
    if (state != readerState_) {
        readerState_ = state;
        deliver([this, state] { deliverState(state); });
    }
}

void ScaleReader::deliver(std::function<void()> call) {
    auto *event = new DeliveryEvent(std::move(call));
    handedOver(this);
    QCoreApplication::postEvent(this, event);
}

bool ScaleReader::event(QEvent *event) {
    takenOver(this);
    if (event->type() == DeliveryEvent::eventType()) {
        static_cast<DeliveryEvent *>(event)->run();
        return true;
    }
    return QThread::event(event);
}

std::optional<QList<weightframe::Reading>> ScaleReader::decodeFrame(const QByteArray &buffer) {
    if (!decoder_) {
        requestInterruption();
        deliver([this] {
            if (!stopping_)
                Q_EMIT modelCodeRefused();
        });
        return std::nullopt;
    }
    return decoder_->feed(buffer);
}

void ScaleReader::takeReadings(QList<weightframe::Reading> readings, qint64 now) {
    const QMutexLocker lock(&mutex_);
    for (weightframe::Reading &r : readings) {
        r.atMs = now;
        // Unchecked readings still reach the judge but do not count as a sign of life for the
        // link.
        if (r.checked)
            lastFrameAt_ = now;
        judge_.add(r);
    }
}

ScaleState ScaleReader::currentState(qint64 now) const {
    ScaleState s = judge_.state(now);
    s.portName = portName_;
    if (!portOpen_) {
        // Nothing read before the port went is the load now.
        s.fresh = s.stable = s.net = s.overload = false;
        s.refusal.clear();
        s.refusedUnit.clear();
        s.link = openError_.isEmpty() ? ScaleState::Link::NoData : ScaleState::Link::CannotOpen;
        if (!openError_.isEmpty())
            s.reason = openError_ + QStringLiteral("；每秒重试一次");
        return s;
    }
    const qint64 heardAt = std::max(openedAt_, lastFrameAt_.value_or(openedAt_));
    s.link = now - heardAt > ScaleState::silentAfterMs ? ScaleState::Link::NoData
                                                       : ScaleState::Link::Connected;
    return s;
}

ScaleState ScaleReader::stateNow() const {
    if (!isRunning())
        return state_;
    const QMutexLocker lock(&mutex_);
    return currentState(clock_.nowMs());
}

void ScaleReader::deliverState(const ScaleState &state) {
    state_ = state;
    Q_EMIT stateShown(state_);
}

void ScaleReader::onFinished() {
    // Nothing fresh comes from a reader that has ended.
    if (state_.link == ScaleState::Link::Connected)
        state_.link = ScaleState::Link::NoData;
    state_.fresh = state_.stable = state_.net = state_.overload = false;
    ended_ = true;
    Q_EMIT stateShown(state_);
}

void ScaleReader::waitServingCalls() {
    // What the reader hands on while it ends is served meanwhile, in its order, so that a
    // receiver never sees a state after the reader's last.
    while (!wait(QDeadlineTimer(20)))
        QCoreApplication::sendPostedEvents(this, 0);
}

void ScaleReader::stopAndWait() {
    stopping_ = true;
    requestInterruption();
    waitServingCalls();
    stopping_ = false;
}
