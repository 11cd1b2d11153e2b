/*
 * Puts Qt's file dialogs behind the FileChooser interface, so that callers can be given another
 * chooser.
 */
#pragma once

#include <QPointer>
#include <QWidget>

#include "core/export/filechooser.h"

// The file dialogs of Qt, over the given window.
class QtFileChooser : public FileChooser {
public:
    explicit QtFileChooser(QWidget *parent = nullptr) : parent_(parent) {}
    std::optional<QString> saveFileName(const QString &caption, const QString &suggested,
                                        const QString &filters) override;
    std::optional<QString> openFileName(const QString &caption, const QString &folder,
                                        const QString &filters) override;

private:
    // Turns null when the window is destroyed; later dialogs then open without a parent.
    QPointer<QWidget> parent_;
};
