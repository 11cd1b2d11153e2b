#include "forms/scale/weighingdialog.h"

#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "core/dialogs.h"
#include "core/guarded.h"

namespace {
const QColor liveColor(0x00, 0xFF, 0x00);
const QColor staleColor(0x70, 0x70, 0x70);
const QColor movingColor(0xFF, 0xA0, 0x00);
const QColor overloadColor(0xFF, 0x30, 0x30);
}  // namespace

WeighingDialog::WeighingDialog(Database &database, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), database_(database), dialogs_(dialogs) {
    setWindowTitle(QStringLiteral("过磅"));
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(520, 190);

    weightLabel_ = new QLabel(QStringLiteral("0.0"), this);
    weightLabel_->setObjectName(QStringLiteral("Label1"));
    weightLabel_->setGeometry(15, 16, 392, 88);
    weightLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    weightLabel_->setAutoFillBackground(true);
    QPalette palette = weightLabel_->palette();
    palette.setColor(QPalette::Window, Qt::black);
    weightLabel_->setPalette(palette);
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(67);
    weightLabel_->setFont(font);

    motionLabel_ = new QLabel(this);
    motionLabel_->setObjectName(QStringLiteral("Label2"));
    motionLabel_->setGeometry(407, 16, 98, 88);
    motionLabel_->setAlignment(Qt::AlignCenter);
    motionLabel_->setAutoFillBackground(true);
    motionLabel_->setPalette(palette);
    font.setPixelSize(32);
    motionLabel_->setFont(font);

    linkLabel_ = new QLabel(this);
    linkLabel_->setObjectName(QStringLiteral("Label3"));
    linkLabel_->setGeometry(15, 112, 490, 22);

    readButton_ = new QPushButton(QStringLiteral("读取"), this);
    readButton_->setObjectName(QStringLiteral("Button1"));
    readButton_->setGeometry(146, 150, 75, 25);
    confirmButton_ = new QPushButton(QStringLiteral("确认"), this);
    confirmButton_->setObjectName(QStringLiteral("Button2"));
    confirmButton_->setGeometry(314, 150, 75, 25);

    connect(readButton_, &QPushButton::clicked, this, &WeighingDialog::onReadClicked);
    connect(confirmButton_, &QPushButton::clicked, this, &WeighingDialog::onConfirmClicked);

    reset();
}

WeighingDialog::~WeighingDialog() {
    stopReader();
}

void WeighingDialog::reset() {
    weightText_.clear();
    weightIsNet_ = false;
    state_ = ScaleState();
    showState(state_);
    linkLabel_->clear();  // no link before "读取"
}

void WeighingDialog::showState(const ScaleState &state) {
    state_ = state;
    if (!state.text.isEmpty())
        weightLabel_->setText(state.text);
    // Grey while the weight is not fresh, so that an old figure never passes for a live one.
    QPalette palette = weightLabel_->palette();
    switch (state.tone()) {
        case ScaleState::Tone::Live:
            palette.setColor(QPalette::WindowText, liveColor);
            break;
        case ScaleState::Tone::Stale:
            palette.setColor(QPalette::WindowText, staleColor);
            break;
        case ScaleState::Tone::Refused:
            palette.setColor(QPalette::WindowText, overloadColor);
            break;
    }
    weightLabel_->setPalette(palette);

    palette = motionLabel_->palette();
    palette.setColor(QPalette::WindowText, state.overload ? overloadColor
                                           : state.stable ? liveColor
                                                          : movingColor);
    motionLabel_->setPalette(palette);
    motionLabel_->setText(state.loadText());

    palette = linkLabel_->palette();
    palette.setColor(QPalette::WindowText,
                     state.link == ScaleState::Link::Connected && state.refusal.isEmpty()
                         ? QColor(0x00, 0x80, 0x00)
                         : QColor(0xC0, 0x00, 0x00));
    linkLabel_->setPalette(palette);
    linkLabel_->setText(state.net ? state.statusText() + QStringLiteral("（仪表显示净重）")
                                  : state.statusText());

    confirmButton_->setEnabled(state.confirmable());
}

void WeighingDialog::onReadClicked() {
    if (reader_)
        return;
    // Settings that cannot be read go to the default error report; the button stays enabled
    // for another try.
    if (!runHandler(dialogs_, [&] {
            const std::optional<ScaleSettings> settings = readScaleSettings(database_);
            reader_ = std::make_unique<ScaleReader>(settings, dialogs_);
            if (settings)
                floorTonnes_ = settings->floorTonnes;
        }))
        return;
    connect(reader_.get(), &ScaleReader::stateShown, this, &WeighingDialog::showState);
    showState(reader_->state());
    // A port missing now may be plugged in while the dialog is open.
    reader_->setRetryOpen(true);
    reader_->start();
    readButton_->setEnabled(false);
}

void WeighingDialog::onConfirmClicked() {
    if (!reader_ || !state_.confirmable())
        return;
    // The display may be a pass behind the indicator (or far more, after the window was busy):
    // the weight must still be the one shown, fresh and settled, now.
    const ScaleState now = reader_->stateNow();
    if (!now.confirmable() || now.text != weightLabel_->text()) {
        showState(now);
        return;
    }
    weightText_ = now.text;
    weightIsNet_ = now.net;
    accept();
}

void WeighingDialog::done(int result) {
    stopReader();
    QDialog::done(result);
}

void WeighingDialog::stopReader() {
    if (!reader_)
        return;
    // Ends within one read of the port (a few tens of milliseconds), which it then lets go.
    reader_->stopAndWait();
    reader_.reset();
}
