#include "forms/lookup/lookuplistskeys.h"

const std::vector<WindowKey> &lookupListsKeys() {
    // The grid keeps its own keys (DBGrid::ownKeys): Tab moves between its cells, Insert and
    // Down on the last row start an entry, Ctrl+Del deletes one, Esc undoes the typing first.
    // No shortcut here may be one of them. Del deletes the entry only while no cell is being
    // typed in; in a cell's editor it deletes a character.
    static const std::vector<WindowKey> keys = {
        {QKeySequence(Qt::CTRL | Qt::Key_N), QStringLiteral("增加信息"), "Button1"},
        {QKeySequence(Qt::Key_Delete), QStringLiteral("删除信息（表格不在输入时）"), "Button3"},
        {QKeySequence(Qt::CTRL | Qt::Key_S), QStringLiteral("保存信息"), "Button2"},
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), QStringLiteral("从表格到按钮，或回到表格"),
         "ControlsFocusAction"},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
         QStringLiteral("从表格到分类，或回到表格"), "ControlsFocusBackAction"},
        // The dialog's own key: it reaches the dialog only once the grid has no typing or
        // edit left to undo with it.
        {QKeySequence(Qt::Key_Escape), QStringLiteral("关闭（未保存的信息先询问）"), nullptr},
    };
    return keys;
}
