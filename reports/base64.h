#pragma once

#include <QByteArray>

// Lenient Base64 (RFC 4648 alphabet): an empty text decodes to nothing; otherwise the text is
// padded with "=" to a multiple of four, characters outside the alphabet (line breaks, spaces,
// a byte-order mark) are skipped, and decoding stops at the first "=". Never fails; the result
// is never longer than three quarters of the input.
QByteArray decodeBase64Lenient(const QByteArray &text);

// Base64 with padding, in lines of 76 characters.
QByteArray encodeBase64Lines(const QByteArray &data);
