#pragma once

#include <QDateTime>
#include <QString>
#include <utility>
#include <vector>

#include "data/value.h"

// The chained record of every change to the register (table jilu): what one row holds, the
// canonical texts it is made of, and the hashes that chain it. Everything that writes the
// record and everything that checks it goes through these functions, so that both read the
// same bytes.
//
// A row's hash is the SHA-256 of its fields in a fixed order (rowHash), the previous row's hash
// among them; the first row's previous hash is genesisHash. A row about a ticket carries the
// hash of the ticket's whole state after the change (stateHash of stateText; empty once it is
// deleted), so each row commits to the ticket as it then stood.
namespace recordformat {

inline const QString table = QStringLiteral("jilu");

// What a row records (its 种类).
namespace kind {
// A ticket that was stored before the record began; one row a ticket, in 票号 order, when a
// register first gets its record. Its content is that of a created ticket.
inline const QString Start = QStringLiteral("起点");
inline const QString Created = QStringLiteral("增加");
inline const QString Changed = QStringLiteral("修改");
inline const QString Deleted = QStringLiteral("删除");
inline const QString Printed = QStringLiteral("打印");
inline const QString PdfExported = QStringLiteral("导出PDF");
inline const QString Restored = QStringLiteral("恢复");
// A setting that decides a weight (port, model code, unit, tolerance, floor).
inline const QString Setting = QStringLiteral("设置");
// A vehicle's stored tare, set or changed (票号 empty; the plate is in the content).
inline const QString StoredTare = QStringLiteral("预置皮重");
}  // namespace kind

// Where a weight came from, in a row's 来源.
namespace origin {
inline const QString Scale = QStringLiteral("秤");
inline const QString Typed = QStringLiteral("手工");
inline const QString StoredTare = QStringLiteral("预置");
}  // namespace origin

inline const QString genesisHash = QString(64, u'0');

struct Row {
    qint64 sequence = 0;   // 序号: 1, 2, 3, … without a gap
    QDateTime time;        // 时间, local, to the millisecond
    QString station;       // 站名; empty on a file
    QString operatorName;  // 操作员
    QString version;       // 版本: the software that wrote it
    QString kind;          // 种类
    QString ticket;        // 票号; empty for a row about no ticket
    QString content;       // 内容: changeText, or the kind's own text
    QString origin;        // 来源: originText of the weights the row changes; empty if none
    QString stateHash;     // 状态哈希
    QString previousHash;  // 前哈希
    QString hash;          // 哈希: rowHash of the row
};

// One column's change: its name, and its value before and after (null where it had none).
struct Change {
    QString column;
    Value before;
    Value after;
};

// A value in the one text form the record uses, whatever engine or storage it came from: null
// stays a null QString; a number the fixed-point form holds is its four-decimal text
// (Value::formatDecimalUnits, "12.3400" as "12.34"); a date-time "yyyy-MM-dd HH:mm:ss.zzz";
// anything else its text.
QString canonicalValue(const Value &value);

// A ticket's state: every column of bangdan in the table's order, as compact JSON
// [["票号","…"],["客户",null],…] with canonical values (null as JSON null).
QString stateText(const std::vector<std::pair<QString, Value>> &columns);
// The lowercase hex SHA-256 of the UTF-8 bytes of `state`; empty for an empty state.
QString stateHash(const QString &state);

// A change's content: compact JSON [["毛重","12.34","12.35"],…] with canonical values, one
// entry a column, in the order given. A created ticket (and a start row) lists every column
// that has a value with null before; a deleted one every column that had one with null after;
// a changed one the columns whose canonical values differ.
QString changeText(const std::vector<Change> &changes);
// Reads changeText back; throws Error for a text it did not write.
std::vector<std::pair<QString, std::pair<QString, QString>>> readChangeText(const QString &text);

// 来源: "毛重=秤;皮重=手工" for the weights a row changes, in that order; empty for none.
QString originText(const QString &grossOrigin, const QString &tareOrigin);

// The lowercase hex SHA-256 over the row's fields but its hash, in this order: 序号, 时间,
// 站名, 操作员, 版本, 种类, 票号, 内容, 来源, 状态哈希, 前哈希. Each field is its UTF-8 bytes after
// its byte count in decimal and a colon ("5:12.34"); the time as "yyyy-MM-dd HH:mm:ss.zzz".
QString rowHash(const Row &row);

// What a printed ticket's QR code holds, and what verify-ticket reads back.
struct TicketCode {
    QString ticket, gross, tare, net, grossTime, tareTime;  // canonical values; null if none
    QString station;                                        // empty on a file
    QString stateHash;  // the ticket's recorded state when it was printed
    bool operator==(const TicketCode &) const = default;
};
// The code's text: compact JSON ["BD1",票号,毛重,皮重,净重,毛重日期,皮重日期,站名,状态哈希]
// (nulls as JSON null). It is UTF-8 and may hold Chinese (a station's name): the QR code
// says so with an ECI header.
QString ticketCodeText(const TicketCode &code);
// Reads it back (surrounding white space ignored, as a scanner may add a line end); false for
// anything else.
bool readTicketCodeText(const QString &text, TicketCode *code);
// The 防伪码 printed beside the QR code: the state hash's first eight hex digits, upper case,
// as "1A2B-3C4D"; empty without a hash.
QString shortCode(const QString &stateHash);

// A head as written on a ticket, a copy's companion file and asked for by --head: "SEQ:HASH".
QString headText(qint64 sequence, const QString &hash);
// Reads it back; false for anything else.
bool readHeadText(const QString &text, qint64 *sequence, QString *hash);

}  // namespace recordformat
