#pragma once

#include <QByteArray>
#include <algorithm>

// The frames of the indicators' formats beyond model code 1, as the tests build them
// (model code 1: weightframe::encode).

// Model code 2: '=', the seven display characters last first, the sign last.
inline QByteArray reversedFrame(QByteArray display, char sign = '0') {
    std::reverse(display.begin(), display.end());
    return "=" + display + sign;
}

// Model code 3: '=', the sign, the seven display characters as they read.
inline QByteArray normalFrame(const QByteArray &display, char sign = '0') {
    return QByteArray("=") + sign + display;
}

// Model code 4: 0x02, status A, B, C, weight, tare (none in the short form), 0x0D and the
// check byte, (-sum) & 0x7F of every byte before it.
inline QByteArray statusFrame(char a, char b, char c, const QByteArray &weight,
                              const QByteArray &tare = "   500", bool withCheck = true) {
    QByteArray f = QByteArray(1, '\x02') + a + b + c + weight + tare + '\r';
    if (withCheck) {
        unsigned sum = 0;
        for (const char byte : f)
            sum += uchar(byte);
        f += char((0x100 - (sum & 0xFF)) & 0x7F);
    }
    return f;
}

// Status bytes as indicators send them, bit 5 set: A with the decimal code, B with kilograms.
constexpr char a2 = 0x22;     // whole number
constexpr char kgB = 0x30;    // kilograms, gross, positive, in range, settled
constexpr char unitC = 0x20;  // the unit of B
