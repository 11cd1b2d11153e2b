#pragma once

#include <QDialog>
#include <QTimer>
#include <memory>

#include "core/scale/scalereader.h"
#include "core/scale/scalesettings.h"

class Dialogs;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// "通讯测试": listens to the indicator for a few seconds with the settings being edited and
// shows the bytes as they arrive, in hex and as text, and what they decode to, so that whoever
// installs an indicator sees what it really sends.
//
// A capture starts when the dialog is first shown and ends by itself after captureMs();
// "重新测试" starts another. The port is free again when a capture has ended and when the dialog
// closes.
class ScaleTestDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int defaultCaptureMs = 5000;
    // Beyond this many bytes a capture shows no more (a flood is no indicator).
    static constexpr qsizetype maxShownBytes = 4096;

    ScaleTestDialog(const ScaleSettings &settings, Dialogs &dialogs, QWidget *parent = nullptr);
    ~ScaleTestDialog() override;

    int captureMs() const { return captureMs_; }
    // For the next capture.
    void setCaptureMs(int ms) { captureMs_ = ms; }
    bool isCapturing() const { return reader_ != nullptr; }

    // Every way of closing passes here.
    void done(int result) override;

    void startCapture();
    void stopCapture();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showBytes(const QByteArray &bytes);
    void showState(const ScaleState &state);

    QLabel *readingLabel_;  // the decoded weight and the load's state
    QLabel *statusLabel_;   // the link
    QPlainTextEdit *hexView_;
    QPlainTextEdit *textView_;
    QPushButton *againButton_;
    QPushButton *closeButton_;

    ScaleSettings settings_;
    Dialogs &dialogs_;
    int captureMs_ = defaultCaptureMs;
    QTimer captureTimer_;
    std::unique_ptr<ScaleReader> reader_;
    qsizetype shownBytes_ = 0;
    ScaleState::Link lastLink_ = ScaleState::Link::Connected;  // as the capture last showed
    QString lastStatus_;
    bool shownBefore_ = false;
};
