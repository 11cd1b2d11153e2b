/*
 * Drives the weighing dialog: one button starts a serial reader thread, the other accepts the
 * weight on display. Each state the reader reports goes through showState(), which keeps a copy in
 * state_ and repaints weight, motion word, link line and confirm button from it. Confirming copies
 * the label's text into weightText before the dialog is accepted; closing in another way leaves
 * the text empty. Closing runs through done(), which asks a running reader to stop before the
 * dialog returns its result.
 */
#include "forms/scale/dibang_unit.h"

#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QThread>

#include "app/dialogs.h"
#include "data/errors.h"

Tdibang_Form *dibang_Form = nullptr;

namespace {
const QColor liveColor(0x00, 0xFF, 0x00);
const QColor staleColor(0x70, 0x70, 0x70);
const QColor movingColor(0xFF, 0xA0, 0x00);
}  // namespace

Tdibang_Form::Tdibang_Form(TDataModule1 &dataModule, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), dataModule_(dataModule), dialogs_(dialogs) {
    setWindowTitle(QStringLiteral("过磅"));
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(520, 190);

    Label1 = new QLabel(QStringLiteral("0.0"), this);
    Label1->setGeometry(15, 16, 392, 88);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setAutoFillBackground(true);
    QPalette palette = Label1->palette();
    palette.setColor(QPalette::Window, Qt::black);
    Label1->setPalette(palette);
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(67);
    Label1->setFont(font);

    Label2 = new QLabel(this);
    Label2->setGeometry(407, 16, 98, 88);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setAutoFillBackground(true);
    Label2->setPalette(palette);
    font.setPixelSize(32);
    Label2->setFont(font);

    Label3 = new QLabel(this);
    Label3->setGeometry(15, 112, 490, 22);

    Button1 = new QPushButton(QStringLiteral("读取"), this);
    Button1->setGeometry(146, 150, 75, 25);
    Button2 = new QPushButton(QStringLiteral("确认"), this);
    Button2->setGeometry(314, 150, 75, 25);

    connect(Button1, &QPushButton::clicked, this, &Tdibang_Form::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tdibang_Form::Button2Click);

    // Comes last because it calls showState(), which touches all three labels and Button2.
    FormCreate();
}

void Tdibang_Form::FormCreate() {
    weightText.clear();
    state_ = ScaleState();
    // Must run before Label3 is cleared, since showState() writes the link text there.
    showState(state_);
    Label3->clear();  // no link before "读取"
}

void Tdibang_Form::showState(const ScaleState &state) {
    state_ = state;
    // An empty text leaves the previous figure standing; only its colour changes.
    if (!state.text.isEmpty())
        Label1->setText(state.text);
    // Grey while the weight is not fresh, so that an old figure never passes for a live one.
    QPalette palette = Label1->palette();
    palette.setColor(QPalette::WindowText, state.fresh ? liveColor : staleColor);
    Label1->setPalette(palette);

    palette = Label2->palette();
    palette.setColor(QPalette::WindowText, state.stable ? liveColor : movingColor);
    Label2->setPalette(palette);
    // Freshness is tested first: a state that is stable but no longer fresh shows no word at all.
    Label2->setText(!state.fresh   ? QString()
                    : state.stable ? QStringLiteral("稳定")
                                   : QStringLiteral("动态"));

    palette = Label3->palette();
    palette.setColor(QPalette::WindowText, state.link == ScaleState::Link::Connected
                                               ? QColor(0x00, 0x80, 0x00)
                                               : QColor(0xC0, 0x00, 0x00));
    Label3->setPalette(palette);
    Label3->setText(state.statusText());

    Button2->setEnabled(state.confirmable());
}

void Tdibang_Form::Button1Click() {
    TMyThread *reader = nullptr;
    try {
        // Created suspended, so that the signal is connected and auto-delete set before the thread
        // runs.
        reader = new TMyThread(true, Label1, dataModule_, dialogs_);
    } catch (const Error &e) {
        // The settings could not be read: the button stays enabled for another try.
        dialogs_.showError(e.text());
        return;
    }
    connect(reader, &TMyThread::stateShown, this, &Tdibang_Form::showState);
    showState(reader->state());
    // A reader whose port did not open ends as soon as it starts; its onFinished() then clears
    // this pointer and frees the object.
    scaleReader = reader;
    reader->setAutoDelete(true);
    reader->start();
    Button1->setEnabled(false);
}

void Tdibang_Form::Button2Click() {
    // The slot is public, so the state is tested here as well as through the disabled button.
    if (!state_.confirmable())
        return;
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
        // The thread is not waited for: with auto-delete on, it is freed in onFinished() once it
        // has ended.
        scaleReader = nullptr;
    }
}
