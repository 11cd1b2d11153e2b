#include "forms/scale/liveweightpanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/error.h"
#include "core/dialogs.h"

Q_LOGGING_CATEGORY(lcPanel, "bangdan.scale.panel")

LiveWeightPanel::LiveWeightPanel(Database &database, Dialogs &dialogs, const MonotonicClock &clock,
                                 QWidget *parent)
    : QWidget(parent),
      // Figures about 2 cm high on a usual screen: read from the operator's chair and beyond.
      labels_(this, 80, 40),
      weighButton_(new QPushButton(QStringLiteral("过磅"), this)),
      database_(database),
      dialogs_(dialogs),
      clock_(clock) {
    labels_.weight()->setObjectName(QStringLiteral("LiveWeightLabel"));
    labels_.weight()->setFixedSize(400, 100);
    labels_.load()->setObjectName(QStringLiteral("LiveLoadLabel"));
    labels_.load()->setFixedSize(110, 100);
    labels_.link()->setObjectName(QStringLiteral("LiveLinkLabel"));
    labels_.link()->setWordWrap(true);
    // The register shows the current ticket to the right of the panel.
    labels_.link()->setFixedWidth(190);
    weighButton_->setObjectName(QStringLiteral("WeighButton"));
    weighButton_->setFixedSize(75, 25);
    // The grid keeps the focus: the button is for the mouse, F3 for the keyboard.
    weighButton_->setFocusPolicy(Qt::NoFocus);

    // As high as the figures: the grid keeps the rest of the window.
    setFixedHeight(104);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(0);
    layout->addWidget(labels_.weight());
    layout->addWidget(labels_.load());
    auto *side = new QVBoxLayout;
    side->setContentsMargins(12, 0, 0, 0);
    side->addWidget(labels_.link());
    side->addWidget(weighButton_, 0, Qt::AlignLeft);
    side->addStretch();
    layout->addLayout(side);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    showState(state_);
}

LiveWeightPanel::~LiveWeightPanel() {
    // The reader's last states are served while it stops: nobody is told of them any more,
    // whose owner may be half destroyed by now.
    blockSignals(true);
    stopReader();
}

void LiveWeightPanel::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!started_)
        start();
}

void LiveWeightPanel::start() {
    started_ = true;
    stopReader();
    if (pauses_ > 0)
        return;
    std::optional<ScaleSettings> settings;
    try {
        settings = readScaleSettings(database_);
    } catch (const Error &error) {
        // The weighing dialog says so when it is opened; the register works on without a panel.
        qCInfo(lcPanel) << "no live weight: the scale settings cannot be read:" << error.text();
    }
    if (!settings || settings->portName.trimmed().isEmpty()) {
        hide();
        return;
    }
    floorTonnes_ = settings->floorTonnes;
    reader_ = std::make_unique<ScaleReader>(settings, clock_);
    connect(reader_.get(), &ScaleReader::stateShown, this, &LiveWeightPanel::showState);
    connect(reader_.get(), &ScaleReader::modelCodeRefused, this,
            [this] { dialogs_.showMessage(QStringLiteral("输入型号不正确！")); });
    showState(reader_->state());
    // A port missing now may be plugged in later.
    reader_->setRetryOpen(true);
    reader_->start();
    show();
}

void LiveWeightPanel::stopReader() {
    if (!reader_)
        return;
    // Ends within one read of the port, which it then lets go.
    reader_->stopAndWait();
    reader_.reset();
}

ScaleState LiveWeightPanel::stateNow() const {
    return reader_ ? reader_->stateNow() : state_;
}

QString LiveWeightPanel::shownText() const {
    return labels_.weight()->text();
}

void LiveWeightPanel::showState(const ScaleState &state) {
    state_ = state;
    labels_.show(state);
    Q_EMIT stateShown(state);
}

LiveWeightPanel::Pause::Pause(LiveWeightPanel &panel) : panel_(&panel) {
    if (panel.pauses_++ > 0)
        return;
    panel.stopReader();
    ScaleState paused = panel.state_;
    paused.fresh = paused.stable = paused.net = paused.overload = false;
    paused.refusal.clear();
    panel.showState(paused);
    panel.labels_.link()->setText(QStringLiteral("暂停：另一窗口正在使用串口"));
}

LiveWeightPanel::Pause::~Pause() {
    if (!panel_ || --panel_->pauses_ > 0 || !panel_->started_)
        return;
    // The settings may have changed meanwhile.
    panel_->start();
}
