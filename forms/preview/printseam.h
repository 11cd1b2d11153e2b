#pragma once

class QPrinter;
class QWidget;

// The print dialog and the printers it offers. The program asks the system; tests put
// their own in, so that no real dialog opens.
class PrintSeam {
public:
    virtual ~PrintSeam() = default;
    // Whether any printer is installed.
    virtual bool printerAvailable() = 0;
    // Lets the user choose printer, copies and pages on `printer`; false when cancelled.
    virtual bool printDialog(QPrinter &printer, QWidget *parent) = 0;
    // Points `printer` at the system's default printer, without asking; false when there is
    // none.
    virtual bool defaultPrinter(QPrinter &printer) = 0;
};

class SystemPrintSeam : public PrintSeam {
public:
    bool printerAvailable() override;
    bool printDialog(QPrinter &printer, QWidget *parent) override;
    bool defaultPrinter(QPrinter &printer) override;
};
