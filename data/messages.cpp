#include "data/messages.h"

namespace messages {

namespace {

using Kind = DatabaseError::Kind;

// The sentence for a kind of failure; empty for none of them.
QString sentenceFor(Kind kind) {
    switch (kind) {
        case Kind::Statement:
        case Kind::NoSuchTable:
            return QStringLiteral("数据库无法执行这项操作（表或列可能与本程序不符）");
        case Kind::Permission:
            return QStringLiteral("没有访问数据库的权限");
        case Kind::Aborted:
        case Kind::Interrupted:
            return QStringLiteral("数据库操作被中止，没有完成");
        case Kind::NoMemory:
            return QStringLiteral("内存不足，数据库操作没有完成");
        case Kind::ReadOnly:
            return QStringLiteral("数据库文件只能读取，不能写入。请检查文件和所在文件夹的写入权限");
        case Kind::Io:
            return QStringLiteral("读写数据库文件时出错");
        case Kind::Corrupt:
            return QStringLiteral("数据库文件已损坏");
        case Kind::Full:
            return QStringLiteral("磁盘空间不足，数据没有写入");
        case Kind::CantOpen:
            return QStringLiteral("无法打开数据库文件");
        case Kind::TooBig:
            return QStringLiteral("数据太大，数据库无法保存");
        case Kind::Duplicate:
        case Kind::Constraint:
            return QStringLiteral("数据不符合数据库的约束，没有保存");
        case Kind::Mismatch:
            return QStringLiteral("数据的类型与数据库的列不符");
        case Kind::NotADatabase:
            return QStringLiteral("文件不是数据库文件");
        default:
            return {};
    }
}

}  // namespace

QString engineError(Kind kind, const QString &engineText) {
    if (kind == Kind::Refused)
        return engineText;
    if (kind == Kind::Busy || kind == Kind::LockTimeout)
        return databaseBusy(engineText);
    if (kind == Kind::Conflict)
        return savedAtOnce(engineText);
    const QString sentence = sentenceFor(kind);
    if (sentence.isEmpty())
        return QStringLiteral("数据库出错：%1").arg(engineText);
    return QStringLiteral("%1：%2").arg(sentence, engineText);
}

}  // namespace messages
