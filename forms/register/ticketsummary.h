#pragma once

#include <QTimer>
#include <QWidget>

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

private:
    void update();

    Query &tickets_;
    QLabel *plate_;
    QLabel *gross_;
    QLabel *tare_;
    QLabel *net_;
    QLabel *capitals_;
    // Folds the changes of one command (a weight brings its time, net and capitals) into one
    // redraw once the event loop is back.
    QTimer later_;
};
