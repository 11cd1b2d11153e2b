#include "forms/register/registerkeys.h"

#include <algorithm>

const std::vector<RegisterKey> &registerKeys() {
    // F2 stays the grid's key for editing a cell.
    // No key here may be one the grid uses while a ticket is typed in (DBGrid::ownKeys).
    static const std::vector<RegisterKey> keys = {
        {"Button1", QStringLiteral("增加磅单"), QKeySequence(Qt::CTRL | Qt::Key_N)},
        {"Button3", QStringLiteral("删除磅单（表格不在输入时）"), QKeySequence(Qt::Key_Delete)},
        {"Button4", QStringLiteral("保存磅单"), QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"Button12", QStringLiteral("复制磅单"), QKeySequence(Qt::CTRL | Qt::Key_D)},
        {"Button2", QStringLiteral("输入信息"), QKeySequence(Qt::Key_F8)},
        {"Button5", QStringLiteral("车号查询"), QKeySequence(Qt::CTRL | Qt::Key_F)},
        {"Button6", QStringLiteral("客户查询"), QKeySequence(Qt::CTRL | Qt::Key_G)},
        {"Button7", QStringLiteral("票号查询"), QKeySequence(Qt::CTRL | Qt::Key_B)},
        {"Button8", QStringLiteral("打印磅单"), QKeySequence(Qt::CTRL | Qt::Key_P)},
        {"Button10", QStringLiteral("修改口令"), QKeySequence(Qt::Key_F11)},
        {"Button13", QStringLiteral("设置通讯"), QKeySequence(Qt::Key_F12)},
        {"WeighAction", QStringLiteral("过磅（稳定的读数写入当前磅单）"), QKeySequence(Qt::Key_F3)},
        {"TodayAction", QStringLiteral("今日磅单"), QKeySequence(Qt::Key_F5)},
        {"UnfinishedAction", QStringLiteral("未完成磅单"), QKeySequence(Qt::Key_F6)},
        {"DateRangeAction", QStringLiteral("按日期查询"), QKeySequence(Qt::Key_F7)},
        {"RefreshTicketAction", QStringLiteral("刷新此磅单"), QKeySequence(Qt::CTRL | Qt::Key_R)},
        {"ExportAction", QStringLiteral("导出Excel"), QKeySequence(Qt::CTRL | Qt::Key_E)},
        {"BackupAction", QStringLiteral("备份数据"),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B)},
        {"RestoreAction", QStringLiteral("恢复数据"),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
        {"WeighLogAction", QStringLiteral("过磅记录"), QKeySequence(Qt::CTRL | Qt::Key_L)},
        // The scanner's code is typed into the box this opens.
        {"VerifyTicketAction", QStringLiteral("验证磅单（扫描磅单上的二维码）"),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)},
        {"StoreTareAction", QStringLiteral("存为预置皮重"), QKeySequence(Qt::CTRL | Qt::Key_T)},
        {"VehiclesAction", QStringLiteral("车辆档案"),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)},
        {"StatsAction", QStringLiteral("统计"), QKeySequence(Qt::Key_F9)},
        {"KeysAction", QStringLiteral("快捷键"), QKeySequence(Qt::Key_F1)},
        {"ButtonsFocusAction", QStringLiteral("在表格和按钮之间切换"),
         QKeySequence(Qt::CTRL | Qt::Key_Tab)},
        {"ButtonsFocusBackAction", QStringLiteral("在表格和按钮之间反向切换"),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)},
        {"MenuBarAction", QStringLiteral("打开菜单"), QKeySequence(Qt::Key_F10)},
        {"NextPageAction", QStringLiteral("下一页（磅单信息、预览磅单）"),
         QKeySequence(Qt::CTRL | Qt::Key_PageDown)},
        {"PreviousPageAction", QStringLiteral("上一页（磅单信息、预览磅单）"),
         QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
    };
    return keys;
}

// Scans from the front and takes the first match: "Button4" gives Ctrl+S, while an unknown name
// gives the empty sequence, which captionWithKey takes as no key.
QKeySequence registerKeyOf(const QString &command) {
    const auto &keys = registerKeys();
    const auto found = std::find_if(keys.begin(), keys.end(), [&](const RegisterKey &key) {
        return QLatin1String(key.command) == command;
    });
    return found == keys.end() ? QKeySequence() : found->key;
}

const std::vector<WindowKey> &previewKeys() {
    // The preview's buttons take the keys a focused button takes; Esc is the tab's own.
    static const std::vector<WindowKey> keys = {
        {QKeySequence(Qt::Key_Escape), QStringLiteral("回到磅单信息，选中刚打印的磅单"),
         "BackToTicketsAction"},
        {QKeySequence(Qt::Key_Space), QStringLiteral("打印磅单（打开预览时光标在此按钮上）"),
         nullptr},
        {QKeySequence(Qt::Key_Tab), QStringLiteral("到“导出PDF”"), nullptr},
    };
    return keys;
}
