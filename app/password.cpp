/*
 * Makes and checks password hashes with libsodium. hash yields a text that carries its own salt
 * and limits, so matches needs nothing beside the stored value; isHash tells by the prefix which
 * comparison matches uses.
 */
#include "app/password.h"

#include <sodium.h>

#include <stdexcept>

namespace {

void initSodium() {
    // sodium_init returns 1 when it was already done, so only a negative result is a failure; the
    // static runs it once.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

namespace password {

QString hash(const QString &plain) {
    initSodium();
    const QByteArray utf8 = plain.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // Interactive limits: a login must stay quick on an old weighbridge PC.
    if (crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    // The result is ASCII and ends with a NUL, so no length is needed.
    return QString::fromLatin1(out);
}

bool isHash(const QString &stored) {
    return stored.startsWith(QLatin1String("$argon2id$")) ||
           stored.startsWith(QLatin1String("$argon2i$"));
}

bool matches(const QString &stored, const QString &typed) {
    if (!isHash(stored))
        return stored == typed;
    initSodium();
    const QByteArray hashed = stored.toLatin1();
    const QByteArray utf8 = typed.toUtf8();
    return crypto_pwhash_str_verify(hashed.constData(), utf8.constData(), quint64(utf8.size())) ==
           0;
}

}  // namespace password
