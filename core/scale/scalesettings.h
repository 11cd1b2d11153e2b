#pragma once

#include <QSerialPort>
#include <QString>
#include <optional>

#include "core/record/chain.h"
#include "core/scale/scalestate.h"

class Database;
class Query;

// The scale link settings of this station, as the port takes them: the one row of table
// tongxun in a database file; on a register that several stations share, the row whose 站名 is
// the station's name.
struct ScaleSettings {
    QString portName;
    qint32 baudRate = 0;
    // The port's settings named by the codes stored in tongxun (Windows' own numbers); nothing
    // for a code that names none here. The codes are kept for the log.
    std::optional<QSerialPort::DataBits> dataBits;
    std::optional<QSerialPort::StopBits> stopBits;
    std::optional<QSerialPort::Parity> parity;
    int dataBitsCode = 0;
    int stopBitsCode = 0;
    int parityCode = 0;
    qint32 modelCode = 0;
    QString unitText;
    // Readings within this many kilograms of each other count as settled.
    double toleranceKg = MotionDetector::defaultToleranceKg;
    // A weight from the scale below this many tonnes (an empty scale) is written only when
    // the operator says so.
    static constexpr double defaultFloorTonnes = 0.1;
    double floorTonnes = defaultFloorTonnes;
    // "完成称重后自动打印": a ticket is saved and printed once its second weight is in. Off where
    // the database has no such column (a server not upgraded yet).
    bool printAfterWeighing = false;

    // One and a half stop bits exist only where the platform has them.
    static std::optional<QSerialPort::StopBits> stopBitsFromCode(int code);
    static std::optional<QSerialPort::Parity> parityFromCode(int code);
    static std::optional<QSerialPort::DataBits> dataBitsFromCode(int code);
};

// The column of tongxun that holds "完成称重后自动打印" (1 on, 0 or empty off).
inline const QString printAfterWeighingColumn = QStringLiteral("自动打印");

// Sets `row` to select this station's row of tongxun (not opened).
void selectScaleSettings(Query &row, const Database &database);

// On a shared register: gives a station that has no row of its own a copy of the site's
// template row (站名 null), so that its first start begins with the site's settings (or an
// empty row of its own when the site has no template). Run on
// the connection outside the program's transaction, committed at once. Throws DatabaseError.
void addStationScaleSettings(Database &database);

// The settings in the current row of a query on tongxun, as edited so far. Throws the database
// layer's error when a column is missing (the tolerance and floor columns may be).
ScaleSettings scaleSettingsFromRow(const Query &row);

// The stored settings; nothing when tongxun has no row. Throws the database layer's error when
// the table or one of its columns cannot be read (the tolerance column may be missing: a file
// made before it was kept uses the default).
std::optional<ScaleSettings> readScaleSettings(Database &database);

// "确认" of the settings dialog: writes the edited row and commits. A change of a setting that
// decides a weight (端口, 型号代码, 单位, 允差, 下限) is appended to the chained record as one 设置
// row by `author` (its time: now when it has none), in the same commit. Errors escape.
void saveScaleSettings(Query &settingsRow, const chain::Author &author = {});
