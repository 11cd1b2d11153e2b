#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "core/scale/scalereader.h"
#include "forms/scale/weightlabels.h"

class Dialogs;
class QPushButton;
class Database;

// "过磅": shows the live weight and hands the confirmed weight, its text and number, to its
// caller.
//
//     auto *dialog = new WeighingDialog(database, dialogs, mainWindow);
//     dialog->exec();
//     if (!dialog->weightText().isEmpty()) ...   // empty unless "确认" was pressed
//
// "确认" hands on only a fresh, settled weight the ticket can take; before the first frame, on a
// stale or broken link, on an overload, a negative reading or while the load moves, it is
// disabled, and pressed it asks the reader once more for the weight at that moment. Settled
// needs the motion detector and, where the format carries one, the indicator's own word. The
// dialog owns its reader: when the dialog has closed, the reader has ended and the port is
// free.
class WeighingDialog : public QDialog {
    Q_OBJECT

public:
    WeighingDialog(Database &database, Dialogs &dialogs, QWidget *parent = nullptr);
    // Its reader judges the weight by `clock`.
    WeighingDialog(Database &database, Dialogs &dialogs, const MonotonicClock &clock,
                   QWidget *parent = nullptr);
    ~WeighingDialog() override;

    // The confirmed weight; empty unless "确认" was pressed.
    const QString &weightText() const { return weightText_; }
    // The same weight as a number.
    const Weight &weight() const { return weight_; }
    // The indicator marked the confirmed weight as net (its own tare taken off).
    bool weightIsNet() const { return weightIsNet_; }
    // Below this many tonnes a confirmed weight is an empty scale (from the settings 读取 read).
    double floorTonnes() const { return floorTonnes_; }

    // Every way of closing passes here: "确认", the title bar, Escape.
    void done(int result) override;

    void onReadClicked();
    void onConfirmClicked();

    // Shows what the reader knows: the weight, its freshness and motion, the link.
    void showState(const ScaleState &state);
    // The reader "读取" started, until the dialog closes; none before.
    ScaleReader *reader() const { return reader_.get(); }

Q_SIGNALS:
    // Every state the dialog shows, as its reader handed it on.
    void stateShown(const ScaleState &state);

private:
    WeightLabels labels_;  // the weight, "稳定"/"动态"/"超载" beside it, the link under it
    QPushButton *readButton_;
    QPushButton *confirmButton_;
    QString weightText_;
    Weight weight_;
    bool weightIsNet_ = false;
    double floorTonnes_ = ScaleSettings::defaultFloorTonnes;

    void reset();
    void stopReader();

    Database &database_;
    Dialogs &dialogs_;
    const MonotonicClock &clock_;
    ScaleState state_;
    std::unique_ptr<ScaleReader> reader_;
};
