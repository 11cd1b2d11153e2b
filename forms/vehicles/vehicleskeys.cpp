#include "forms/vehicles/vehicleskeys.h"

const std::vector<WindowKey> &vehiclesKeys() {
    // As in "输入信息": none of them is one of the grid's own keys (DBGrid::ownKeys); Del deletes
    // the record only while no cell is being typed in.
    static const std::vector<WindowKey> keys = {
        {QKeySequence(Qt::CTRL | Qt::Key_N), QStringLiteral("增加车辆（光标到车号）"), "AddButton"},
        {QKeySequence(Qt::Key_Delete), QStringLiteral("删除车辆（表格不在输入时）"),
         "DeleteButton"},
        {QKeySequence(Qt::CTRL | Qt::Key_S), QStringLiteral("保存车辆档案"), "SaveButton"},
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), QStringLiteral("从表格到按钮，或回到表格"),
         "ControlsFocusAction"},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
         QStringLiteral("从表格到“关闭”，或回到表格"), "ControlsFocusBackAction"},
        {QKeySequence(Qt::Key_Escape), QStringLiteral("关闭（未保存的修改先询问）"), nullptr},
    };
    return keys;
}
