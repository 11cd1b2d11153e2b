#include "core/scale/scalesettings.h"

#include "core/database.h"
#include "data/query.h"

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
    // A file made before the tolerance was kept has no such column: the default serves.
    const int tolerance = row.fieldIndex(QStringLiteral("允差"));
    if (tolerance >= 0 && row.value(tolerance).isNumber() && row.value(tolerance).asReal() >= 0)
        s.toleranceKg = row.value(tolerance).asReal();
    return s;
}

std::optional<ScaleSettings> readScaleSettings(Database &database) {
    Query row(database.transaction());
    row.setSql(QStringLiteral("select * from tongxun limit 1"));
    row.open();
    if (row.isEmpty())
        return std::nullopt;
    return scaleSettingsFromRow(row);
}

void saveScaleSettings(Query &settingsRow) {
    settingsRow.applyUpdates();
    settingsRow.transaction().commitRetaining();
}
