#include <QLocale>
#include <QtTest>
#include <clocale>
#include <optional>
#include <string>

#include "data/errors.h"
#include "numerals/daxie.h"

class TestDaxie : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void convert_data();
    void convert();
    void readsTextAsTyped_data();
    void readsTextAsTyped();
    void ignoresMachineLocale();
};

namespace {

// The result, or the message of the conversion error.
QString outcome(const QString &argument) {
    // Only ConversionError becomes text. Another exception would leave the function and fail the
    // test.
    try {
        return daxie(argument);
    } catch (const ConversionError &error) {
        return QStringLiteral("error: ") + error.text();
    }
}

// The units of 1/10000 a plain decimal text spells, for the fixed-point overload; none for a
// text with more than four decimals, an exponent or no number at all.
std::optional<qint64> decimalUnits(const QString &text) {
    static const QRegularExpression plain(QStringLiteral("^(-?)([0-9]+)(?:\\.([0-9]{0,4}))?$"));
    const QRegularExpressionMatch m = plain.match(text);
    if (!m.hasMatch() || m.captured(2).size() > 15)
        return std::nullopt;
    const qint64 units =
        m.captured(2).toLongLong() * 10000 + m.captured(3).leftJustified(4, u'0').toLongLong();
    return m.captured(1).isEmpty() ? units : -units;
}

QString invalidFloat(const QString &argument) {
    return QStringLiteral("error: \"%1\" is an invalid float").arg(argument);
}

// Expected where the number's plain form gives way to one with an exponent: the letter E is then
// met where a digit should be.
const QString errorAtE = QStringLiteral("error: \"E\" is an invalid integer");

}  // namespace

// clang-format off
void TestDaxie::convert_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("expected");

    auto row = [](const char *argument, const char *expected) {
        QTest::newRow(argument) << QString::fromUtf8(argument) << QString::fromUtf8(expected);
    };
    row("0", "零");
    row("-0", "零");
    row("5", "伍");
    row("10", "壹拾");
    row("11", "壹拾壹");
    row("20", "贰拾");
    row("20.0", "贰拾");
    row("100", "壹佰");
    row("101", "壹佰零壹");
    row("110", "壹佰壹拾");
    row("1001", "壹仟零壹");
    row("1010", "壹仟零壹拾");
    row("1100", "壹仟壹佰");
    row("10000", "壹万");
    row("10010", "壹万零壹拾");
    row("100100", "壹拾万零壹佰");
    row("101000", "壹拾万壹仟");
    row("10001000", "壹仟万壹仟");
    row("10010000", "壹仟零壹万");
    row("100000000", "壹亿");
    row("100000001", "壹亿零壹");
    row("100001000", "壹亿零壹仟");
    row("100010000", "壹亿零壹万");
    row("110000000", "壹亿壹仟万");
    row("1000000000", "壹拾亿");
    row("123456789", "壹亿贰仟叁佰肆拾伍万陆仟柒佰捌拾玖");
    row("123456789012", "壹仟贰佰叁拾肆亿伍仟陆佰柒拾捌万玖仟零壹拾贰");
    row("999999999999", "玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖");
    row("1234567890123", "零");
    row("12345678901.5", "壹佰贰拾叁亿肆仟伍佰陆拾柒万捌仟玖佰零壹点伍");
    row("123456789012.5", "零");
    row("0.5", "点伍");
    row("30.5", "叁拾点伍");
    row("30.05", "叁拾点零伍");
    row("20.125", "贰拾点壹贰伍");
    row("35.42", "叁拾伍点肆贰");
    row("102.03", "壹佰零贰点零叁");
    row("12.3456789012345678", "壹拾贰点叁肆伍陆柒捌玖零壹贰叁肆陆");
    row("0.00001", "点零零零零壹");
    row("-20", "负贰拾");
    row("-0.5", "负点伍");
    row("-123456789012.5", "零");
    // Fifteen significant digits are written as they are; beyond that the general form rounds.
    row("0.0001", "点零零零壹");
    row("-12.34", "负壹拾贰点叁肆");
    row("10000.0005", "壹万点零零零伍");
    row("12345678901.2345", "壹佰贰拾叁亿肆仟伍佰陆拾柒万捌仟玖佰零壹点贰叁肆伍");
    row("99999999999.9999", "玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖点玖玖玖玖");
    row("123456789012.0001", "壹仟贰佰叁拾肆亿伍仟陆佰柒拾捌万玖仟零壹拾贰");
    row("-123456789012.0004", "负壹仟贰佰叁拾肆亿伍仟陆佰柒拾捌万玖仟零壹拾贰");
    row("999999999999.9999", "零");
    row("922337203685477.5807", "零");
    QTest::newRow("0.000001") << QStringLiteral("0.000001") << errorAtE;
    QTest::newRow("1E15") << QStringLiteral("1E15") << errorAtE;
    QTest::newRow("abc") << QStringLiteral("abc") << invalidFloat(QStringLiteral("abc"));
    QTest::newRow("empty") << QString() << invalidFloat(QString());
}
// clang-format on

void TestDaxie::convert() {
    QFETCH(QString, argument);
    QFETCH(QString, expected);
    QCOMPARE(outcome(argument), expected);
    // The same number as a fixed-point value, as the net weight is computed, writes the same.
    if (const std::optional<qint64> units = decimalUnits(argument))
        QCOMPARE(daxie(*units), expected);
}

// What the text of a number may look like, and where rounding to 15 digits and the
// 10^15 and 10^-5 limits of the plain form fall.
// clang-format off
void TestDaxie::readsTextAsTyped_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("expected");

    auto row = [](const char *name, const QString &argument, const QString &expected) {
        QTest::newRow(name) << argument << expected;
    };
    row("blanks around", QStringLiteral("  20.5\t"), QStringLiteral("贰拾点伍"));
    row("plus sign", QStringLiteral("+20"), QStringLiteral("贰拾"));
    row("point first", QStringLiteral(".5"), QStringLiteral("点伍"));
    row("point last", QStringLiteral("5."), QStringLiteral("伍"));
    row("exponent", QStringLiteral("2.5e1"), QStringLiteral("贰拾伍"));
    row("three decimals", QStringLiteral("12.340"), QStringLiteral("壹拾贰点叁肆"));
    // Sixteen digits round up to 10^15, which is past the plain form. The next row has fifteen
    // digits, keeps the plain form and is then too long for words, so it gives 零.
    row("rounds up to 10^15", QStringLiteral("999999999999999.9"), errorAtE);
    row("just below 10^15", QStringLiteral("999999999999999"), QStringLiteral("零"));
    // Rounding comes before the limit is checked: this value rounds to 0.00001 and is read.
    // 0.00000999 below has just three digits, stays under the limit and fails.
    row("rounds to 10^-5", QStringLiteral("0.0000099999999999999999"),
        QStringLiteral("点零零零零壹"));
    row("10^-5 with digits", QStringLiteral("0.0000123"), QStringLiteral("点零零零零壹贰叁"));
    row("below 10^-5", QStringLiteral("0.00000999"), errorAtE);
    // Too small for a double, it becomes zero and is read as such, while 1e400 in the next row is
    // too large and is refused.
    row("underflow", QStringLiteral("1e-400"), QStringLiteral("零"));
    row("overflow", QStringLiteral("1e400"), invalidFloat(QStringLiteral("1e400")));
    row("comma", QStringLiteral("1,5"), invalidFloat(QStringLiteral("1,5")));
    // Words that many number parsers accept; here they are errors like any other text.
    row("inf", QStringLiteral("inf"), invalidFloat(QStringLiteral("inf")));
    row("nan", QStringLiteral("nan"), invalidFloat(QStringLiteral("nan")));
    row("blank only", QStringLiteral("  "), invalidFloat(QStringLiteral("  ")));
    row("sign only", QStringLiteral("-"), invalidFloat(QStringLiteral("-")));
    row("point only", QStringLiteral("."), invalidFloat(QStringLiteral(".")));
    row("two points", QStringLiteral("1.2.3"), invalidFloat(QStringLiteral("1.2.3")));
    row("bare exponent", QStringLiteral("1e"), invalidFloat(QStringLiteral("1e")));
    row("inner blank", QStringLiteral("1 2"), invalidFloat(QStringLiteral("1 2")));
    // Counts as a digit in Unicode, but only the ASCII digits are accepted.
    row("full-width digit", QStringLiteral("１"), invalidFloat(QStringLiteral("１")));
    row("hex", QStringLiteral("0x10"), invalidFloat(QStringLiteral("0x10")));
}
// clang-format on

void TestDaxie::readsTextAsTyped() {
    QFETCH(QString, argument);
    QFETCH(QString, expected);
    QCOMPARE(outcome(argument), expected);
}

// Weights are written with "." whatever the machine's regional settings say.
void TestDaxie::ignoresMachineLocale() {
    const QLocale savedDefault;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Copied into a string because a later setlocale() call may overwrite the text its pointer
    // refers to.
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    const bool haveCLocale = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;

    // The results are collected first and compared after the locale is restored: a failing
    // QCOMPARE returns at once and would leave the process in German.
    const QString pointed = outcome(QStringLiteral("30.5"));
    const QString commaed = outcome(QStringLiteral("30,5"));
    const QString small = outcome(QStringLiteral("0.000001"));

    std::setlocale(LC_ALL, savedC.c_str());
    QLocale::setDefault(savedDefault);

    QCOMPARE(pointed, QStringLiteral("叁拾点伍"));
    QCOMPARE(commaed, invalidFloat(QStringLiteral("30,5")));
    QCOMPARE(small, errorAtE);
    // Comes after the comparisons, so a failure under Qt's German default is still reported where
    // the system lacks the C locale.
    if (!haveCLocale)
        QSKIP("locale de_DE.UTF-8 is not installed; only Qt's default locale was German");
}

// No widgets are involved, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestDaxie)
#include "tst_daxie.moc"
