#pragma once

#include <QString>
#include <optional>

// Where the operator wants a file written, or which file to read. The program asks with the
// file dialogs; tests script the answer.
class FileChooser {
public:
    virtual ~FileChooser() = default;

    // `filters` as a save dialog takes them ("Excel 文件 (*.xlsx);;CSV 文件 (*.csv)");
    // nothing when the operator cancelled.
    virtual std::optional<QString> saveFileName(const QString &caption, const QString &suggested,
                                                const QString &filters) = 0;
    // An existing file to read, starting in `folder`; nothing when the operator cancelled.
    virtual std::optional<QString> openFileName(const QString &caption, const QString &folder,
                                                const QString &filters) = 0;
};
