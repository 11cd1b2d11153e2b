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
    frPreview1 = new QPrintPreviewWidget(previewPrinter_.get(), this);
    frPreview1->setObjectName(QStringLiteral("frPreview1"));

    auto *band = new QFrame(this);
    band->setFrameShape(QFrame::StyledPanel);
    band->setFixedHeight(40);
    Panel2 = band;
    Panel2->setObjectName(QStringLiteral("Panel2"));

    Button9 = new QPushButton(QStringLiteral("打印磅单"), Panel2);
    Button9->setObjectName(QStringLiteral("Button9"));
    Button9->setGeometry(24, 6, 75, 25);

    Label1 = new QLabel(SiteSettings::MaintenanceContact, Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(856, 11);
    Label1->adjustSize();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(frPreview1, 1);
    layout->addWidget(Panel2);

    connect(frPreview1, &QPrintPreviewWidget::paintRequested, this, &TicketPreview::paintRequested);
    connect(Button9, &QPushButton::clicked, this, &TicketPreview::Button9Click);
}

TicketPreview::~TicketPreview() {
    // The preview widget paints on previewPrinter_: it goes first.
    delete frPreview1;
    frPreview1 = nullptr;
}

void TicketPreview::showReport(const ReportTemplate &report, const ReportRecord &record) {
    prepared_ = Prepared{report, snapshotRecord(report, record)};
    preparePrinter(prepared_->report, *previewPrinter_);
    // The preview draws by itself only at its first showing; afterwards it must be told.
    frPreview1->updatePreview();
}

void TicketPreview::clearReport() {
    prepared_.reset();
    frPreview1->updatePreview();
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

void TicketPreview::Button9Click() {
    printShown(*seam_);
}

void TicketPreview::paintRequested(QPrinter *printer) {
    if (!prepared_)
        return;
    QPainter painter(printer);
    renderReport(prepared_->report, prepared_->record, painter, printer->pageLayout());
}
