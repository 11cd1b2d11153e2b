#pragma once

#include <QDialog>
#include <QString>

#include "forms/scale/mythread.h"

class Dialogs;
class QLabel;
class QPushButton;
class TDataModule1;

// "过磅": shows the live weight and hands the confirmed weight text to its caller.
//
//     auto *dialog = new Tdibang_Form(dataModule, dialogs, mainWindow);
//     dibang_Form = dialog;
//     dialog->exec();
//     if (!dialog->weightText.isEmpty()) ...   // empty unless "确认" was pressed
//
// "确认" hands on only a fresh, settled weight; before the first frame, on a stale or broken
// link, on an overload or while the load moves, it is disabled. When exec() returns, a reader
// the dialog started has been asked to stop and scaleReader is none.
class Tdibang_Form : public QDialog {
    Q_OBJECT

public:
    Tdibang_Form(TDataModule1 &dataModule, Dialogs &dialogs, QWidget *parent = nullptr);

    QString weightText;

    QLabel *Label1;  // the weight
    QLabel *Label2;  // "稳定" or "动态", beside the weight
    QLabel *Label3;  // the state of the link, under the weight
    QPushButton *Button1;
    QPushButton *Button2;

    // Every way of closing passes here: "确认", the title bar, Escape.
    void done(int result) override;

    void Button1Click();
    void Button2Click();

    // Shows what the reader knows: the weight, its freshness and motion, the link.
    void showState(const ScaleState &state);
    const ScaleState &scaleState() const { return state_; }

private:
    void FormCreate();
    void FormClose();

    TDataModule1 &dataModule_;
    Dialogs &dialogs_;
    ScaleState state_;
};

// The weighing dialog being shown; its caller sets it.
extern Tdibang_Form *dibang_Form;
