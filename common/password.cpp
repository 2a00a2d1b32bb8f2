#include "common/password.h"

#include "common/errors.h"
#include "common/mathstr.h"

#include <sodium.h>

#include <cstring>
#include <mutex>

namespace quorvel {

namespace {

constexpr char kPrefix[] = "$argon2id$";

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

bool CheckAccessPassword(const QString& typed, const QString& stored)
{
    if (stored.isEmpty())
        return typed.isEmpty();
    if (!IsHashedPassword(stored))
        return UpperCase1250(typed) == UpperCase1250(stored);
    ensureSodium();
    const QByteArray hash = stored.toLatin1();
    // The library wants a terminated string that fits its buffer; anything
    // longer cannot be one of its hashes.
    if (hash.size() >= qsizetype(crypto_pwhash_argon2id_STRBYTES) || hash.contains('\0'))
        return false;
    char buffer[crypto_pwhash_argon2id_STRBYTES] = {};
    std::memcpy(buffer, hash.constData(), size_t(hash.size()));
    const FoldedPassword folded(typed);
    return crypto_pwhash_argon2id_str_verify(buffer, folded.data(), folded.size()) == 0;
}

} // namespace quorvel
