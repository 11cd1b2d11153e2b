#pragma once

#include <QByteArray>
#include <QPointer>
#include <QSerialPort>
#include <QString>
#include <QThread>
#include <memory>
#include <optional>

class Dialogs;
class TDataModule1;

// Reads the scale indicator's weight frames from the serial port named in the first row of
// table tongxun, and shows each decoded weight text in a display on the UI thread.
//
// Built, started and stopped on the UI thread. The port is opened by the constructor, then
// belongs to the reader's own thread, which polls it every 500 ms. The display is any QObject
// with a "text" property (the weighing dialog's QLabel); it is only touched on the UI thread,
// through a blocking call, and may be destroyed while the reader runs.
class TMyThread : public QThread {
    Q_OBJECT

public:
    enum class PortStatus {
        NoSettings,  // tongxun has no row: the reader idles until it is stopped
        Open,
        NotOpened,  // the reader ends as soon as it starts
    };

    // Reads the settings and opens and configures the port. Throws the database layer's error
    // when the settings cannot be read (no reader exists then, and no port stays open). Unless
    // createSuspended, the reader starts at once.
    TMyThread(bool createSuspended, QObject *displayLabel, TDataModule1 &dataModule,
              Dialogs &dialogs);
    ~TMyThread() override;

    // Free the reader when it has ended (set before start()). Ask it to stop with
    // requestInterruption(); never with QThread::terminate().
    void setAutoDelete(bool autoDelete) { autoDelete_ = autoDelete; }
    bool autoDelete() const { return autoDelete_; }

    PortStatus portStatus() const { return portStatus_; }

    // Asks every reader still alive to stop, waits for each to end while serving its calls onto
    // the UI thread, and frees the self-freeing ones. Runs by itself when the application quits.
    static void stopAll();

    // The Windows codes stored in tongxun, as the port's settings; nothing for a code that has
    // none. One and a half stop bits exist only where the platform has them.
    static std::optional<QSerialPort::StopBits> stopBitsFromCode(int code);
    static std::optional<QSerialPort::Parity> parityFromCode(int code);
    static std::optional<QSerialPort::DataBits> dataBitsFromCode(int code);

protected:
    void run() override { Execute(); }

private:
    void Execute();
    // One pass over what has arrived; false when the reader must end.
    bool readPass();
    // The weight text of a received buffer; nothing when it does not decode, or when the model
    // code is wrong (the reader then stops after the operator saw the message).
    std::optional<QString> decodeFrame(const QByteArray &buffer);
    void showText();  // UI thread only
    void configurePort(qint32 baudRate, int stopBits, int dataBits, int parity);
    void onFinished();  // UI thread

    QPointer<QObject> displayLabel;
    std::unique_ptr<QSerialPort> portHandle;
    QString lastText;
    QString unitText;
    qint32 modelCode = 0;

    Dialogs &dialogs_;
    PortStatus portStatus_ = PortStatus::NoSettings;
    bool autoDelete_ = false;
    bool portFailed_ = false;  // reader's thread only
};

// The reader started by the open weighing dialog, or none. UI thread only; a reader that ends
// clears it on the UI thread before it is freed.
extern TMyThread *scaleReader;
