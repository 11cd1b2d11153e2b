#include "forms/scale/dibang_unit.h"

#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QThread>

#include "app/dialogs.h"
#include "data/errors.h"

Tdibang_Form *dibang_Form = nullptr;

Tdibang_Form::Tdibang_Form(TDataModule1 &dataModule, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), dataModule_(dataModule), dialogs_(dialogs) {
    setWindowTitle(QStringLiteral("过磅"));
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(420, 162);

    Label1 = new QLabel(QStringLiteral("0.0"), this);
    Label1->setGeometry(15, 16, 392, 88);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setAutoFillBackground(true);
    QPalette palette = Label1->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, QColor(0x00, 0xFF, 0x00));
    Label1->setPalette(palette);
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(67);
    Label1->setFont(font);

    Button1 = new QPushButton(QStringLiteral("读取"), this);
    Button1->setGeometry(96, 120, 75, 25);
    Button2 = new QPushButton(QStringLiteral("确认"), this);
    Button2->setGeometry(264, 120, 75, 25);

    connect(Button1, &QPushButton::clicked, this, &Tdibang_Form::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tdibang_Form::Button2Click);

    FormCreate();
}

void Tdibang_Form::FormCreate() {
    weightText.clear();
}

void Tdibang_Form::Button1Click() {
    TMyThread *reader = nullptr;
    try {
        reader = new TMyThread(true, Label1, dataModule_, dialogs_);
    } catch (const Error &e) {
        // The settings could not be read: the button stays enabled for another try.
        dialogs_.showError(e.text());
        return;
    }
    scaleReader = reader;
    reader->setAutoDelete(true);
    reader->start();
    Button1->setEnabled(false);
}

void Tdibang_Form::Button2Click() {
    weightText = Label1->text();
    accept();
}

void Tdibang_Form::done(int result) {
    FormClose();
    QDialog::done(result);
}

void Tdibang_Form::FormClose() {
    // scaleReader holds only a reader still running: one that ended has cleared it.
    if (scaleReader) {
        scaleReader->requestInterruption();
        // Gives the reader time to finish its pass and release the port.
        QThread::msleep(500);
        scaleReader = nullptr;
    }
}
