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

    // Every way of closing passes here: with entries unsaved (the text of an open cell editor
    // counts) it asks whether to save them, and stays open on Cancel or a failed save.
    void done(int result) override;

private:
    // The keys of lookupListsKeys(): the buttons' shortcuts and tooltips, the way out of the
    // grid and back.
    void applyKeys();
    // Ctrl+Tab, Ctrl+Shift+Tab: from the grid to the first button or to the category box, and
    // from any of them back to the grid.
    void onSwitchFocus();
    void onSwitchFocusBack();
    // A posted change not yet stored, or a row in edit with a change.
    bool hasUnsavedEntries() const;
    // Asks about unsaved entries; true when the dialog may close.
    bool mayClose();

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
