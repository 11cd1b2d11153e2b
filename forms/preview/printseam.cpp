/*
 * Answers the print questions from Qt's own printer list and print dialog, asking the system anew
 * on every call, so a printer installed or removed in between is noticed.
 */
#include "forms/preview/printseam.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

bool SystemPrintSeam::printerAvailable() {
    return !QPrinterInfo::availablePrinters().isEmpty();
}

bool SystemPrintSeam::defaultPrinter(QPrinter &printer) {
    const QPrinterInfo chosen = QPrinterInfo::defaultPrinter();
    if (chosen.isNull())
        return false;
    printer.setPrinterName(chosen.printerName());
    return true;
}

bool SystemPrintSeam::printDialog(QPrinter &printer, QWidget *parent) {
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}
