#include "forms/preview/ticketpreview.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/error.h"
#include "core/dialogs.h"
#include "core/register/columns.h"
#include "forms/stats/qtfilechooser.h"
#include "reports/render.h"

TicketPreview::TicketPreview(Dialogs &dialogs, QWidget *parent)
    : QWidget(parent),
      previewPrinter_(std::make_unique<QPrinter>(QPrinter::HighResolution)),
      printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)),
      dialogs_(dialogs),
      systemFiles_(std::make_unique<QtFileChooser>(this)),
      files_(systemFiles_.get()) {
    resize(1112, 574);
    previewWidget_ = new QPrintPreviewWidget(previewPrinter_.get(), this);
    previewWidget_->setObjectName(QStringLiteral("frPreview1"));

    auto *band = new QFrame(this);
    band->setFrameShape(QFrame::StyledPanel);
    band->setFixedHeight(40);
    band_ = band;
    band_->setObjectName(QStringLiteral("Panel2"));

    printButton_ = new QPushButton(QStringLiteral("打印磅单"), band_);
    printButton_->setObjectName(QStringLiteral("Button9"));
    printButton_->setGeometry(24, 6, 75, 25);
    exportPdfButton_ = new QPushButton(QStringLiteral("导出PDF"), band_);
    exportPdfButton_->setObjectName(QStringLiteral("ExportPdfButton"));
    exportPdfButton_->setGeometry(117, 6, 75, 25);
    exportPdfButton_->setEnabled(false);  // until a ticket is prepared
    // Shown, the preview's keys are its buttons': Space prints, Tab reaches "导出PDF".
    setFocusProxy(printButton_);

    contactLabel_ = new QLabel(band_);
    contactLabel_->setObjectName(QStringLiteral("Label1"));
    contactLabel_->move(856, 11);
    // The line is the site's own text from the database: shown as it is written, never read
    // as markup or links, and passed over by Tab and the keys.
    contactLabel_->setTextFormat(Qt::PlainText);
    contactLabel_->setTextInteractionFlags(Qt::NoTextInteraction);
    contactLabel_->setFocusPolicy(Qt::NoFocus);
    setContactLine(QString());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(previewWidget_, 1);
    layout->addWidget(band_);

    connect(previewWidget_, &QPrintPreviewWidget::paintRequested, this,
            &TicketPreview::paintRequested);
    connect(printButton_, &QPushButton::clicked, this, &TicketPreview::onPrintClicked);
    connect(exportPdfButton_, &QPushButton::clicked, this, &TicketPreview::onExportPdfClicked);
}

TicketPreview::~TicketPreview() {
    // The preview widget paints on previewPrinter_: it goes first.
    delete previewWidget_;
    previewWidget_ = nullptr;
}

void TicketPreview::showReport(const ReportTemplate &report, const ReportRecord &record,
                               const TicketProof &proof) {
    prepared_ = Prepared{report, snapshotRecord(report, record), record(column::Number), proof};
    exportPdfButton_->setEnabled(true);
    preparePrinter(prepared_->report, *previewPrinter_);
    // The preview draws by itself only at its first showing; afterwards it must be told.
    previewWidget_->updatePreview();
}

void TicketPreview::clearReport() {
    prepared_.reset();
    exportPdfButton_->setEnabled(false);
    // With prepared_ empty the repaint draws nothing, which is what removes the old ticket from
    // the screen.
    previewWidget_->updatePreview();
}

TicketPreview::PrintResult TicketPreview::printShown(PrintSeam &seam) {
    if (!prepared_)
        return PrintResult::NothingShown;
    if (!seam.printerAvailable())
        return PrintResult::NoPrinter;
    preparePrinter(prepared_->report, *printer_);
    if (!seam.printDialog(*printer_, this))
        return PrintResult::Cancelled;
    return printPrepared();
}

TicketPreview::PrintResult TicketPreview::printShownToDefault() {
    if (!prepared_)
        return PrintResult::NothingShown;
    if (!seam_->printerAvailable())
        return PrintResult::NoPrinter;
    preparePrinter(prepared_->report, *printer_);
    if (!seam_->defaultPrinter(*printer_))
        return PrintResult::NoPrinter;
    return printPrepared();
}

TicketPreview::PrintResult TicketPreview::printPrepared() {
    if (!printReport(prepared_->report, prepared_->record, *printer_))
        return PrintResult::Failed;
    Q_EMIT printed(false);
    return PrintResult::Printed;
}

void TicketPreview::setContactLine(const QString &line) {
    contactLabel_->setText(line);
    // A long line is cut off at the band's edge; its whole text is in the tooltip.
    contactLabel_->setToolTip(line);
    contactLabel_->adjustSize();
    contactLabel_->setVisible(!line.isEmpty());
}

QString TicketPreview::contactLine() const {
    return contactLabel_->text();
}

void TicketPreview::setPrintSeam(PrintSeam *seam) {
    seam_ = seam ? seam : &systemSeam_;
}

void TicketPreview::setFileChooser(FileChooser *files) {
    files_ = files ? files : systemFiles_.get();
}

void TicketPreview::onPrintClicked() {
    switch (printShown(*seam_)) {
        case PrintResult::NoPrinter:
            dialogs_.messageBox(
                QStringLiteral("没有安装打印机，无法打印磅单。可以用“导出PDF”把磅单存为文件。"),
                QStringLiteral("提示"), MessageStyle::Warning);
            break;
        case PrintResult::Printed:
            Q_EMIT finished();
            break;
        default:
            break;
    }
}

void TicketPreview::onExportPdfClicked() {
    if (!prepared_)
        return;
    const QString name =
        (prepared_->ticket.isEmpty() ? QStringLiteral("磅单") : prepared_->ticket) +
        QStringLiteral(".pdf");
    const std::optional<QString> path =
        files_->saveFileName(QStringLiteral("导出PDF"), name, QStringLiteral("PDF 文件 (*.pdf)"));
    if (!path)
        return;
    try {
        writeReportPdf(prepared_->report, prepared_->record, *path, prepared_->ticket);
    } catch (const Error &error) {
        dialogs_.messageBox(error.text(), QStringLiteral("错误"), MessageStyle::Error);
        return;
    }
    Q_EMIT printed(true);
    dialogs_.showMessage(QStringLiteral("磅单已导出到“%1”").arg(QDir::toNativeSeparators(*path)));
    Q_EMIT finished();
}

void TicketPreview::paintRequested(QPrinter *printer) {
    if (!prepared_)
        return;
    QPainter painter(printer);
    renderReport(prepared_->report, prepared_->record, painter, printer->pageLayout());
}
