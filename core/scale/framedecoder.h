#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

// The indicator's weight frame (model code 1), sent unasked:
//   0x02, sign, six digits, decimal places (an ASCII digit), the XOR of sign..decimals as two
//   hex characters, 0x03.
namespace weightframe {

inline constexpr char startByte = 0x02;
inline constexpr char endByte = 0x03;
inline constexpr qsizetype bodySize = 9;    // start byte to decimal places
inline constexpr qsizetype frameSize = 12;  // with the check characters and the end byte

// What the display shows for an indicator's overload or error frame.
inline constexpr char16_t overloadText[] = u"超载/错误";

// The two check characters for the eight bytes from sign to decimal places.
QByteArray checkChars(QByteArrayView signToDecimals);

// A whole frame around the eight bytes from sign to decimal places.
QByteArray encode(QByteArrayView signToDecimals);

// What one frame says.
struct Reading {
    enum class Kind { Weight, Overload };
    Kind kind = Kind::Weight;
    // From a whole frame whose check matched; false for bytes read by the bare offset rule.
    bool checked = false;
    QString text;          // the weight text for the register; empty for an overload
    double kilograms = 0;  // the weight in kilograms, whatever unit the indicator sends

    bool isWeight() const { return kind == Kind::Weight; }
};

// Turns received bytes into readings. Bytes that hold a start or an end byte anywhere give only
// whole frames with a good check; a frame cut by the end of the bytes is kept and completed by
// the next bytes fed. Bytes with neither are read as one frame beginning at their first byte,
// bytes 1 to 8 used unchecked, as the indicator's plain examples are written.
//
// "公斤" means the indicator sends kilograms: the text is in tonnes with three decimals
// ("12.340"); any other unit gives the number in general form ("12340").
class Decoder {
public:
    explicit Decoder(QString unitText = {}) : unitText_(std::move(unitText)) {}

    // The readings of every frame completed by these bytes, in order.
    QList<Reading> feed(QByteArrayView bytes);
    // Forgets the kept bytes (after the port's queue was purged or the port reopened).
    void clear() { tail_.clear(); }
    const QByteArray &tail() const { return tail_; }

private:
    QString unitText_;
    QByteArray tail_;
};

}  // namespace weightframe

// The first reading of one buffer on its own, or nothing when it holds none.
std::optional<weightframe::Reading> decodeFrame(QByteArrayView buffer, const QString &unitText);
