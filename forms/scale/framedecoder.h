#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The indicator's weight frame (model code 1), sent unasked:
//   0x02, sign, six digits, decimal places (an ASCII digit), the XOR of sign..decimals as two
//   hex characters, 0x03.
namespace weightframe {

inline constexpr char startByte = 0x02;
inline constexpr char endByte = 0x03;
inline constexpr qsizetype bodySize = 9;    // start byte to decimal places
inline constexpr qsizetype frameSize = 12;  // with the check characters and the end byte

// The two check characters for the eight bytes from sign to decimal places.
QByteArray checkChars(QByteArrayView signToDecimals);

// A whole frame around the eight bytes from sign to decimal places.
QByteArray encode(QByteArrayView signToDecimals);

// Where decoding begins in a received buffer: at the first start byte that is followed by a
// whole frame with a good check, else at the first start byte followed by a sign and six
// digits, else at the buffer's first byte.
qsizetype frameStart(QByteArrayView buffer);

}  // namespace weightframe

// Decodes the frame at weightframe::frameStart() into a weight text. "公斤" means the indicator
// sends kilograms: the text is in tonnes with three decimals ("12.340"); any other unit gives
// the number in general form ("12340"). Never reads past the buffer; throws ConversionError
// when the bytes do not make a number.
QString decodeFrame(QByteArrayView buffer, const QString &unitText);
