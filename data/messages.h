#pragma once

#include <QString>

#include "data/errors.h"

// The data layer's texts for the operator, in one place.
namespace messages {

inline QString listNotOpen() {
    return QStringLiteral("数据集未打开，无法执行此操作");
}

// Another program kept the file locked for longer than the connection waits.
inline QString databaseBusy(const QString &engineText) {
    return QStringLiteral("数据库被其他程序占用，请稍后再保存（%1）").arg(engineText);
}

// A copy in steps that the program's own saves started again too often to finish.
inline QString copyKeptChanging(int starts) {
    return QStringLiteral(
               "复制期间数据库不断被保存，已重新开始 %1 次仍未复制完，"
               "请在空闲时再备份")
        .arg(starts);
}

// Another station saved the same tickets at the same moment, in another order, and the server
// undid this save.
inline QString savedAtOnce(const QString &engineText) {
    return QStringLiteral("与其他磅站同时保存，请再保存一次（%1）").arg(engineText);
}

// An engine's failure as the operator reads it: a Chinese sentence chosen by its kind, with the
// engine's own text after it for whoever looks into it. A trigger's own refusal keeps its text.
QString engineError(DatabaseError::Kind kind, const QString &engineText);

// An update or a delete found no row with the key it was given.
inline QString rowGone(const QString &keyName, const QString &keyValue) {
    return QStringLiteral("%1 %2 已不存在").arg(keyName, keyValue);
}

// Another station saved a change of the row, or deleted it, after this one read it: `what`
// names the row ("磅单", or the key's field name), `key` is its key.
inline QString changedElsewhere(const QString &what, const QString &key) {
    return QStringLiteral("%1 %2 已被其他磅站修改").arg(what, key);
}
// Another program working on the same file changed what a rule computed from (the weights
// under a net weight) after this one read it.
inline QString changedByOtherProgram(const QString &what, const QString &key) {
    return QStringLiteral("%1 %2 已被其他程序修改").arg(what, key);
}
inline QString deletedElsewhere(const QString &what, const QString &key) {
    return QStringLiteral("%1 %2 已被删除").arg(what, key);
}

// The server or the network dropped the connection: during a save, whose changes stay pending,
// or during a read, which has nothing to keep.
inline QString connectionLostInSave(const QString &engineText) {
    return QStringLiteral("与数据库服务器的连接已断开，未保存的修改仍保留，请稍后重新保存（%1）")
        .arg(engineText);
}
inline QString connectionLost(const QString &engineText) {
    return QStringLiteral("与服务器的连接已断开（%1）").arg(engineText);
}

// The server sent nothing for as long as the program waits (stopped, or the link cut without a
// word): the connection was dropped and is made again; a save's changes stay pending.
inline QString serverNotAnswering(bool saving) {
    return saving ? QStringLiteral("服务器无响应，未保存的修改仍保留，请稍后重新保存")
                  : QStringLiteral("服务器无响应，与服务器的连接已断开");
}

// A write waited for longer than a session waits for another's lock: `what` names the row,
// `key` its key.
inline QString rowBeingSaved(const QString &what, const QString &key) {
    return QStringLiteral("%1 %2 正被其他磅站保存，请稍后再试").arg(what, key);
}

// An inserted row's key is stored already: `keyName` is the key's field name.
inline QString keyTaken(const QString &keyName, const QString &key) {
    return QStringLiteral("%1 %2 已被使用").arg(keyName, key);
}

// A stored value the program can show and keep but not compute with.
inline QString valueOutOfRange(const QString &fieldName, const QString &text) {
    return QStringLiteral("%1 的值 %2 超出可计算的范围").arg(fieldName, text);
}

inline QString notANumber(const QString &fieldName, const QString &text) {
    return QStringLiteral("%1 的值“%2”不是数值").arg(fieldName, text);
}

inline QString tooLong(const QString &fieldName, int characters) {
    return QStringLiteral("%1 最多 %2 个字符").arg(fieldName).arg(characters);
}

// Found right after login, not at the first save of the shift.
inline QString databaseReadOnly(const QString &engineText) {
    return QStringLiteral(
               "数据库文件不能写入，磅单将无法保存。请检查文件和所在文件夹的写入权限（%1）")
        .arg(engineText);
}

// The server undid the transaction instead of storing it (a statement in it had failed).
inline QString commitRolledBack() {
    return QStringLiteral("数据库回滚了本次保存，没有存入任何修改，请重新保存");
}

}  // namespace messages
