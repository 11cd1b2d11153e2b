#include "reports/base64.h"

namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

QByteArray decodeBase64Lenient(const QByteArray &text) {
    QByteArray out;
    if (text.isEmpty())
        return out;
    // Padding the text to a multiple of four only ever adds a stop mark after the last
    // character, so scanning up to the end or the first "=" decodes the same bytes.
    out.reserve(text.size() / 4 * 3 + 3);
    quint32 bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        const int v = sextet(c);
        if (v < 0)
            continue;
        bits = (bits << 6) | quint32(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.append(char((bits >> count) & 0xff));
        }
    }
    out.squeeze();
    return out;
}

QByteArray encodeBase64Lines(const QByteArray &data) {
    const QByteArray flat = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < flat.size(); i += 76) {
        out += flat.mid(i, 76);
        out += '\n';
    }
    return out;
}
