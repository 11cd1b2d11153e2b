#include "core/account/password.h"

#include <sodium.h>

#include <QRegularExpression>
#include <QStringList>
#include <stdexcept>
#include <vector>

#include "common/error.h"

namespace {

void initSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

// "$argon2id$v=19$m=65536,t=2,p=1$salt$hash": the form libsodium writes and reads.
const QRegularExpression &hashForm() {
    static const QRegularExpression form(QStringLiteral(
        R"(^\$(argon2id|argon2i)\$v=(\d{1,3})\$m=(\d{1,10}),t=(\d{1,10}),p=(\d{1,3}))"
        R"(\$[A-Za-z0-9+/]{8,}\$[A-Za-z0-9+/]{16,}$)"));
    return form;
}

// A stored hash may ask for far more work than a login should take (a file made elsewhere, or
// tampered with): beyond four times the interactive limits it is refused at once instead of
// keeping the login busy for minutes or taking gigabytes.
void requireBoundedCost(const QRegularExpressionMatch &m) {
    const bool id = m.captured(1) == QLatin1String("argon2id");
    const quint64 memoryKiB = m.captured(3).toULongLong();
    const quint64 passes = m.captured(4).toULongLong();
    const quint64 lanes = m.captured(5).toULongLong();
    const quint64 maxMemoryKiB = 4 *
                                 (id ? crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE
                                     : crypto_pwhash_argon2i_MEMLIMIT_INTERACTIVE) /
                                 1024;
    const quint64 maxPasses = 4 * (id ? crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE
                                      : crypto_pwhash_argon2i_OPSLIMIT_INTERACTIVE);
    if (memoryKiB > maxMemoryKiB || passes > maxPasses || lanes > 4)
        throw Error(QStringLiteral("存储的口令记录要求的计算量过大（内存 %1 MB，%2 遍），"
                                   "已拒绝核对。请由管理员重设该用户的口令。")
                        .arg(memoryKiB / 1024)
                        .arg(passes));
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
    return QString::fromLatin1(out);
}

bool isHash(const QString &stored) {
    return hashForm().match(stored).hasMatch();
}

void spendCheckTime(const QString &typed) {
    // A hash of a random password, made once (which takes as long as a check): nothing typed
    // matches it.
    bool made = false;
    static const QString unmatchable = [&made] {
        made = true;
        initSodium();
        unsigned char random[32];
        randombytes_buf(random, sizeof random);
        return hash(QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(random), sizeof random).toBase64()));
    }();
    if (!made)
        matches(unmatchable, typed);
}

QString proof(const QString &form, int hashChars, const QString &typed) {
    if (form.isEmpty())
        return typed;
    // A placeholder of the hash's length makes the form a whole hash to parse.
    const QRegularExpressionMatch m = hashForm().match(form + QString(hashChars, u'A'));
    // Not a form the program reads: it proves nothing (the stored value is matched by no text
    // but itself).
    if (!m.hasMatch() || m.captured(2) != QLatin1String("19"))
        return {};
    requireBoundedCost(m);
    initSodium();
    const QStringList parts = form.split(u'$');
    const QByteArray saltText = parts.value(parts.size() - 2).toLatin1();
    std::vector<unsigned char> salt(std::size_t(saltText.size()));
    std::size_t saltSize = 0;
    if (sodium_base642bin(salt.data(), salt.size(), saltText.constData(),
                          std::size_t(saltText.size()), nullptr, &saltSize, nullptr,
                          sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
        saltSize != crypto_pwhash_SALTBYTES || m.captured(5) != QLatin1String("1"))
        return {};
    const std::size_t hashSize = std::size_t(hashChars) * 3 / 4;
    std::vector<unsigned char> hashed(hashSize);
    const QByteArray utf8 = typed.toUtf8();
    const int algorithm = m.captured(1) == QLatin1String("argon2id") ? crypto_pwhash_ALG_ARGON2ID13
                                                                     : crypto_pwhash_ALG_ARGON2I13;
    if (hashSize < crypto_pwhash_BYTES_MIN ||
        crypto_pwhash(hashed.data(), hashed.size(), utf8.constData(), quint64(utf8.size()),
                      salt.data(), m.captured(4).toULongLong(),
                      std::size_t(m.captured(3).toULongLong()) * 1024, algorithm) != 0)
        return {};
    std::vector<char> text(
        sodium_base64_ENCODED_LEN(hashSize, sodium_base64_VARIANT_ORIGINAL_NO_PADDING));
    sodium_bin2base64(text.data(), text.size(), hashed.data(), hashSize,
                      sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    return form + QString::fromLatin1(text.data());
}

bool matches(const QString &stored, const QString &typed) {
    const QRegularExpressionMatch m = hashForm().match(stored);
    // Not a well-formed hash: a password kept as text, compared exactly.
    if (!m.hasMatch())
        return stored == typed;
    requireBoundedCost(m);
    initSodium();
    const QByteArray hashed = stored.toLatin1();
    const QByteArray utf8 = typed.toUtf8();
    return crypto_pwhash_str_verify(hashed.constData(), utf8.constData(), quint64(utf8.size())) ==
           0;
}

}  // namespace password
