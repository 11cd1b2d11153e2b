#include "core/scale/scalesettings.h"

#include <QStringList>
#include <utility>

#include "core/database.h"
#include "core/record/recordformat.h"
#include "data/engine.h"
#include "data/errors.h"
#include "data/query.h"
#include "data/statement.h"

std::optional<QSerialPort::StopBits> ScaleSettings::stopBitsFromCode(int code) {
    switch (code & 0xFF) {
        case 0:
            return QSerialPort::OneStop;
        case 1:
#ifdef Q_OS_WIN
            return QSerialPort::OneAndHalfStop;
#else
            return std::nullopt;
#endif
        case 2:
            return QSerialPort::TwoStop;
    }
    return std::nullopt;
}

std::optional<QSerialPort::Parity> ScaleSettings::parityFromCode(int code) {
    switch (code & 0xFF) {
        case 0:
            return QSerialPort::NoParity;
        case 1:
            return QSerialPort::OddParity;
        case 2:
            return QSerialPort::EvenParity;
        case 3:
            return QSerialPort::MarkParity;
        case 4:
            return QSerialPort::SpaceParity;
    }
    return std::nullopt;
}

std::optional<QSerialPort::DataBits> ScaleSettings::dataBitsFromCode(int code) {
    switch (code & 0xFF) {
        case 5:
            return QSerialPort::Data5;
        case 6:
            return QSerialPort::Data6;
        case 7:
            return QSerialPort::Data7;
        case 8:
            return QSerialPort::Data8;
    }
    return std::nullopt;
}

ScaleSettings scaleSettingsFromRow(const Query &row) {
    const auto int32 = [&row](const char16_t *column) {
        return static_cast<qint32>(row.value(QString::fromUtf16(column)).asInteger());
    };
    ScaleSettings s;
    s.portName = row.value(QStringLiteral("端口")).asText();
    s.baudRate = int32(u"波特率");
    s.stopBitsCode = int32(u"停止位");
    s.dataBitsCode = int32(u"载波位");
    s.parityCode = int32(u"校验位");
    s.stopBits = ScaleSettings::stopBitsFromCode(s.stopBitsCode);
    s.dataBits = ScaleSettings::dataBitsFromCode(s.dataBitsCode);
    s.parity = ScaleSettings::parityFromCode(s.parityCode);
    s.modelCode = int32(u"型号代码");
    s.unitText = row.value(QStringLiteral("单位")).asText();
    // A file or server made before these were kept has no such column: the default serves.
    const auto setting = [&row](const QString &column, double &value) {
        const int field = row.fieldIndex(column);
        if (field >= 0 && row.value(field).isNumber() && row.value(field).asReal() >= 0)
            value = row.value(field).asReal();
    };
    setting(QStringLiteral("允差"), s.toleranceKg);
    setting(QStringLiteral("下限"), s.floorTonnes);
    const int print = row.fieldIndex(printAfterWeighingColumn);
    s.printAfterWeighing = print >= 0 && row.value(print).asInteger() != 0;
    return s;
}

void selectScaleSettings(Query &row, const Database &database) {
    row.clearParams();
    if (database.station().isEmpty()) {
        row.setSql(QStringLiteral("select * from tongxun  limit 1"));
        return;
    }
    row.setSql(QStringLiteral("select * from tongxun where 站名 = :station"));
    row.setParam(QStringLiteral("station"), Value(database.station()));
}

void addStationScaleSettings(Database &database) {
    Connection &connection = database.connection();
    const Value station(database.station());
    Statement own(connection, QStringLiteral("select count(*) from tongxun where 站名 = ?1"));
    own.bind(1, station);
    if (own.step() && own.value(0, FieldKind::Integer).asInteger() > 0)
        return;
    // Every column but the station's name and the key the server assigns, whatever columns
    // the site's table has.
    Statement columns(connection,
                      QStringLiteral("select column_name from information_schema.columns "
                                     "where table_schema = current_schema() and table_name = "
                                     "'tongxun' and column_name <> '站名' and is_identity = 'NO' "
                                     "and coalesce(column_default, '') not like 'nextval(%' "
                                     "order by ordinal_position"));
    QStringList copied;
    while (columns.step())
        copied << quotedIdentifier(columns.value(0, FieldKind::Text).asText());
    // One statement: the row appears whole or not at all. Two programs of one station cannot
    // race here: the second was refused at its lock. A site without a template gives the
    // station an empty row of its own to fill in, rather than the settings dialog making one
    // that would belong to no station.
    const QString list = copied.join(QStringLiteral(", "));
    const QString nulls = QStringList(copied.size(), QStringLiteral("null")).join(u',');
    Statement copy(connection,
                   QStringLiteral("insert into tongxun (站名, %1) select ?1, %1 from (select 0 as "
                                  "bangdan_pick, %1 from tongxun where 站名 is null union all "
                                  "select 1, %2) as site order by bangdan_pick limit 1")
                       .arg(list, nulls));
    copy.bind(1, station);
    try {
        copy.execute();
    } catch (const DatabaseError &error) {
        // A sign-in that may only read (the office's) works without scale settings.
        if (error.kind() != DatabaseError::Kind::ReadOnly)
            throw;
    }
}

std::optional<ScaleSettings> readScaleSettings(Database &database) {
    Query row(database.transaction());
    selectScaleSettings(row, database);
    row.open();
    if (row.isEmpty())
        return std::nullopt;
    return scaleSettingsFromRow(row);
}

void saveScaleSettings(Query &settingsRow, const chain::Author &author) {
    // The settings that decide a weight; the port's line settings and printing do not.
    static const QString decisive[] = {QStringLiteral("端口"), QStringLiteral("型号代码"),
                                       QStringLiteral("单位"), QStringLiteral("允差"),
                                       QStringLiteral("下限")};
    Transaction &transaction = settingsRow.transaction();
    chain::Appender appender(transaction);
    const auto kept = std::exchange(settingsRow.rowWritten, {});
    settingsRow.rowWritten = [&](const Query::WrittenRow &row) {
        std::vector<recordformat::Change> changes;
        for (const QString &name : decisive) {
            const int field = settingsRow.fieldIndex(name);
            if (field < 0)
                continue;
            const Value before = row.oldValue(field);
            const Value after =
                row.status() == Query::RowStatus::Deleted ? Value() : row.value(field);
            if (recordformat::canonicalValue(before) != recordformat::canonicalValue(after))
                changes.push_back({name, before, after});
        }
        if (changes.empty() || !appender.keepsRecord())
            return;
        chain::Author by = author;
        if (!by.time.isValid())
            by.time = QDateTime::currentDateTime();
        appender.append(by, {recordformat::kind::Setting, QString(),
                             recordformat::changeText(changes), QString(), QString()});
    };
    try {
        settingsRow.applyUpdates();
    } catch (...) {
        settingsRow.rowWritten = kept;
        throw;
    }
    settingsRow.rowWritten = kept;
    // Committed while the appender is there to keep the station's head.
    transaction.commitRetaining();
}
