#include "data/messages.h"

namespace messages {

namespace {

// The sentence for a result code (SQLite's primary codes); empty for none of them.
QString sentenceFor(int primary) {
    switch (primary) {
        case 1:  // SQLITE_ERROR: a missing table or column, a statement the file cannot run
            return QStringLiteral("数据库无法执行这项操作（表或列可能与本程序不符）");
        case 3:   // SQLITE_PERM
        case 23:  // SQLITE_AUTH
            return QStringLiteral("没有访问数据库的权限");
        case 4:  // SQLITE_ABORT
        case 9:  // SQLITE_INTERRUPT
            return QStringLiteral("数据库操作被中止，没有完成");
        case 7:  // SQLITE_NOMEM
            return QStringLiteral("内存不足，数据库操作没有完成");
        case 8:  // SQLITE_READONLY
            return QStringLiteral("数据库文件只能读取，不能写入。请检查文件和所在文件夹的写入权限");
        case 10:  // SQLITE_IOERR
            return QStringLiteral("读写数据库文件时出错");
        case 11:  // SQLITE_CORRUPT
            return QStringLiteral("数据库文件已损坏");
        case 13:  // SQLITE_FULL
            return QStringLiteral("磁盘空间不足，数据没有写入");
        case 14:  // SQLITE_CANTOPEN
            return QStringLiteral("无法打开数据库文件");
        case 18:  // SQLITE_TOOBIG
            return QStringLiteral("数据太大，数据库无法保存");
        case 19:  // SQLITE_CONSTRAINT
            return QStringLiteral("数据不符合数据库的约束，没有保存");
        case 20:  // SQLITE_MISMATCH
            return QStringLiteral("数据的类型与数据库的列不符");
        case 26:  // SQLITE_NOTADB
            return QStringLiteral("文件不是数据库文件");
        default:
            return {};
    }
}

}  // namespace

QString engineError(int code, const QString &engineText) {
    // A trigger's RAISE (SQLITE_CONSTRAINT_TRIGGER): its text was written for the operator.
    if (code == 1811)
        return engineText;
    const int primary = code & 0xff;
    if (primary == 5 || primary == 6)  // SQLITE_BUSY, SQLITE_LOCKED
        return databaseBusy(engineText);
    const QString sentence = sentenceFor(primary);
    if (sentence.isEmpty())
        return QStringLiteral("数据库出错：%1").arg(engineText);
    return QStringLiteral("%1：%2").arg(sentence, engineText);
}

}  // namespace messages
