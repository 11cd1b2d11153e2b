#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "core/export/filechooser.h"
#include "core/record/ticketproof.h"
#include "forms/preview/printseam.h"
#include "reports/reportrecord.h"
#include "reports/reporttemplate.h"

class Dialogs;
class QLabel;
class QPrintPreviewWidget;
class QPrinter;
class QPushButton;

// The content of the preview tab: the prepared ticket in a print preview, and below it a band
// with the print button, the PDF export and the site's support line.
class TicketPreview : public QWidget {
    Q_OBJECT

public:
    explicit TicketPreview(Dialogs &dialogs, QWidget *parent = nullptr);
    ~TicketPreview() override;

    // Prepares the report for the record and shows it in place of what was shown before. The
    // record's values are read now; the preview and later prints keep them. `proof` is what
    // the ticket carries on paper, handed back with each print of it.
    void showReport(const ReportTemplate &report, const ReportRecord &record,
                    const TicketProof &proof = {});
    // Shows nothing again (for a print command without a loaded template).
    void clearReport();
    bool hasReport() const { return prepared_.has_value(); }
    // The proof of the ticket shown; empty while none is.
    TicketProof shownProof() const { return prepared_ ? prepared_->proof : TicketProof{}; }

    enum class PrintResult { NothingShown, NoPrinter, Cancelled, Printed, Failed };
    // Prints what the preview shows: the print dialog, then the printer. Nothing happens
    // before a first showReport, without a printer, or when the dialog is cancelled.
    PrintResult printShown(PrintSeam &seam);
    // Prints what the preview shows on the default printer, without the print dialog.
    PrintResult printShownToDefault();

    // The site's support line at the right of the band (sitesettings::Settings::contactLine);
    // none is shown while it is empty, as it is until set.
    void setContactLine(const QString &line);
    QString contactLine() const;

    // The seam the print button prints through; the system's unless set. Not owned.
    void setPrintSeam(PrintSeam *seam);
    // Where "导出PDF" asks for the file; the save dialog unless set. Not owned.
    void setFileChooser(FileChooser *files);

    // The print button's click: printShown through the print seam; without a printer it says
    // so instead of doing nothing.
    void onPrintClicked();
    // "导出PDF": writes the prepared ticket to a PDF file the operator picks, named after the
    // ticket number unless they choose otherwise.
    void onExportPdfClicked();

Q_SIGNALS:
    // The print button printed the ticket, or "导出PDF" wrote it: the operator is done here.
    void finished();
    // A print (on either printer path) or a PDF export of the shown ticket went through; a
    // cancelled or failed one says nothing. It comes before finished().
    void printed(bool pdf);

private:
    QPrintPreviewWidget *previewWidget_;
    QWidget *band_;
    QPushButton *printButton_;
    QPushButton *exportPdfButton_;
    QLabel *contactLabel_;

    void paintRequested(QPrinter *printer);

    struct Prepared {
        ReportTemplate report;
        ReportRecord record;
        QString ticket;  // its number, which names the exported file
        TicketProof proof;
    };
    PrintResult printPrepared();
    std::optional<Prepared> prepared_;
    std::unique_ptr<QPrinter> previewPrinter_;
    std::unique_ptr<QPrinter> printer_;  // kept so the dialog's choices stay for the next print
    SystemPrintSeam systemSeam_;
    PrintSeam *seam_ = &systemSeam_;
    Dialogs &dialogs_;
    std::unique_ptr<FileChooser> systemFiles_;
    FileChooser *files_;
};
