#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>
#include <map>

#include "core/export/tableexport.h"
#include "toolrun.h"

namespace {

const QStringList titles{QStringLiteral("票号"), QStringLiteral("客户"), QStringLiteral("净重"),
                         QStringLiteral("毛重日期"), QStringLiteral("车数")};
const std::vector<ColumnKind> kinds{ColumnKind::Text, ColumnKind::Text, ColumnKind::Weight,
                                    ColumnKind::DateTime, ColumnKind::Integer};
const QString customer = QStringLiteral("开封建材, \"东区\"");

// Two tickets: a full one and one with nothing but its number.
Value fixtureCell(qint64 row, int column) {
    if (row == 1)
        return column == 0 ? Value(QStringLiteral("20251213090000000")) : Value();
    switch (column) {
        case 0:
            return Value(QStringLiteral("20251213080509123"));
        case 1:
            return Value(customer);
        case 2:
            return Value::decimal(-12.345);
        case 3:
            return Value::dateTime(QDateTime(QDate(2025, 12, 13), QTime(8, 5, 9)));
        default:
            return Value::integer(3);
    }
}

struct Cell {
    QString type, style, value, text;
};

// The cells of a sheet by reference ("B2"), with an inline text or a shared string's text.
std::map<QString, Cell> readCells(const QByteArray &sheet, const QStringList &shared) {
    std::map<QString, Cell> cells;
    QXmlStreamReader xml(sheet);
    QString ref;
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"c") {
            ref = xml.attributes().value(QLatin1String("r")).toString();
            cells[ref].type = xml.attributes().value(QLatin1String("t")).toString();
            cells[ref].style = xml.attributes().value(QLatin1String("s")).toString();
        } else if (xml.name() == u"v") {
            cells[ref].value = xml.readElementText();
            if (cells[ref].type == u"s")
                cells[ref].text = shared.value(cells[ref].value.toInt());
        } else if (xml.name() == u"t") {
            cells[ref].text = xml.readElementText();
        }
    }
    return cells;
}

QStringList readSharedStrings(const QByteArray &xmlText) {
    QStringList strings;
    QXmlStreamReader xml(xmlText);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"t")
            strings << xml.readElementText();
    return strings;
}

// The number format of each cell style index.
QStringList readStyleFormats(const QByteArray &styles) {
    std::map<QString, QString> codes;
    QStringList formats;
    QXmlStreamReader xml(styles);
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs")
            inCellXfs = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"numFmt")
            codes[xml.attributes().value(QLatin1String("numFmtId")).toString()] =
                xml.attributes().value(QLatin1String("formatCode")).toString();
        else if (xml.name() == u"cellXfs")
            inCellXfs = true;
        else if (inCellXfs && xml.name() == u"xf")
            formats << codes[xml.attributes().value(QLatin1String("numFmtId")).toString()];
    }
    return formats;
}

// The files in a folder, hidden ones too.
QStringList filesIn(const QString &folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

class TestTableExport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void xlsxReadsBack();
    void csvReadsBack();
    void storedTextsWrittenAsTheyCan_data();
    void storedTextsWrittenAsTheyCan();
    void overlongTextCutWithItsTicket();
    void cancelLeavesNoFile_data();
    void cancelLeavesNoFile();
    void failureLeavesNoFile_data();
    void failureLeavesNoFile();
    void progressCountsRows();
    void fullDiskSaidInChinese_data();
    void fullDiskSaidInChinese();
};

void TestTableExport::xlsxReadsBack() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("磅单.xlsx"));
    QVERIFY(
        exportTable(path, exportFormatOf(path), titles, kinds, FunctionRowSource(2, fixtureCell)));
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("磅单.xlsx")});

    const QByteArray sheet = unzipEntry(path, QStringLiteral("xl/worksheets/sheet1.xml"));
    QVERIFY(!sheet.isEmpty());
    const auto cells = readCells(
        sheet, readSharedStrings(unzipEntry(path, QStringLiteral("xl/sharedStrings.xml"))));
    const QStringList formats = readStyleFormats(unzipEntry(path, QStringLiteral("xl/styles.xml")));

    for (int c = 0; c < titles.size(); ++c)
        QCOMPARE(cells.at(QString(QChar(u'A' + c)) + u'1').text, titles[c]);
    QCOMPARE(cells.at(QStringLiteral("A2")).text, QStringLiteral("20251213080509123"));
    QCOMPARE(cells.at(QStringLiteral("B2")).text, customer);
    // The weight is a number shown with three decimals.
    const Cell weight = cells.at(QStringLiteral("C2"));
    QVERIFY(weight.type.isEmpty() || weight.type == u"n");
    QCOMPARE(weight.value.toDouble(), -12.345);
    QCOMPARE(formats.value(weight.style.toInt()), QStringLiteral("0.000"));
    // The time is a serial day number with a date-time format: 2025-12-13 is day 46004.
    const Cell time = cells.at(QStringLiteral("D2"));
    QVERIFY(time.type.isEmpty() || time.type == u"n");
    QVERIFY(qAbs(time.value.toDouble() - (46004 + (8 * 3600 + 5 * 60 + 9) / 86400.0)) < 1e-9);
    QCOMPARE(formats.value(time.style.toInt()), QStringLiteral("yyyy-mm-dd hh:mm:ss"));
    QCOMPARE(cells.at(QStringLiteral("E2")).value, QStringLiteral("3"));
    // An empty ticket leaves its cells empty.
    QCOMPARE(cells.count(QStringLiteral("B3")), std::size_t(0));

    // The customer's column fits its text, each Chinese character counting two.
    const QString cols = QString::fromUtf8(sheet);
    const QRegularExpression customerCol(
        QStringLiteral("<col min=\"2\" max=\"2\" width=\"([0-9.]+)\""));
    const auto match = customerCol.match(cols);
    QVERIFY2(match.hasMatch(), qPrintable(cols.left(600)));
    QVERIFY(match.captured(1).toDouble() >= 4 * 2 + 9);
}

void TestTableExport::csvReadsBack() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("磅单.csv"));
    QVERIFY(
        exportTable(path, exportFormatOf(path), titles, kinds, FunctionRowSource(2, fixtureCell)));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(QString::fromUtf8(bytes.mid(3)),
             QStringLiteral("票号,客户,净重,毛重日期,车数\r\n"
                            "20251213080509123,\"开封建材, \"\"东区\"\"\",-12.345,"
                            "2025-12-13 08:05:09,3\r\n"
                            "20251213090000000,,,,\r\n"));
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("磅单.csv")});
}

void TestTableExport::storedTextsWrittenAsTheyCan_data() {
    QTest::addColumn<QByteArray>("stored");  // a customer's stored bytes
    QTest::addColumn<double>("net");         // or else a stored net weight
    QTest::addColumn<QString>("xlsxText");   // the cell's text in the sheet
    QTest::addColumn<QString>("csvCell");    // the cell as the CSV file holds it
    QTest::addColumn<int>("replaced");
    const double none = 0;
    QTest::newRow("invalid UTF-8")
        << QByteArray("甲\xFF\xC3乙") << none << QStringLiteral("甲\uFFFD\uFFFD乙")
        << QStringLiteral("甲\uFFFD\uFFFD乙") << 2;
    QTest::newRow("lone surrogate")
        << QByteArray("前\xED\xA0\x80后") << none << QStringLiteral("前\uFFFD后")
        << QStringLiteral("前\uFFFD后") << 1;
    QTest::newRow("NUL") << QByteArray("前\0后", 7) << none << QStringLiteral("前后")
                         << QStringLiteral("前后") << 0;
    QTest::newRow("formula") << QByteArray("=1+1") << none << QStringLiteral("=1+1")
                             << QStringLiteral("'=1+1") << 0;
    QTest::newRow("sum") << QByteArray("-2+3") << none << QStringLiteral("-2+3")
                         << QStringLiteral("'-2+3") << 0;
    QTest::newRow("at") << QByteArray("@SUM(1,1)") << none << QStringLiteral("@SUM(1,1)")
                        << QStringLiteral("\"'@SUM(1,1)\"") << 0;
    QTest::newRow("link") << QByteArray("=HYPERLINK(\"http://x\",\"y\")") << none
                          << QStringLiteral("=HYPERLINK(\"http://x\",\"y\")")
                          << QStringLiteral("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"") << 0;
    QTest::newRow("tab") << QByteArray("\tx") << none << QStringLiteral("\tx")
                         << QStringLiteral("'\tx") << 0;
    for (const double net : {1e18, 9.2e18, -1e300}) {
        const QString text = Value::real(net).asText();
        QTest::addRow("net %s", qPrintable(text)) << QByteArray() << net << text << text << 0;
    }
}

// What is stored is written, or the operator is told why not: readers refuse malformed XML
// and run formulas in a CSV file.
void TestTableExport::storedTextsWrittenAsTheyCan() {
    QFETCH(QByteArray, stored);
    QFETCH(double, net);
    QFETCH(QString, xlsxText);
    QFETCH(QString, csvCell);
    QFETCH(int, replaced);
    const QString number = QStringLiteral("20251213080509123");
    const FunctionRowSource rows(1, [&](qint64, int column) {
        if (column == 0)
            return Value(number);
        if (column == 1 && !stored.isNull())
            return Value::fromUtf8(stored.constData(), stored.size());
        if (column == 2 && stored.isNull())
            return Value::real(net);
        return Value();
    });
    const QString ref = stored.isNull() ? QStringLiteral("C2") : QStringLiteral("B2");
    QTemporaryDir dir;

    const QString xlsx = dir.filePath(QStringLiteral("磅单.xlsx"));
    ExportNotes notes;
    QVERIFY(exportTable(xlsx, ExportFormat::Xlsx, titles, kinds, rows, {}, &notes));
    const QByteArray sheet = unzipEntry(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"));
    const QByteArray strings = unzipEntry(xlsx, QStringLiteral("xl/sharedStrings.xml"));
    QVERIFY(!sheet.isEmpty());
    // In constant memory the texts are inline; a shared table, when there, is read too.
    for (const QByteArray &part : {sheet, strings}) {
        if (part.isEmpty())
            continue;
        QXmlStreamReader xml(part);
        while (!xml.atEnd())
            xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    }
    QCOMPARE(readCells(sheet, readSharedStrings(strings)).at(ref).text, xlsxText);
    QCOMPARE(notes.replacedCharacters, replaced);
    QCOMPARE(notes.droppedNuls, qint64(stored.count('\0')));
    QCOMPARE(
        exportSummary(xlsx, notes).contains(QStringLiteral("%1 个空字符").arg(notes.droppedNuls)),
        notes.droppedNuls > 0);
    QCOMPARE(notes.cutRows, QStringList());
    QVERIFY(exportSummary(xlsx, notes)
                .contains(replaced ? QStringLiteral("%1 处无法识别的字符").arg(replaced)
                                   : QStringLiteral("已导出到")));

    const QString csv = dir.filePath(QStringLiteral("磅单.csv"));
    QVERIFY(exportTable(csv, ExportFormat::Csv, titles, kinds, rows, {}, &notes));
    QCOMPARE(notes.replacedCharacters, replaced);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(3) == "\xEF\xBB\xBF");
    const QByteArray bytes = file.readAll();
    // Valid UTF-8: it reads back to the same bytes.
    QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes);
    const QString line = stored.isNull() ? number + QStringLiteral(",,%1,,\r\n")
                                         : number + QStringLiteral(",%1,,,\r\n");
    QVERIFY2(QString::fromUtf8(bytes).endsWith(line.arg(csvCell)), bytes.constData());
}

// A sheet's cell holds 32,767 characters: a longer remark is cut there and its ticket named;
// a CSV file has no limit and keeps it whole.
void TestTableExport::overlongTextCutWithItsTicket() {
    const QString number = QStringLiteral("20251213080509123");
    const QString remark = QString(39999, u'长') + QStringLiteral("尾");
    const FunctionRowSource rows(2, [&](qint64 row, int column) {
        if (column == 0)
            return Value(row == 0 ? number : QStringLiteral("20251213090000000"));
        return column == 1 && row == 0 ? Value(remark) : Value();
    });
    QTemporaryDir dir;
    const QString xlsx = dir.filePath(QStringLiteral("磅单.xlsx"));
    ExportNotes notes;
    QVERIFY(exportTable(xlsx, ExportFormat::Xlsx, titles, kinds, rows, {}, &notes));
    const auto cells =
        readCells(unzipEntry(xlsx, QStringLiteral("xl/worksheets/sheet1.xml")),
                  readSharedStrings(unzipEntry(xlsx, QStringLiteral("xl/sharedStrings.xml"))));
    QCOMPARE(cells.at(QStringLiteral("B2")).text, remark.left(xlsxCellLimit));
    QCOMPARE(cells.at(QStringLiteral("A3")).text, QStringLiteral("20251213090000000"));
    QCOMPARE(notes.cutRows, QStringList{number});
    const QString summary = exportSummary(xlsx, notes);
    QVERIFY2(summary.contains(number) && summary.contains(QString::number(xlsxCellLimit)),
             qPrintable(summary));

    const QString csv = dir.filePath(QStringLiteral("磅单.csv"));
    QVERIFY(exportTable(csv, ExportFormat::Csv, titles, kinds, rows, {}, &notes));
    QCOMPARE(notes.cutRows, QStringList());
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(file.readAll()).contains(number + u',' + remark + u','));
}

void TestTableExport::cancelLeavesNoFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("cancelAt");
    QTest::newRow("xlsx at the start") << QStringLiteral("out.xlsx") << 0;
    QTest::newRow("xlsx midway") << QStringLiteral("out.xlsx") << 1000;
    QTest::newRow("xlsx at the end") << QStringLiteral("out.xlsx") << 2500;
    QTest::newRow("csv at the start") << QStringLiteral("out.csv") << 0;
    QTest::newRow("csv midway") << QStringLiteral("out.csv") << 1000;
    QTest::newRow("csv at the end") << QStringLiteral("out.csv") << 2500;
}

void TestTableExport::cancelLeavesNoFile() {
    QFETCH(QString, name);
    QFETCH(int, cancelAt);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    const FunctionRowSource rows(2500, [](qint64, int column) { return fixtureCell(0, column); });
    const bool written = exportTable(path, exportFormatOf(path), titles, kinds, rows,
                                     [cancelAt](qint64 done, qint64) { return done < cancelAt; });
    QVERIFY(!written);
    QCOMPARE(filesIn(dir.path()), QStringList());

    // A file already there is kept as it was.
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("earlier export");
    old.close();
    QVERIFY(!exportTable(path, exportFormatOf(path), titles, kinds, rows,
                         [cancelAt](qint64 done, qint64) { return done < cancelAt; }));
    QCOMPARE(filesIn(dir.path()), QStringList{name});
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("earlier export"));
}

void TestTableExport::failureLeavesNoFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fault");
    for (const QString &name : {QStringLiteral("out.xlsx"), QStringLiteral("out.csv")}) {
        for (const QString &fault :
             {QStringLiteral("missing folder"), QStringLiteral("file as folder"),
              QStringLiteral("folder in the way"), QStringLiteral("read-only folder")})
            QTest::newRow(qPrintable(name + u' ' + fault)) << name << fault;
    }
}

void TestTableExport::failureLeavesNoFile() {
    QFETCH(QString, name);
    QFETCH(QString, fault);
    QTemporaryDir dir;
    QString path;
    if (fault == u"missing folder") {
        path = dir.filePath(QStringLiteral("no such folder/") + name);
    } else if (fault == u"file as folder") {
        QFile plain(dir.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        path = dir.filePath(QStringLiteral("plain/") + name);
    } else if (fault == u"folder in the way") {
        QVERIFY(QDir(dir.path()).mkdir(name));
        path = dir.filePath(name);
    } else {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
        const QString locked = dir.filePath(QStringLiteral("locked"));
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        QFile probe(locked + QStringLiteral("/probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("this user writes into read-only folders (root)");
        }
        path = locked + u'/' + name;
    }
    const QStringList before = filesIn(dir.path());
    try {
        exportTable(path, exportFormatOf(path), titles, kinds, FunctionRowSource(2, fixtureCell));
        QFAIL("the export did not fail");
    } catch (const ExportError &error) {
        QVERIFY2(error.text().contains(QStringLiteral("无法写入文件")) ||
                     error.text().contains(QStringLiteral("文件夹不存在")),
                 qPrintable(error.text()));
    }
    QCOMPARE(filesIn(dir.path()), before);
    if (fault == u"folder in the way")
        QCOMPARE(filesIn(path), QStringList());
    if (fault == u"read-only folder") {
        QCOMPARE(filesIn(QFileInfo(path).absolutePath()), QStringList());
        QFile::setPermissions(QFileInfo(path).absolutePath(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

void TestTableExport::progressCountsRows() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.xlsx"));
    std::vector<std::pair<qint64, qint64>> seen;
    QVERIFY(exportTable(
        path, ExportFormat::Xlsx, titles, kinds,
        FunctionRowSource(2500, [](qint64, int column) { return fixtureCell(0, column); }),
        [&seen](qint64 done, qint64 total) {
            seen.emplace_back(done, total);
            return true;
        }));
    QVERIFY(seen.size() >= 2);
    QCOMPARE(seen.front(), std::make_pair(qint64(0), qint64(2500)));
    QCOMPARE(seen.back(), std::make_pair(qint64(2500), qint64(2500)));
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
}

QTEST_GUILESS_MAIN(TestTableExport)
void TestTableExport::fullDiskSaidInChinese_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("xlsx") << QStringLiteral("out.xlsx");
    QTest::newRow("csv") << QStringLiteral("out.csv");
}

// A disk that fills up during the export is said as the system said it, in Chinese, and leaves
// nothing behind: a small filesystem of its own (mounting needs root, as CI runs).
void TestTableExport::fullDiskSaidInChinese() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(small));
    if (QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=64k"), QStringLiteral("tmpfs"), small}) != 0)
        QSKIP("no small filesystem can be mounted here (not root)");
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {small}); });
    const QString path = small + u'/' + name;
    try {
        exportTable(path, exportFormatOf(path), titles, kinds,
                    FunctionRowSource(20000, fixtureCell));
        QFAIL("the export did not fail");
    } catch (const ExportError &error) {
        QVERIFY2(error.text().contains(QStringLiteral("磁盘已满")), qPrintable(error.text()));
        QVERIFY2(!error.text().contains(QStringLiteral("Unknown error")), qPrintable(error.text()));
    }
    QCOMPARE(filesIn(small), QStringList());
}

#include "tst_tableexport.moc"
