#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "forms/preview/printseam.h"
#include "reports/reportrecord.h"
#include "reports/reporttemplate.h"

class QLabel;
class QPrintPreviewWidget;
class QPrinter;
class QPushButton;

// The content of the preview tab: the prepared ticket in a print preview, and below it a band
// with the print button and the maintenance contact line.
class TicketPreview : public QWidget {
    Q_OBJECT

public:
    explicit TicketPreview(QWidget *parent = nullptr);
    ~TicketPreview() override;

    // Prepares the report for the record and shows it in place of what was shown before. The
    // record's values are read now; the preview and later prints keep them.
    void showReport(const ReportTemplate &report, const ReportRecord &record);
    // Shows nothing again (for a print command without a loaded template).
    void clearReport();
    bool hasReport() const { return prepared_.has_value(); }

    // Prints what the preview shows: the print dialog, then the printer. Nothing happens
    // before a first showReport, without a printer, or when the dialog is cancelled.
    void printShown(PrintSeam &seam);

    // The seam the print button prints through; the system's unless set. Not owned.
    void setPrintSeam(PrintSeam *seam);

    // The print button's click: printShown through the print seam.
    void onPrintClicked();

private:
    QPrintPreviewWidget *previewWidget_;
    QWidget *band_;
    QPushButton *printButton_;
    QLabel *contactLabel_;

    void paintRequested(QPrinter *printer);

    struct Prepared {
        ReportTemplate report;
        ReportRecord record;
    };
    std::optional<Prepared> prepared_;
    std::unique_ptr<QPrinter> previewPrinter_;
    std::unique_ptr<QPrinter> printer_;  // kept so the dialog's choices stay for the next print
    SystemPrintSeam systemSeam_;
    PrintSeam *seam_ = &systemSeam_;
};
