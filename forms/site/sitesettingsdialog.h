#pragma once

#include <QDialog>

class Database;
class Dialogs;
class QLabel;
class QLineEdit;
class QPushButton;

// "站点设置": the settings the whole site shares (core/sitesettings.h), the product page the
// print command opens and the support line of the ticket preview.
//
// The constructor reads both and throws the database layer's error when they cannot be read.
// Show it with exec(): "确认" (Enter) checks and stores them and accepts the dialog, a value
// refused or a failed write is said under "错误" and keeps it open; "取消" (Esc) stores nothing.
// On a database without the settings' table (a server not yet upgraded) nothing can be edited.
class SiteSettingsDialog : public QDialog {
    Q_OBJECT

public:
    SiteSettingsDialog(Database &database, Dialogs &dialogs, QWidget *parent = nullptr);

    // False when the database has no table to keep the settings in.
    bool isEditable() const { return editable_; }

    void onConfirmClicked();

private:
    QLabel *productPageLabel_;
    QLineEdit *productPageEdit_;
    QLabel *contactLabel_;
    QLineEdit *contactEdit_;
    QPushButton *confirmButton_;
    QPushButton *cancelButton_;

    Database &database_;
    Dialogs &dialogs_;
    bool editable_ = false;
};
