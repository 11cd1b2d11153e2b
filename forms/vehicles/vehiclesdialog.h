#pragma once

#include <QDialog>

#include "core/register/vehiclelist.h"

class Clock;
class DBGrid;
class Database;
class Dialogs;
class QPushButton;

// "车辆档案": the vehicle records, one a plate, kept in a grid with 增加, 删除 and 保存. A tare
// that could not be used is shown in red, its tooltip saying why.
class VehiclesDialog : public QDialog {
    Q_OBJECT

public:
    VehiclesDialog(Database &database, Dialogs &dialogs, const Clock &clock,
                   QWidget *parent = nullptr);

    // False when the database has no vehicle records to keep (said in a message already).
    bool isOpen() const { return open_; }
    Query &vehicles() { return list_.rows(); }
    // Who is signed in: a changed stored tare's record names them.
    void setOperatorName(const QString &name) { list_.setOperatorName(name); }

    void onAddClicked();
    void onDeleteClicked();
    void onSaveClicked();

protected:
    // Unsaved records are not dropped without a question.
    void done(int result) override;

private:
    // Gives the buttons their keys from the key table, and the grid its way out.
    void applyKeys();

    DBGrid *grid_;
    QPushButton *addButton_;
    QPushButton *deleteButton_;
    QPushButton *saveButton_;
    QPushButton *closeButton_;
    VehicleList list_;
    Dialogs &dialogs_;
    bool open_ = false;
};
