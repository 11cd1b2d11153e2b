#pragma once

#include <QDialog>
#include <QList>
#include <vector>

#include "forms/common/windowkeys.h"

class QTableWidget;

// "帮助 → 快捷键": the keys of the register window and of the windows it opens, one a row under
// a heading row for each window, as the windows themselves take them.
class KeysDialog : public QDialog {
    Q_OBJECT

public:
    explicit KeysDialog(QWidget *parent = nullptr);

    struct Section {
        QString window;
        std::vector<WindowKey> keys;
    };
    // What the dialog lists, in its order.
    static QList<Section> sections();

private:
    QTableWidget *table_;
};
