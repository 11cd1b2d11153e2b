#include "forms/preview/printseam.h"

#include <QPrintDialog>
#include <QPrinterInfo>

bool SystemPrintSeam::printerAvailable() {
    return !QPrinterInfo::availablePrinters().isEmpty();
}

bool SystemPrintSeam::printDialog(QPrinter &printer, QWidget *parent) {
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}
