#include "forms/preview/ticketpreview.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include "reports/render.h"
#include "reports/sitesettings.h"

TicketPreview::TicketPreview(QWidget *parent)
    : QWidget(parent),
      previewPrinter_(std::make_unique<QPrinter>(QPrinter::HighResolution)),
      printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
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

    contactLabel_ = new QLabel(SiteSettings::MaintenanceContact, band_);
    contactLabel_->setObjectName(QStringLiteral("Label1"));
    contactLabel_->move(856, 11);
    contactLabel_->adjustSize();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(previewWidget_, 1);
    layout->addWidget(band_);

    connect(previewWidget_, &QPrintPreviewWidget::paintRequested, this,
            &TicketPreview::paintRequested);
    connect(printButton_, &QPushButton::clicked, this, &TicketPreview::onPrintClicked);
}

TicketPreview::~TicketPreview() {
    // The preview widget paints on previewPrinter_: it goes first.
    delete previewWidget_;
    previewWidget_ = nullptr;
}

void TicketPreview::showReport(const ReportTemplate &report, const ReportRecord &record) {
    prepared_ = Prepared{report, snapshotRecord(report, record)};
    preparePrinter(prepared_->report, *previewPrinter_);
    // The preview draws by itself only at its first showing; afterwards it must be told.
    previewWidget_->updatePreview();
}

void TicketPreview::clearReport() {
    prepared_.reset();
    previewWidget_->updatePreview();
}

void TicketPreview::printShown(PrintSeam &seam) {
    if (!prepared_ || !seam.printerAvailable())
        return;
    preparePrinter(prepared_->report, *printer_);
    if (!seam.printDialog(*printer_, this))
        return;
    printReport(prepared_->report, prepared_->record, *printer_);
}

void TicketPreview::setPrintSeam(PrintSeam *seam) {
    seam_ = seam ? seam : &systemSeam_;
}

void TicketPreview::onPrintClicked() {
    printShown(*seam_);
}

void TicketPreview::paintRequested(QPrinter *printer) {
    if (!prepared_)
        return;
    QPainter painter(printer);
    renderReport(prepared_->report, prepared_->record, painter, printer->pageLayout());
}
