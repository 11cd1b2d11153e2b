#pragma once

#include "core/scale/scalestate.h"

class QLabel;
class QWidget;

// The live weight as the weighing dialog and the register's panel both show it: the figures on
// black, green while live, grey when not fresh (so that an old figure never passes for the load
// now), red when the ticket cannot take it; "稳定", "动态" or "超载" beside them; the link's state
// under them. The labels are children of `parent`; their owner places them.
class WeightLabels {
public:
    WeightLabels(QWidget *parent, int digitPixels, int loadPixels);

    QLabel *weight() const { return weight_; }
    QLabel *load() const { return load_; }
    QLabel *link() const { return link_; }

    void show(const ScaleState &state);

private:
    QLabel *weight_;
    QLabel *load_;
    QLabel *link_;
};
