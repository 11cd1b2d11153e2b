#include "forms/scale/weighingdialog.h"

#include <QLabel>
#include <QPushButton>

#include "core/dialogs.h"
#include "core/guarded.h"

WeighingDialog::WeighingDialog(Database &database, Dialogs &dialogs, QWidget *parent)
    : WeighingDialog(database, dialogs, MonotonicClock::system(), parent) {}

WeighingDialog::WeighingDialog(Database &database, Dialogs &dialogs, const MonotonicClock &clock,
                               QWidget *parent)
    : QDialog(parent),
      labels_(this, 67, 32),
      database_(database),
      dialogs_(dialogs),
      clock_(clock) {
    setWindowTitle(QStringLiteral("过磅"));
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(520, 190);

    labels_.weight()->setObjectName(QStringLiteral("Label1"));
    labels_.weight()->setGeometry(15, 16, 392, 88);
    labels_.load()->setObjectName(QStringLiteral("Label2"));
    labels_.load()->setGeometry(407, 16, 98, 88);
    labels_.link()->setObjectName(QStringLiteral("Label3"));
    labels_.link()->setGeometry(15, 112, 490, 22);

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
    // The reader's last states are served while it stops: nobody is told of them any more,
    // whose owner may be half destroyed by now.
    blockSignals(true);
    stopReader();
}

void WeighingDialog::reset() {
    weightText_.clear();
    weight_ = {};
    weightIsNet_ = false;
    state_ = ScaleState();
    showState(state_);
    labels_.link()->clear();  // no link before "读取"
}

void WeighingDialog::showState(const ScaleState &state) {
    state_ = state;
    labels_.show(state);
    confirmButton_->setEnabled(state.confirmable());
    Q_EMIT stateShown(state);
}

void WeighingDialog::onReadClicked() {
    if (reader_)
        return;
    // Settings that cannot be read go to the default error report; the button stays enabled
    // for another try.
    if (!runHandler(dialogs_, [&] {
            const std::optional<ScaleSettings> settings = readScaleSettings(database_);
            reader_ = std::make_unique<ScaleReader>(settings, clock_);
            if (settings)
                floorTonnes_ = settings->floorTonnes;
        }))
        return;
    connect(reader_.get(), &ScaleReader::stateShown, this, &WeighingDialog::showState);
    connect(reader_.get(), &ScaleReader::modelCodeRefused, this,
            [this] { dialogs_.showMessage(QStringLiteral("输入型号不正确！")); });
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
    if (!now.confirmable() || now.text != labels_.weight()->text()) {
        showState(now);
        return;
    }
    weightText_ = now.text;
    weight_ = now.weight;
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
