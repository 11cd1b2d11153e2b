#include "forms/stats/statskeys.h"

const std::vector<WindowKey> &statsKeys() {
    // Ctrl+PgUp and Ctrl+PgDn, not Ctrl+Tab: the tab widget takes Ctrl+Tab itself while it has
    // the focus, and the window's tabs are switched wherever the focus is.
    static const std::vector<WindowKey> keys = {
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), QStringLiteral("上一个统计表"),
         "PreviousTabAction"},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), QStringLiteral("下一个统计表"),
         "NextTabAction"},
        {QKeySequence(Qt::Key_Escape), QStringLiteral("关闭统计窗口"), "CloseAction"},
    };
    return keys;
}
