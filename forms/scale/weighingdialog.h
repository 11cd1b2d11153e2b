#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include "core/scale/scalereader.h"

class Dialogs;
class QLabel;
class QPushButton;
class Database;

// "过磅": shows the live weight and hands the confirmed weight text to its caller.
//
//     auto *dialog = new WeighingDialog(database, dialogs, mainWindow);
//     dialog->exec();
//     if (!dialog->weightText().isEmpty()) ...   // empty unless "确认" was pressed
//
// "确认" hands on only a fresh, settled weight; before the first frame, on a stale or broken
// link, on an overload or while the load moves, it is disabled. Settled is what the indicator
// says where its format carries it, else what the motion detector finds. When exec() returns, a
// reader the dialog started has been asked to stop.
class WeighingDialog : public QDialog {
    Q_OBJECT

public:
    WeighingDialog(Database &database, Dialogs &dialogs, QWidget *parent = nullptr);

    // The confirmed weight; empty unless "确认" was pressed.
    const QString &weightText() const { return weightText_; }

    // Every way of closing passes here: "确认", the title bar, Escape.
    void done(int result) override;

    void onReadClicked();
    void onConfirmClicked();

    // Shows what the reader knows: the weight, its freshness and motion, the link.
    void showState(const ScaleState &state);
    const ScaleState &scaleState() const { return state_; }
    // The reader "读取" started, while it runs and until the dialog closes; none before.
    ScaleReader *reader() const { return reader_.data(); }

private:
    QLabel *weightLabel_;  // the weight
    QLabel *motionLabel_;  // "稳定", "动态" or "超载", beside the weight
    QLabel *linkLabel_;    // the state of the link, under the weight
    QPushButton *readButton_;
    QPushButton *confirmButton_;
    QString weightText_;

    void reset();
    void stopReader();

    Database &database_;
    Dialogs &dialogs_;
    ScaleState state_;
    // The reader frees itself when it has ended, which clears this.
    QPointer<ScaleReader> reader_;
};
