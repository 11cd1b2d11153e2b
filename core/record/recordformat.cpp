#include "core/record/recordformat.h"

#include <sodium.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <stdexcept>

#include "common/error.h"

namespace recordformat {

namespace {

const QString timeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

QJsonValue jsonOf(const QString &canonical) {
    return canonical.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(canonical);
}

QString compact(const QJsonArray &array) {
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString sha256Hex(const QByteArray &bytes) {
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(bytes.constData()),
                       quint64(bytes.size()));
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
}

void appendField(QByteArray &out, const QString &field) {
    const QByteArray bytes = field.toUtf8();
    out += QByteArray::number(bytes.size());
    out += ':';
    out += bytes;
}

}  // namespace

QString canonicalValue(const Value &value) {
    if (value.isNull())
        return {};
    if (value.type() == Value::Type::DateTime)
        return value.asDateTime().toString(timeFormat);
    if (value.isNumber() && value.fitsDecimal())
        return Value::formatDecimalUnits(value.asDecimalUnits());
    return value.asText();
}

QString stateText(const std::vector<std::pair<QString, Value>> &columns) {
    QJsonArray state;
    for (const auto &[name, value] : columns)
        state.append(QJsonArray{name, jsonOf(canonicalValue(value))});
    return compact(state);
}

QString stateHash(const QString &state) {
    return state.isEmpty() ? QString() : sha256Hex(state.toUtf8());
}

QString changeText(const std::vector<Change> &changes) {
    QJsonArray content;
    for (const Change &change : changes)
        content.append(QJsonArray{change.column, jsonOf(canonicalValue(change.before)),
                                  jsonOf(canonicalValue(change.after))});
    return compact(content);
}

std::vector<std::pair<QString, std::pair<QString, QString>>> readChangeText(const QString &text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw Error(QStringLiteral("记录内容无法读取"));
    std::vector<std::pair<QString, std::pair<QString, QString>>> changes;
    for (const QJsonValue &entry : document.array()) {
        const QJsonArray change = entry.toArray();
        if (change.size() != 3 || !change.at(0).isString())
            throw Error(QStringLiteral("记录内容无法读取"));
        const auto side = [&](int i) {
            return change.at(i).isNull() ? QString() : change.at(i).toString();
        };
        changes.push_back({change.at(0).toString(), {side(1), side(2)}});
    }
    return changes;
}

QString originText(const QString &grossOrigin, const QString &tareOrigin) {
    QStringList parts;
    if (!grossOrigin.isEmpty())
        parts << QStringLiteral("毛重=") + grossOrigin;
    if (!tareOrigin.isEmpty())
        parts << QStringLiteral("皮重=") + tareOrigin;
    return parts.join(u';');
}

QString rowHash(const Row &row) {
    QByteArray bytes;
    appendField(bytes, QString::number(row.sequence));
    appendField(bytes, row.time.toString(timeFormat));
    for (const QString *field :
         {&row.station, &row.operatorName, &row.version, &row.kind, &row.ticket, &row.content,
          &row.origin, &row.stateHash, &row.previousHash})
        appendField(bytes, *field);
    return sha256Hex(bytes);
}

QString ticketCodeText(const TicketCode &code) {
    return compact(QJsonArray{QStringLiteral("BD1"), jsonOf(code.ticket), jsonOf(code.gross),
                              jsonOf(code.tare), jsonOf(code.net), jsonOf(code.grossTime),
                              jsonOf(code.tareTime), code.station, code.stateHash});
}

bool readTicketCodeText(const QString &text, TicketCode *code) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.trimmed().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return false;
    const QJsonArray fields = document.array();
    if (fields.size() != 9 || fields.at(0).toString() != QStringLiteral("BD1"))
        return false;
    for (const QJsonValue &field : fields)
        if (!field.isString() && !field.isNull())
            return false;
    const auto at = [&](int i) {
        return fields.at(i).isNull() ? QString() : fields.at(i).toString();
    };
    *code = {at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8)};
    return !code->ticket.isEmpty();
}

QString shortCode(const QString &stateHash) {
    if (stateHash.size() < 8)
        return {};
    const QString digits = stateHash.left(8).toUpper();
    return digits.left(4) + u'-' + digits.mid(4);
}

QString headText(qint64 sequence, const QString &hash) {
    return QString::number(sequence) + u':' + hash;
}

bool readHeadText(const QString &text, qint64 *sequence, QString *hash) {
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,18}):([0-9a-f]{64})$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return false;
    *sequence = match.captured(1).toLongLong();
    *hash = match.captured(2);
    return true;
}

}  // namespace recordformat
