#include "bench/capitals.h"

#include <QString>
#include <chrono>
#include <random>
#include <stdexcept>

#include "data/value.h"
#include "numerals/daxie.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr char16_t digitChars[10] = {u'零', u'壹', u'贰', u'叁', u'肆',
                                     u'伍', u'陆', u'柒', u'捌', u'玖'};
constexpr char16_t unitChars[12] = {0,     u'拾', u'佰', u'仟', u'万', u'拾',
                                    u'佰', u'仟', u'亿', u'拾', u'佰', u'仟'};

// The least work that gives the capitals of a number text as the program writes it ("-12.34":
// a sign, up to twelve integer digits, a point and the fraction digits without trailing
// zeros): one pass over the digits into a buffer, with the same rules for 零 and the units.
QString floorCapitals(const QString &text) {
    const char16_t *s = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    qsizetype i = 0;
    const bool negative = size > 0 && s[0] == u'-';
    if (negative)
        ++i;
    qsizetype point = i;
    while (point < size && s[point] != u'.')
        ++point;
    while (i < point && s[i] == u'0')
        ++i;  // leading zeros write nothing
    bool nonZero = false;
    for (qsizetype j = i; j < size; ++j)
        nonZero = nonZero || (s[j] >= u'1' && s[j] <= u'9');
    if (!nonZero)
        return QStringLiteral("零");
    char16_t out[48];
    int n = 0;
    if (negative)
        out[n++] = u'负';
    int zeros = 0;
    for (; i < point; ++i) {
        const int d = s[i] - u'0';
        const int k = int(point - 1 - i);
        if (d == 0) {
            ++zeros;
            if (k == 0 || k == 8 || (k == 4 && zeros < 4)) {
                if (unitChars[k])
                    out[n++] = unitChars[k];
                zeros = 0;
            }
        } else {
            if (zeros > 0) {
                out[n++] = u'零';
                zeros = 0;
            }
            out[n++] = digitChars[d];
            if (unitChars[k])
                out[n++] = unitChars[k];
        }
    }
    if (point < size) {
        out[n++] = u'点';
        for (i = point + 1; i < size; ++i)
            out[n++] = digitChars[s[i] - u'0'];
    }
    return QString(reinterpret_cast<const QChar *>(out), n);
}

}  // namespace

std::vector<std::pair<double, double>> daxieRounds(int rounds) {
    // Net weights as the program writes them: whole kilograms in tonnes, some zero, some
    // whole tonnes, a few with the sign of a tare typed bigger than the gross.
    std::mt19937_64 rng(7);
    std::vector<QString> texts;
    for (int i = 0; i < 100000; ++i) {
        qint64 kg;
        switch (i % 10) {
            case 0:
                kg = 0;
                break;
            case 1:
                kg = -qint64(rng() % 60000);
                break;
            case 2:
                kg = qint64(rng() % 60) * 1000;
                break;
            default:
                kg = qint64(8000 + rng() % 40000);
        }
        texts.push_back(Value::formatDecimalUnits(kg * (Value::decimalScale / 1000)));
    }
    for (const QString &t : texts)
        if (daxie(t) != floorCapitals(t))
            throw std::runtime_error("the capitals floor differs from daxie for " +
                                     t.toStdString());

    std::vector<std::pair<double, double>> result;
    std::size_t sink = 0;
    auto nsPerConversion = [&](QString (*convert)(const QString &)) {
        const auto start = SteadyClock::now();
        for (const QString &t : texts)
            sink += std::size_t(convert(t).size());
        return std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count() /
               double(texts.size());
    };
    nsPerConversion(daxie);
    nsPerConversion(floorCapitals);
    for (int r = 0; r < rounds; ++r) {
        // Each round both ways round, so that neither always runs second.
        if (r % 2 == 0) {
            const double ours = nsPerConversion(daxie);
            result.emplace_back(ours, nsPerConversion(floorCapitals));
        } else {
            const double floor = nsPerConversion(floorCapitals);
            result.emplace_back(nsPerConversion(daxie), floor);
        }
    }
    if (sink == 0)
        throw std::runtime_error("no capitals were written");
    return result;
}
