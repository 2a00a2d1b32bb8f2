// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/password.h"

#include "common/errors.h"
#include "common/mathstr.h"

#include <QByteArray>
#include <QList>

#include <sodium.h>

#include <cstring>
#include <mutex>

namespace quorvel {

namespace {

constexpr char kPrefix[] = "$argon2id$";
// Every stored value of this form is meant as a hash, of whichever variant.
constexpr char kHashFamily[] = "$argon2";

// A decimal number as the library writes it: digits only, no sign, no
// leading zero, within 32 bits.
bool parseNumber(const QByteArray& text, quint64& value)
{
    if (text.isEmpty() || text.size() > 10 || (text.size() > 1 && text.front() == '0'))
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + quint64(c - '0');
    }
    return value <= 0xFFFFFFFFu;
}

bool isBase64(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok)
            return false;
    }
    return true;
}

// A stored hash names its own cost. One that asks for more memory or time
// than the suite's own hashes ever use is refused before the library runs
// it: a planted value must not make a password check take gigabytes and
// many seconds. The form is exactly the library's:
// $argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>$<salt>$<hash>.
bool costWithinOurs(const QByteArray& hash)
{
    const QList<QByteArray> fields = hash.split('$');
    // "", "argon2id", "v=19", "m=..,t=..,p=..", salt, hash
    // Our hashes carry a 16-byte salt and a 32-byte hash, in unpadded
    // base64: anything shorter has been cut.
    if (fields.size() != 6 || !fields[0].isEmpty() || fields[1] != "argon2id" ||
        fields[2] != "v=19" || !isBase64(fields[4]) || !isBase64(fields[5]) ||
        fields[4].size() != 22 || fields[5].size() != 43)
        return false;
    const QList<QByteArray> params = fields[3].split(',');
    if (params.size() != 3 || !params[0].startsWith("m=") || !params[1].startsWith("t=") ||
        !params[2].startsWith("p="))
        return false;
    quint64 memoryKiB = 0;
    quint64 passes = 0;
    quint64 lanes = 0;
    if (!parseNumber(params[0].mid(2), memoryKiB) || !parseNumber(params[1].mid(2), passes) ||
        !parseNumber(params[2].mid(2), lanes))
        return false;
    return memoryKiB >= 1 && memoryKiB * 1024 <= crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE &&
           passes >= 1 && passes <= crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE && lanes == 1;
}

void ensureSodium()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    if (!ready)
        throw EQuorvel(QStringLiteral("The password library could not be started."));
}

// The folded password as the hash sees it; wiped when it goes.
class FoldedPassword
{
public:
    explicit FoldedPassword(const QString& password) : m_bytes(UpperCase1250(password).toUtf8()) {}
    ~FoldedPassword() { sodium_memzero(m_bytes.data(), size_t(m_bytes.size())); }
    FoldedPassword(const FoldedPassword&) = delete;
    FoldedPassword& operator=(const FoldedPassword&) = delete;
    const char* data() const { return m_bytes.constData(); }
    unsigned long long size() const { return static_cast<unsigned long long>(m_bytes.size()); }

private:
    QByteArray m_bytes;
};

} // namespace

QString HashAccessPassword(const QString& password)
{
    ensureSodium();
    const FoldedPassword folded(password);
    char out[crypto_pwhash_argon2id_STRBYTES];
    if (crypto_pwhash_argon2id_str(out, folded.data(), folded.size(),
                                   crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
                                   crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE) != 0)
        throw EQuorvel(QStringLiteral("Not enough memory to protect the password."));
    return QString::fromLatin1(out);
}

bool IsHashedPassword(const QString& stored)
{
    return stored.startsWith(QLatin1String(kPrefix));
}

bool IsUsableStoredPassword(const QString& stored)
{
    if (!stored.startsWith(QLatin1String(kHashFamily)))
        return true; // empty, or a plain legacy password
    if (!IsHashedPassword(stored))
        return false; // another variant of the family
    const QByteArray hash = stored.toLatin1();
    // The library wants a terminated string that fits its buffer; anything
    // longer cannot be one of its hashes.
    return QString::fromLatin1(hash) == stored &&
           hash.size() < qsizetype(crypto_pwhash_argon2id_STRBYTES) && !hash.contains('\0') &&
           costWithinOurs(hash);
}

bool CheckAccessPassword(const QString& typed, const QString& stored)
{
    // A value that cannot be checked would leave no password that ends the
    // saver: it counts as no password at all.
    if (stored.isEmpty() || !IsUsableStoredPassword(stored))
        return typed.isEmpty();
    if (!IsHashedPassword(stored))
        return UpperCase1250(typed) == UpperCase1250(stored);
    ensureSodium();
    const QByteArray hash = stored.toLatin1();
    char buffer[crypto_pwhash_argon2id_STRBYTES] = {};
    std::memcpy(buffer, hash.constData(), size_t(hash.size()));
    const FoldedPassword folded(typed);
    return crypto_pwhash_argon2id_str_verify(buffer, folded.data(), folded.size()) == 0;
}

} // namespace quorvel
