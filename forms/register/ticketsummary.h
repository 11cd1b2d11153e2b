#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

#include "core/register/weightorigins.h"

class QLabel;
class Query;

// The current ticket at a glance, beside the live weight: its plate, both weights, the net
// weight and its capitals in large type, so that the operator reads the net without scrolling
// the grid. It follows the list's current row and every change of it, unsaved ones included.
class TicketSummary : public QWidget {
    Q_OBJECT

public:
    explicit TicketSummary(Query &tickets, QWidget *parent = nullptr);

    // What it shows now, one value a line ("车号 豫A12345").
    QString shownText() const;

    // Where a row's weight (毛重 or 皮重) came from: a typed one is marked "手工" and a stored
    // tare "预置皮重" beside it. No marks unless set.
    using OriginOf = std::function<WeightOrigin(int row, const QString &column)>;
    void setWeightOrigins(OriginOf originOf);

private:
    void update();

    Query &tickets_;
    QLabel *plate_;
    QLabel *gross_;
    QLabel *tare_;
    QLabel *grossOrigin_;
    QLabel *tareOrigin_;
    OriginOf originOf_;
    QLabel *net_;
    QLabel *capitals_;
    // Folds the changes of one command (a weight brings its time, net and capitals) into one
    // redraw once the event loop is back.
    QTimer later_;
};
