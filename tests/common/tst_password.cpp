#include "common/password.h"

#include <QTest>

using namespace quorvel;

class TestPassword : public QObject
{
    Q_OBJECT

private slots:
    void hashedRoundTrip_data();
    void hashedRoundTrip();
    void hashedForm();
    void storedValues_data();
    void storedValues();
};

void TestPassword::hashedRoundTrip_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("same") << "Secret"
                          << "Secret" << true;
    QTest::newRow("ascii case") << "Secret"
                                << "sECRET" << true;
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
    const QString stored = HashAccessPassword(password);
    QVERIFY(IsHashedPassword(stored));
    QCOMPARE(CheckAccessPassword(typed, stored), accepted);
}

void TestPassword::hashedForm()
{
    const QString a = HashAccessPassword(QStringLiteral("secret"));
    const QString b = HashAccessPassword(QStringLiteral("secret"));
    QVERIFY(a.startsWith(QLatin1String("$argon2id$")));
    QVERIFY2(a != b, "each hash draws a new salt");
    QVERIFY(!a.contains(QLatin1String("secret"), Qt::CaseInsensitive));
    for (const QChar ch : a)
        QVERIFY(ch.unicode() > 32 && ch.unicode() < 127);
}

void TestPassword::storedValues_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty matches empty") << ""
                                         << "" << true;
    QTest::newRow("empty refuses text") << ""
                                        << "x" << false;
    QTest::newRow("legacy plain") << "Geslo"
                                  << "gESLO" << true;
    QTest::newRow("legacy caron") << u"šum"_qs << u"ŠUM"_qs << true;
    QTest::newRow("legacy wrong") << "Geslo"
                                  << "Geslo1" << false;
    QTest::newRow("legacy refuses empty") << "Geslo"
                                          << "" << false;
    QTest::newRow("broken hash") << "$argon2id$v=19$garbage"
                                 << "garbage" << false;
    QTest::newRow("overlong hash") << "$argon2id$" + QString(500, QLatin1Char('a')) << "a" << false;
}

void TestPassword::storedValues()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QCOMPARE(CheckAccessPassword(typed, stored), accepted);
}

QTEST_GUILESS_MAIN(TestPassword)
#include "tst_password.moc"
