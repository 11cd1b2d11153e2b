#include "core/record/recordformat.h"

#include <sodium.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <cstdio>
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

// A date-time's text from its stored wall-clock milliseconds, as QDateTime writes timeFormat,
// but without the local time zone: every machine reads the same text from the same value
// (QDateTime would move a time that falls in a daylight-saving gap of this machine's zone).
QString dateTimeText(qint64 msSince1899) {
    constexpr qint64 msPerDay = 86400000;
    static const QDate epoch(1899, 12, 30);
    qint64 days = msSince1899 / msPerDay;
    qint64 rest = msSince1899 % msPerDay;
    if (rest < 0) {
        rest += msPerDay;
        --days;
    }
    const QDate date = epoch.addDays(days);
    if (date.year() < 1000 || date.year() > 9999)
        return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(rest))).toString(timeFormat);
    char text[24];
    const int ms = int(rest);
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", date.year(),
                  date.month(), date.day(), ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  ms % 1000);
    return QString::fromLatin1(text);
}

// True when the compact JSON of `text` is its characters between quotes, with only the quote and
// the backslash escaped: no control character, no surrogate. Anything else goes through
// QJsonDocument.
bool plainJsonText(const QString &text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || c.isSurrogate())
            return false;
    }
    return true;
}

void appendJsonText(QString &out, const QString &text) {
    if (text.isNull()) {
        out += QLatin1String("null");
        return;
    }
    out += u'"';
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
}

// The compact JSON of an array of arrays of texts (null for a null text), as QJsonDocument
// writes it; built directly, as a save writes thousands of them.
QString compactRows(const std::vector<std::vector<const QString *>> &rows) {
    qsizetype size = 2;
    for (const auto &row : rows)
        for (const QString *text : row) {
            if (!plainJsonText(*text)) {
                QJsonArray array;
                for (const auto &r : rows) {
                    QJsonArray inner;
                    for (const QString *t : r)
                        inner.append(jsonOf(*t));
                    array.append(inner);
                }
                return compact(array);
            }
            size += text->size() + 4;
        }
    QString out;
    out.reserve(size + qsizetype(rows.size()) * 3);
    out += u'[';
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            out += u',';
        out += u'[';
        for (std::size_t j = 0; j < rows[i].size(); ++j) {
            if (j > 0)
                out += u',';
            appendJsonText(out, *rows[i][j]);
        }
        out += u']';
    }
    out += u']';
    return out;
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
        return dateTimeText(value.asDateTimeMs());
    if (value.isNumber() && value.fitsDecimal())
        return Value::formatDecimalUnits(value.asDecimalUnits());
    return value.asText();
}

QString stateText(const std::vector<std::pair<QString, Value>> &columns) {
    std::vector<QString> values;
    values.reserve(columns.size());
    std::vector<std::vector<const QString *>> rows;
    rows.reserve(columns.size());
    for (const auto &[name, value] : columns)
        values.push_back(canonicalValue(value));
    for (std::size_t i = 0; i < columns.size(); ++i)
        rows.push_back({&columns[i].first, &values[i]});
    return compactRows(rows);
}

QString stateHash(const QString &state) {
    return state.isEmpty() ? QString() : sha256Hex(state.toUtf8());
}

QString changeText(const std::vector<Change> &changes) {
    std::vector<QString> values;
    values.reserve(changes.size() * 2);
    for (const Change &change : changes) {
        values.push_back(canonicalValue(change.before));
        values.push_back(canonicalValue(change.after));
    }
    std::vector<std::vector<const QString *>> rows;
    rows.reserve(changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i)
        rows.push_back({&changes[i].column, &values[2 * i], &values[2 * i + 1]});
    return compactRows(rows);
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
