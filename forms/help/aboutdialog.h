#pragma once

#include <QDialog>
#include <QString>

class Database;
class QFormLayout;
class QLabel;

// "帮助 → 关于": the software's identity (name, version, build, the checksum of the running
// executable), the register it works on and that register's chain head, each as selectable text
// so that an inspector can copy it, and 复制 puts all of it on the clipboard at once.
class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(Database &database, QWidget *parent = nullptr);

    // Everything the dialog shows, one "label：value" a line.
    QString text() const;

private:
    void addRow(const char *name, const QString &label, const QString &value);

    QFormLayout *form_;
};
