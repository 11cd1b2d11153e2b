#pragma once

#include <QByteArray>
#include <QMutex>
#include <QSerialPort>
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/monotonicclock.h"
#include "core/scale/formats.h"
#include "core/scale/scalesettings.h"
#include "core/scale/scalestate.h"

// Reads the scale indicator's weight frames from the serial port named in the scale settings,
// decodes them in the format the model code names, and hands each decoded weight, with the
// link's state, to the UI thread.
//
// Built, started and stopped on the UI thread, the way the terminal example hands its settings
// to its port: from a ScaleSettings value. The port lives in the reader's own thread, which
// creates it, opens it (its receive queue purged), reads the bytes as they arrive, stamps every
// decoded reading with the time its last byte was read, keeps a frame cut by the end of a read
// for the next one, reopens a port that went away every second, and closes it at the end. Every
// 500 ms a pass hands what it knows to the UI thread (a queued call, so that a busy UI thread
// never holds up the reading): stateShown() is emitted there, so a receiver may be a widget,
// and may be destroyed while the reader runs. Every moment it judges by (a reading's stamp, a
// pass, the link's silence, the motion detector's window) comes from the clock it is given.
class ScaleReader : public QThread {
    Q_OBJECT

public:
    enum class PortStatus {
        NoSettings,  // tongxun has no row: the reader idles until it is stopped
        NotTried,    // not started yet
        Open,
        NotOpened,  // the reader ends as soon as it starts
    };

    // No settings (tongxun has no row) give a reader that idles. The reader starts with start().
    explicit ScaleReader(const std::optional<ScaleSettings> &settings,
                         const MonotonicClock &clock = MonotonicClock::system());
    ~ScaleReader() override;

    // Starts the reader's thread and returns once it has tried the port, so that portStatus()
    // says how that went; the state it found follows as the first stateShown().
    void start();

    // Hand every pass's received bytes to bytesReceived() as well (set before start()).
    void setEchoBytes(bool echo) { echoBytes_ = echo; }
    // A port that does not open is tried again every second, as a lost one is, instead of
    // ending the reader (set before start()).
    void setRetryOpen(bool retry) { retryOpen_ = retry; }

    PortStatus portStatus() const { return portStatus_; }
    // How many bytes the reader has taken from the port and judged so far (any thread).
    qint64 bytesTaken() const { return bytesTaken_; }
    // The last state shown (UI thread). A reader that has ended shows no fresh weight.
    const ScaleState &state() const { return state_; }
    // The reader has ended and shown its last state (UI thread).
    bool ended() const { return ended_; }
    double toleranceKg() const { return toleranceKg_; }
    // What the reader knows at this moment (any thread): the newest counted reading, judged
    // now, which the last state shown may already be behind.
    ScaleState stateNow() const;

    // Asks this reader to stop and waits for it to end, serving its calls onto the UI thread
    // meanwhile (without modelCodeRefused()). Destroying a running reader does the same,
    // without showing anything more, so whoever owns the reader frees the port by letting it go.
    void stopAndWait();

    // Why a port did not open, for the operator.
    static QString openFailureReason(const QSerialPort &port);

Q_SIGNALS:
    // UI thread: what the reader knows after a pass with news (a weight, a change of the link),
    // and once more when it has ended.
    void stateShown(const ScaleState &state);
    // UI thread, with setEchoBytes(true): the bytes a pass took from the port, as received.
    void bytesReceived(const QByteArray &bytes);
    // UI thread: bytes arrived, but the model code names no format the reader knows; the reader
    // ends after this, and the window that owns it tells the operator.
    void modelCodeRefused();

protected:
    void run() override;
    bool event(QEvent *event) override;

private:
    // The reader's thread: opens the port the first time and tells start() how it went; false
    // when the reader ends at once.
    bool openFirst();
    void pollLoop();
    // Reads what arrives until `passAt`; false when the reader must end.
    bool readUntil(qint64 passAt);
    // Hands the state on at the end of a pass.
    void endPass(qint64 now);
    // The reader's thread: `call` runs on the UI thread, in the order handed on.
    void deliver(std::function<void()> call);
    // The bytes arriving on the port within `waitMs`; closes a port that failed.
    QByteArray takeBytes(int waitMs);
    // Opens the port by its name, configured and purged; false (and the reason) when it fails.
    bool openPort(std::unique_ptr<QSerialPort> &port);
    void reopenPort(qint64 now);
    // The readings of a received buffer; nothing when the model code is wrong (the reader then
    // stops, once it has said so).
    std::optional<QList<weightframe::Reading>> decodeFrame(const QByteArray &buffer);
    void takeReadings(QList<weightframe::Reading> readings, qint64 now);
    ScaleState currentState(qint64 now) const;   // with mutex_ held
    void deliverState(const ScaleState &state);  // UI thread only
    void waitServingCalls();
    void configurePort(QSerialPort &port) const;
    void onFinished();  // UI thread

    std::unique_ptr<QSerialPort> port_;  // the reader's thread only
    ScaleState readerState_;             // the reader's thread: the last state handed on
    QString unitText_;
    qint32 modelCode_ = 0;

    const MonotonicClock &clock_;
    std::atomic<PortStatus> portStatus_ = PortStatus::NoSettings;
    std::atomic<qint64> bytesTaken_ = 0;
    // The first try of the port, from the reader's thread to start().
    std::mutex triedMutex_;
    std::condition_variable triedChanged_;
    bool tried_ = false;
    ScaleState state_;  // UI thread
    bool echoBytes_ = false;
    bool retryOpen_ = false;
    bool stopping_ = false;  // UI thread: stopAndWait() runs
    bool ended_ = false;     // UI thread: the last state after the end was shown
    QByteArray passBytes_;   // the reader's thread: the bytes of this pass, for the echo

    // Settings, read once on the UI thread.
    QString portName_;
    ScaleSettings settings_;
    double toleranceKg_ = MotionDetector::defaultToleranceKg;

    // Written by the reader's thread, read by stateNow() too: under mutex_.
    mutable QMutex mutex_;
    ReadingJudge judge_;
    bool portOpen_ = false;
    qint64 openedAt_ = 0;
    std::optional<qint64> lastFrameAt_;  // the last checked frame
    QString openError_;                  // why the last opening failed

    // The reader's thread only, from here on.
    std::unique_ptr<weightframe::FormatDecoder> decoder_;  // none for a wrong model code
    qint64 nextReopenAt_ = 0;
};
