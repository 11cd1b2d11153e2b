#include "forms/register/ticketsummary.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/register/columns.h"
#include "data/query.h"
#include "forms/common/cellformats.h"
#include "forms/common/weightmarks.h"

namespace {

QLabel *valueLabel(QWidget *parent, const char *name, int pixels) {
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setBold(true);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// The small mark under a weight, its height kept when empty, so that the summary's texts
// stay where they are whatever the current ticket's origins. Under, not beside: the top line
// fills the summary's width already at the window's first size.
QLabel *originLabel(QWidget *parent, const char *name) {
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setPixelSize(12);
    font.setBold(true);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setFixedHeight(label->fontMetrics().height());
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// A weight with its mark just under it.
QVBoxLayout *weightWithMark(QLabel *weight, QLabel *origin) {
    auto *pair = new QVBoxLayout;
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(0);
    pair->addWidget(weight);
    pair->addWidget(origin);
    return pair;
}

}  // namespace

TicketSummary::TicketSummary(Query &tickets, QWidget *parent) : QWidget(parent), tickets_(tickets) {
    plate_ = valueLabel(this, "SummaryPlate", 26);
    gross_ = valueLabel(this, "SummaryGross", 26);
    tare_ = valueLabel(this, "SummaryTare", 26);
    net_ = valueLabel(this, "SummaryNet", 30);
    capitals_ = valueLabel(this, "SummaryCapitals", 20);
    grossOrigin_ = originLabel(this, "SummaryGrossOrigin");
    tareOrigin_ = originLabel(this, "SummaryTareOrigin");
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(12, 2, 6, 4);
    layout->setHorizontalSpacing(24);
    layout->setVerticalSpacing(2);
    layout->addWidget(plate_, 0, 0);
    layout->addLayout(weightWithMark(gross_, grossOrigin_), 0, 1);
    layout->addLayout(weightWithMark(tare_, tareOrigin_), 0, 2);
    layout->addWidget(net_, 1, 0);
    layout->addWidget(capitals_, 1, 1, 1, 2);
    layout->setColumnStretch(3, 1);
    layout->setRowStretch(2, 1);
    // The window is as wide as the grid wants, whatever a ticket's texts: a long plate or
    // capitals are cut at the window's edge rather than widen it past the screen.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumWidth(0);
    setFocusPolicy(Qt::NoFocus);

    later_.setSingleShot(true);
    later_.setInterval(0);
    connect(&later_, &QTimer::timeout, this, &TicketSummary::update);
    const auto changed = [this] { later_.start(); };
    connect(&tickets_, &Query::resetDone, this, changed);
    connect(&tickets_, &Query::currentRowChanged, this, changed);
    connect(&tickets_, &Query::rowChanged, this, changed);
    connect(&tickets_, &Query::rowInserted, this, changed);
    connect(&tickets_, &Query::rowRemoved, this, changed);
    update();
}

void TicketSummary::update() {
    const bool shown = tickets_.isActive() && !tickets_.isEmpty() && tickets_.currentRow() >= 0;
    const auto value = [&](const QString &field) {
        return shown && tickets_.fieldIndex(field) >= 0 ? tickets_.value(field) : Value();
    };
    const auto line = [](const QString &caption, const QString &text, const QString &unit = {}) {
        return text.isEmpty() ? caption + QStringLiteral(" —") : caption + u' ' + text + unit;
    };
    const QString tonnes = QStringLiteral(" 吨");
    plate_->setText(line(column::Plate, value(column::Plate).asText()));
    gross_->setText(line(column::Gross, weightCellText(value(column::Gross)), tonnes));
    tare_->setText(line(column::Tare, weightCellText(value(column::Tare)), tonnes));
    net_->setText(line(column::Net, weightCellText(value(column::Net)), tonnes));
    capitals_->setText(line(column::Capitals, value(column::Capitals).asText()));
    const auto mark = [&](QLabel *label, const QString &field) {
        const WeightOrigin origin =
            shown && originOf_ ? originOf_(tickets_.currentRow(), field) : WeightOrigin::None;
        label->setText(weightorigins::markOf(origin));
        if (const QColor color = weightMarkColor(origin); color.isValid()) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, color);
            label->setPalette(palette);
        }
    };
    mark(grossOrigin_, column::Gross);
    mark(tareOrigin_, column::Tare);
}

void TicketSummary::setWeightOrigins(OriginOf originOf) {
    originOf_ = std::move(originOf);
    later_.start();
}

QString TicketSummary::shownText() const {
    return QStringList{plate_->text(), gross_->text(), tare_->text(), net_->text(),
                       capitals_->text()}
        .join(u'\n');
}
