// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/mathstr.h"
#include "common/password.h"

#include <QElapsedTimer>
#include <QTest>

#include <sodium.h>

using namespace quorvel;

// Covers hashing a password, checking a typed one against a stored value, and deciding whether a
// stored value can be checked at all. Stored values are either Argon2id strings or older plain
// text, and both compare after case folding. Hashes made by hashAt allow costs that
// HashAccessPassword offers no parameter for.
class TestPassword : public QObject
{
    Q_OBJECT

private slots:
    void hashedRoundTrip_data();
    void hashedRoundTrip();
    void hashedForm();
    void storedValues_data();
    void storedValues();
    void costBeyondOursRefused_data();
    void costBeyondOursRefused();
    void parametersParsedStrictly_data();
    void parametersParsedStrictly();
    void unusableHashCountsAsEmpty_data();
    void unusableHashCountsAsEmpty();
};

namespace {

// A real hash of `password` as the suite folds it, at the given cost.
QString hashAt(const QString& password, unsigned long long passes, size_t memoryBytes)
{
    // libsodium has to be initialised before other calls. A negative result is a failure, while a
    // repeated call returns 1 and passes.
    if (sodium_init() < 0)
        return {};
    // The folding has to match what the check applies to the typed text; without it the hash of
    // "Secret" would never accept "secret", which the tests below type.
    const QByteArray folded = UpperCase1250(password).toUtf8();
    char out[crypto_pwhash_argon2id_STRBYTES];
    // The call writes a NUL-terminated ASCII string with salt and cost inside it. It fails, for
    // instance, when the memory cannot be had, and the empty result then has to be caught by the
    // caller.
    if (crypto_pwhash_argon2id_str(out, folded.constData(), quint64(folded.size()), passes,
                                   memoryBytes) != 0)
        return {};
    return QString::fromLatin1(out);
}

} // namespace

void TestPassword::hashedRoundTrip_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("same") << "Secret"
                          << "Secret" << true;
    QTest::newRow("ascii case") << "Secret"
                                << "sECRET" << true;
    // Folding joins the two cases of č, š and ž as well as ASCII letters, but it neither strips
    // the caron nor touches Ä, as the next two rows show.
    QTest::newRow("caron case") << u"čaj šum žar"_qs << u"ČAJ ŠUM ŽAR"_qs << true;
    QTest::newRow("caron is not its base letter") << u"čaj"_qs << "caj" << false;
    QTest::newRow("other accents keep case") << u"Ärger"_qs << u"ärger"_qs << false;
    QTest::newRow("wrong") << "Secret"
                           << "Secret " << false;
    QTest::newRow("empty typed") << "Secret"
                                 << "" << false;
}

void TestPassword::hashedRoundTrip()
{
    QFETCH(QString, password);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    // Every row makes a fresh hash, so the check must take salt and cost from the stored string
    // itself.
    const QString stored = HashAccessPassword(password);
    QVERIFY(IsHashedPassword(stored));
    QCOMPARE(CheckAccessPassword(typed, stored), accepted);
}

void TestPassword::hashedForm()
{
    const QString a = HashAccessPassword(QStringLiteral("secret"));
    const QString b = HashAccessPassword(QStringLiteral("secret"));
    // Two hashes of one password must differ, because the random salt is part of the string.
    // Comparing stored strings for equality therefore can't replace CheckAccessPassword.
    QVERIFY(a.startsWith(QLatin1String("$argon2id$")));
    QVERIFY2(a != b, "each hash draws a new salt");
    QVERIFY(!a.contains(QLatin1String("secret"), Qt::CaseInsensitive));
    // Only codes 33 to 126 may occur: no blanks, control characters or anything beyond ASCII that
    // a text store might alter.
    for (const QChar ch : a)
        QVERIFY(ch.unicode() > 32 && ch.unicode() < 127);
}

void TestPassword::storedValues_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    // An empty stored value accepts an empty entry and nothing else.
    QTest::newRow("empty matches empty") << ""
                                         << "" << true;
    QTest::newRow("empty refuses text") << ""
                                        << "x" << false;
    // Plain stored text is folded like typed text, so older values keep working in any letter
    // case.
    QTest::newRow("legacy plain") << "Geslo"
                                  << "gESLO" << true;
    QTest::newRow("legacy caron") << u"šum"_qs << u"ŠUM"_qs << true;
    QTest::newRow("legacy wrong") << "Geslo"
                                  << "Geslo1" << false;
    QTest::newRow("legacy refuses empty") << "Geslo"
                                          << "" << false;
    QTest::newRow("broken hash") << "$argon2id$v=19$garbage"
                                 << "garbage" << false;
    // The value has 10 + 500 = 510 characters, far above the 128 bytes that libsodium reserves for
    // a hash string, terminator included.
    QTest::newRow("overlong hash") << "$argon2id$" + QString(500, QLatin1Char('a')) << "a" << false;
}

void TestPassword::storedValues()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QCOMPARE(CheckAccessPassword(typed, stored), accepted);
}

void TestPassword::costBeyondOursRefused_data()
{
    QTest::addColumn<qulonglong>("passes");
    QTest::addColumn<qulonglong>("memory");
    QTest::addColumn<bool>("accepted");
    // The limit is libsodium's interactive cost: 2 passes over 64 MiB. Rows at or below it in both
    // numbers are accepted; 128 MiB or a third pass is refused.
    const qulonglong ops = crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE;
    const qulonglong mem = crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE;
    QTest::newRow("our own cost") << ops << mem << true;
    QTest::newRow("cheaper") << qulonglong(1) << mem / 4 << true;
    QTest::newRow("twice the memory") << ops << mem * 2 << false;
    QTest::newRow("one more pass") << ops + 1 << mem << false;
}

// The right password under a hash that asks for more than our own cost is
// still refused: the check never runs it.
void TestPassword::costBeyondOursRefused()
{
    QFETCH(qulonglong, passes);
    QFETCH(qulonglong, memory);
    QFETCH(bool, accepted);
    const QString stored = hashAt(QStringLiteral("Secret"), passes, size_t(memory));
    // An empty string would mean that hashAt failed, and the refusing rows would then pass without
    // testing anything.
    QVERIFY(!stored.isEmpty());
    // The clock starts after the hash has been made, so only the check is timed. A refusal has to
    // come from reading the parameters, before any Argon2 work.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(CheckAccessPassword(QStringLiteral("secret"), stored), accepted);
    if (!accepted)
        QVERIFY2(timer.elapsed() < 500, "a refused hash is not computed");
}

void TestPassword::parametersParsedStrictly_data()
{
    // Each row is one text replacement. The salt and hash parts use Base64 without padding, so "="
    // occurs in the parameters alone and a pattern such as "t=2" hits one place.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("leading zero in memory") << "m=65536"
                                            << "m=065536";
    QTest::newRow("leading zero in passes") << "t=2"
                                            << "t=02";
    QTest::newRow("sign") << "t=2"
                          << "t=+2";
    QTest::newRow("more lanes") << "p=1"
                                << "p=2";
    QTest::newRow("no version") << "$v=19"
                                << "";
    // 4294967296 is 2 to the power 32, which would wrap to 0 in a 32-bit number and look cheap.
    QTest::newRow("memory beyond 32 bits") << "m=65536"
                                           << "m=4294967296";
    // The memory is counted in KiB, so 4194304 stands for 4 GiB.
    QTest::newRow("planted 4 GiB") << "m=65536"
                                   << "m=4194304";
}

// Each row alters our own hash of the right password in one place: only
// the exact form the library writes, at no more than our cost, is checked.
void TestPassword::parametersParsedStrictly()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    // Static, so that the costly hash is computed once and shared by all rows. Rows work on a copy
    // and must leave this one alone.
    static const QString own =
        hashAt(QStringLiteral("Secret"), crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
               crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE);
    // Also catches a failed hashAt: an empty string contains no pattern, whereas the refusal
    // expected below would hold for it by itself.
    QVERIFY(own.contains(from));
    QString altered = own;
    altered.replace(from, to);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!CheckAccessPassword(QStringLiteral("secret"), altered));
    QVERIFY2(timer.elapsed() < 500, "a refused hash is not computed");
}

void TestPassword::unusableHashCountsAsEmpty_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("usable");
    const QString own = HashAccessPassword(QStringLiteral("Secret"));
    const qulonglong ops = crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE;
    const size_t mem = crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE;
    QString withNul = own;
    // In a prefix like `$argon2id$v=19$m=65536,t=2,p=1$` position 20 lies inside the memory number
    // and position 25 is the digit of "t=2", so both altered characters fall into the parameters.
    withNul.insert(20, QChar(0));
    // This hash has a permitted cost and form; just the algorithm's name is changed, so nothing
    // else can be the reason for refusing it.
    QString variant = hashAt(QStringLiteral("Secret"), ops, mem);
    variant.replace(QLatin1String("$argon2id$"), QLatin1String("$argon2i$"));
    QTest::newRow("our own hash") << own << true;
    QTest::newRow("malformed") << "$argon2id$v=19$garbage" << false;
    QTest::newRow("cut short") << own.left(own.size() - 5) << false;
    // That prefix is 31 characters long, so the search from 31 starts in the salt and finds the
    // dollar sign that closes it. Removing the three characters before it shortens the salt and
    // leaves the hash part whole.
    QTest::newRow("salt cut short") << QString(own).remove(own.indexOf("$", 31) - 3, 3) << false;
    QTest::newRow("over-long") << own + QString(200, QLatin1Char('A')) << false;
    QTest::newRow("more memory than ours")
        << hashAt(QStringLiteral("Secret"), ops, mem * 2) << false;
    QTest::newRow("more passes than ours")
        << hashAt(QStringLiteral("Secret"), ops + 1, mem) << false;
    QTest::newRow("another variant") << variant << false;
    QTest::newRow("NUL inside") << withNul << false;
    QTest::newRow("non-Latin-1 inside") << QString(own).replace(25, 1, QChar(0x0161)) << false;
}

// A stored value that cannot be checked would leave no way out of the
// password prompt: it counts as an empty password instead.
void TestPassword::unusableHashCountsAsEmpty()
{
    QFETCH(QString, stored);
    QFETCH(bool, usable);
    // The three answers have to agree: a usable hash refuses the empty entry and takes the right
    // password, an unusable one does the reverse. If they drifted apart, a user could be locked
    // out.
    QCOMPARE(IsUsableStoredPassword(stored), usable);
    QCOMPARE(CheckAccessPassword(QString(), stored), !usable);
    QCOMPARE(CheckAccessPassword(QStringLiteral("secret"), stored), usable);
}

QTEST_GUILESS_MAIN(TestPassword)
#include "tst_password.moc"
