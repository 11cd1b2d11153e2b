#pragma once

#include <QDialog>

#include "data/query.h"

class DBGrid;
class Dialogs;
class QComboBox;
class QLabel;
class QPushButton;
class Database;

// The lookup lists editor: the entries of one category of table xinxi, added, edited, deleted.
class LookupListsDialog : public QDialog {
    Q_OBJECT

public:
    LookupListsDialog(Database &database, Dialogs &dialogs, QWidget *parent = nullptr);

    void onCategoryChosen();
    void onAddClicked();
    void onSaveClicked();
    void onDeleteClicked();

    // The entries of the category shown.
    Query &entries() { return entries_; }

private:
    QWidget *categoryPanel_;
    QLabel *categoryLabel_;
    QComboBox *categoryBox_;
    DBGrid *entryGrid_;
    QWidget *buttonPanel_;
    QPushButton *addButton_;
    QPushButton *deleteButton_;
    QPushButton *saveButton_;
    Query entries_;

    Database &database_;
    Dialogs &dialogs_;
};
