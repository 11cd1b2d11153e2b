#pragma once

#include <QString>
#include <QtGlobal>
#include <compare>

// A weight as the register keeps it: a whole number of thousandths of the register's unit
// (kilograms, the register being in tonnes), from the indicator's digits to the ticket's field,
// so that no binary rounding creeps in where weights are compared or carried.
struct Weight {
    static constexpr qint64 perUnit = 1000;
    // Value's decimals count in units of 1/10000: ten to a thousandth.
    static constexpr qint64 decimalUnitsPerThousandth = 10;

    qint64 thousandths = 0;
    // The indicator showed digits below a thousandth, which the register's three decimals
    // cannot hold (`thousandths` is then the nearest): no ticket takes such a weight.
    bool finer = false;

    // The weight of `digits` with a decimal point `places` digits from the right (a negative
    // `places` adds zeros), rounded half away from zero to a thousandth.
    static Weight fromDigits(qint64 digits, int places) {
        Weight w;
        if (places <= 3) {
            w.thousandths = digits * tenTo(3 - places);
            return w;
        }
        const qint64 divisor = tenTo(places - 3);
        const qint64 whole = digits / divisor;
        const qint64 rest = digits % divisor;
        const qint64 half = rest < 0 ? -rest * 2 : rest * 2;
        w.thousandths = half >= divisor ? whole + (digits < 0 ? -1 : 1) : whole;
        w.finer = rest != 0;
        return w;
    }

    // The register's text: three decimals ("12.340"), a point whatever the locale.
    QString text() const {
        const qint64 magnitude = thousandths < 0 ? -thousandths : thousandths;
        return QStringLiteral("%1%2.%3")
            .arg(thousandths < 0 ? QStringLiteral("-") : QString())
            .arg(magnitude / perUnit)
            .arg(magnitude % perUnit, 3, 10, QLatin1Char('0'));
    }
    // The weight in the register's unit, to set against a setting given as a plain number.
    double inUnits() const { return double(thousandths) / double(perUnit); }
    // In Value's decimal units, as a field of the tickets holds it.
    qint64 decimalUnits() const { return thousandths * decimalUnitsPerThousandth; }

    bool operator==(const Weight &) const = default;

private:
    static constexpr qint64 tenTo(int n) {
        qint64 p = 1;
        while (n-- > 0)
            p *= 10;
        return p;
    }
};
