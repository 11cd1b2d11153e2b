#include "forms/scale/weightlabels.h"

#include <QFont>
#include <QLabel>
#include <QPalette>

namespace {
const QColor liveColor(0x00, 0xFF, 0x00);
const QColor staleColor(0x70, 0x70, 0x70);
const QColor movingColor(0xFF, 0xA0, 0x00);
const QColor overloadColor(0xFF, 0x30, 0x30);

void setTextColor(QLabel *label, const QColor &color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}
}  // namespace

WeightLabels::WeightLabels(QWidget *parent, int digitPixels, int loadPixels)
    : weight_(new QLabel(QStringLiteral("0.0"), parent)),
      load_(new QLabel(parent)),
      link_(new QLabel(parent)) {
    weight_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    weight_->setAutoFillBackground(true);
    QPalette palette = weight_->palette();
    palette.setColor(QPalette::Window, Qt::black);
    weight_->setPalette(palette);
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(digitPixels);
    weight_->setFont(font);

    load_->setAlignment(Qt::AlignCenter);
    load_->setAutoFillBackground(true);
    load_->setPalette(palette);
    font.setPixelSize(loadPixels);
    load_->setFont(font);
}

void WeightLabels::show(const ScaleState &state) {
    if (!state.text.isEmpty())
        weight_->setText(state.text);
    switch (state.tone()) {
        case ScaleState::Tone::Live:
            setTextColor(weight_, liveColor);
            break;
        case ScaleState::Tone::Stale:
            setTextColor(weight_, staleColor);
            break;
        case ScaleState::Tone::Refused:
            setTextColor(weight_, overloadColor);
            break;
    }
    setTextColor(load_, state.overload ? overloadColor : state.stable ? liveColor : movingColor);
    load_->setText(state.loadText());
    setTextColor(link_, state.link == ScaleState::Link::Connected && state.refusal.isEmpty()
                            ? QColor(0x00, 0x80, 0x00)
                            : QColor(0xC0, 0x00, 0x00));
    link_->setText(state.net ? state.statusText() + QStringLiteral("（仪表显示净重）")
                             : state.statusText());
}
