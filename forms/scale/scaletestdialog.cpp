#include "forms/scale/scaletestdialog.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/dialogs.h"

namespace {

// The fixed-pitch font keeps the two-digit hex values of successive lines in columns.
QPlainTextEdit *byteView(QWidget *parent, const QString &name) {
    auto *view = new QPlainTextEdit(parent);
    view->setObjectName(name);
    view->setReadOnly(true);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return view;
}

// Printable ASCII as it is, line ends named and kept as lines, every other byte in hex.
QString asText(const QByteArray &bytes) {
    // The bytes 02 41 0D 0A come out as <02>A\r\n, followed by a real line break from the last
    // one.
    QString text;
    for (const char c : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative without the cast and would
        // not print as two hex digits.
        const auto b = static_cast<unsigned char>(c);
        if (b == '\n')
            text += QStringLiteral("\\n\n");
        else if (b == '\r')
            text += QStringLiteral("\\r");
        else if (b >= 0x20 && b < 0x7F)
            text += QChar(b);
        else
            text += QStringLiteral("<%1>").arg(b, 2, 16, QChar(u'0')).toUpper();
    }
    return text;
}

}  // namespace

// The settings are copied into the dialog, so each new capture uses the values given here,
// whatever is edited elsewhere meanwhile.
ScaleTestDialog::ScaleTestDialog(const ScaleSettings &settings, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), settings_(settings), dialogs_(dialogs) {
    setWindowTitle(QStringLiteral("通讯测试"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(520, 400);

    readingLabel_ = new QLabel(this);
    readingLabel_->setObjectName(QStringLiteral("Label1"));
    QFont big = readingLabel_->font();
    big.setPixelSize(28);
    readingLabel_->setFont(big);
    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("Label2"));
    statusLabel_->setWordWrap(true);
    hexView_ = byteView(this, QStringLiteral("Memo1"));
    textView_ = byteView(this, QStringLiteral("Memo2"));
    againButton_ = new QPushButton(QStringLiteral("重新测试"), this);
    againButton_->setObjectName(QStringLiteral("Button1"));
    closeButton_ = new QPushButton(QStringLiteral("关闭"), this);
    closeButton_->setObjectName(QStringLiteral("Button2"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(readingLabel_);
    layout->addWidget(statusLabel_);
    layout->addWidget(new QLabel(QStringLiteral("收到的字节（十六进制）"), this));
    layout->addWidget(hexView_, 1);
    layout->addWidget(new QLabel(QStringLiteral("收到的字节（文本）"), this));
    layout->addWidget(textView_, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(againButton_);
    buttons->addWidget(closeButton_);
    layout->addLayout(buttons);

    captureTimer_.setSingleShot(true);
    connect(&captureTimer_, &QTimer::timeout, this, &ScaleTestDialog::stopCapture);
    connect(againButton_, &QPushButton::clicked, this, &ScaleTestDialog::startCapture);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
}

void ScaleTestDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // A dialog can be shown again after being hidden; only the first showing starts a capture by
    // itself.
    if (!shownBefore_) {
        shownBefore_ = true;
        startCapture();
    }
}

ScaleTestDialog::~ScaleTestDialog() {
    // The labels that stopCapture writes to still exist here, since QWidget deletes its children
    // after this body. After done() there is no reader left and the call returns early.
    stopCapture();
}

void ScaleTestDialog::startCapture() {
    stopCapture();
    hexView_->clear();
    textView_->clear();
    shownBytes_ = 0;
    lastLink_ = ScaleState::Link::Connected;
    readingLabel_->setText(QStringLiteral("—"));
    reader_ = std::make_unique<ScaleReader>(settings_);
    reader_->setEchoBytes(true);
    connect(reader_.get(), &ScaleReader::bytesReceived, this, &ScaleTestDialog::showBytes);
    connect(reader_.get(), &ScaleReader::stateShown, this, &ScaleTestDialog::showState);
    connect(reader_.get(), &ScaleReader::modelCodeRefused, this,
            [this] { dialogs_.showMessage(QStringLiteral("输入型号不正确！")); });
    showState(reader_->state());
    reader_->start();
    againButton_->setEnabled(false);
    captureTimer_.start(captureMs_);
}

void ScaleTestDialog::stopCapture() {
    captureTimer_.stop();
    // Without a reader the closing message of the last capture stays as it is, so repeated calls
    // change nothing.
    if (!reader_)
        return;
    reader_->stopAndWait();
    reader_.reset();
    // A line that stayed silent keeps saying so.
    const QString ended = QStringLiteral("测试结束，共收到 %1 字节").arg(shownBytes_);
    statusLabel_->setText(lastLink_ == ScaleState::Link::Connected
                              ? ended
                              : lastStatus_ + QStringLiteral("；") + ended);
    againButton_->setEnabled(true);
}

void ScaleTestDialog::done(int result) {
    // Ends the reader before the base class closes the dialog, so the port is free by the time
    // exec() returns.
    stopCapture();
    QDialog::done(result);
}

void ScaleTestDialog::showBytes(const QByteArray &bytes) {
    if (shownBytes_ >= maxShownBytes)
        return;
    // With 4090 bytes shown and 20 arriving, only 6 are taken. That reaches 4096, so the dots are
    // added once and later calls return at the top.
    const QByteArray shown = bytes.left(maxShownBytes - shownBytes_);
    QString hex;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // Sixteen bytes a line, counted over the whole capture.
        const qsizetype at = shownBytes_ + i;
        // The separator goes before a byte, so it does not matter how the bytes are split into
        // chunks: after a chunk of 10, the next starts with a space and breaks the line before
        // byte 16.
        if (at > 0)
            hex += at % 16 == 0 ? u'\n' : u' ';
        hex += QStringLiteral("%1")
                   .arg(static_cast<unsigned char>(shown[i]), 2, 16, QChar(u'0'))
                   .toUpper();
    }
    shownBytes_ += shown.size();
    if (shownBytes_ >= maxShownBytes)
        hex += QStringLiteral(" ……");
    // insertPlainText writes at the cursor and replaces a selection, and the user may have clicked
    // or selected in the view; moving to the end first keeps the bytes in order.
    hexView_->moveCursor(QTextCursor::End);
    hexView_->insertPlainText(hex);
    textView_->moveCursor(QTextCursor::End);
    textView_->insertPlainText(asText(shown));
}

void ScaleTestDialog::showState(const ScaleState &state) {
    QStringList reading;
    if (!state.text.isEmpty())
        reading << state.text;
    if (!state.loadText().isEmpty())
        reading << state.loadText();
    if (state.net)
        reading << QStringLiteral("净重");
    // Model code 1's bare bytes: read by position alone, no check covers them.
    if (state.unchecked && !state.text.isEmpty())
        reading << QStringLiteral("未校验");
    // A state with nothing to read leaves the last reading standing, or the dash set by
    // startCapture.
    if (!reading.isEmpty())
        readingLabel_->setText(reading.join(QStringLiteral("  ")));
    lastLink_ = state.link;
    lastStatus_ = state.statusText();
    statusLabel_->setText(lastStatus_);
}
