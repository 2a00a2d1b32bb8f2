// SPDX-License-Identifier: GPL-3.0-or-later
// The settings program on a real X display: found by its title, opened on
// the page its argument names, and confirmed from the keyboard.
#include "settingstestenv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace quorvel::test;

namespace {

QString Xdotool(const QStringList& arguments, int timeoutMs = 15000)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished();
        return QString();
    }
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

QString FindWindow()
{
    return Xdotool({"search", "--sync", "--onlyvisible", "--name", "^Quorvel Extensions$"})
        .section(QLatin1Char('\n'), 0, 0);
}

} // namespace

class TestQuorsetDisplay : public QObject
{
    Q_OBJECT
private slots:
    void openedOnScreenSaverPageAndConfirmed_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("switch alone") << QStringList{"/SCREENSAVER"};
        // Qt's own options are Qt's: the switch after them still counts.
        QTest::newRow("after Qt's options") << QStringList{"-style", "fusion", "/SCREENSAVER"};
    }

    void openedOnScreenSaverPageAndConfirmed()
    {
        QFETCH(QStringList, arguments);
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (Xvfb)");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs xdotool");
        SettingsEnv env;
        PutText("WallpaperFolder", env.folder(QStringLiteral("pictures"), {"sea.jpg"}));

        QProcess quorset;
        quorset.setProcessChannelMode(QProcess::ForwardedChannels);
        quorset.start(QStringLiteral(QUORVEL_BIN_DIR "/quorset"), arguments);
        QVERIFY(quorset.waitForStarted());
        const QString window = FindWindow();
        QVERIFY2(!window.isEmpty(), "no window titled \"Quorvel Extensions\"");
        QCOMPARE(Xdotool({"getwindowname", window}), QStringLiteral("Quorvel Extensions"));
        Xdotool({"windowfocus", "--sync", window});
        // The keyboard starts on the first control of the page shown: on the
        // "Screen Saver" page that is its interval, which Right moves to 31.
        Xdotool({"key", "--clearmodifiers", "Right"});
        Xdotool({"key", "--clearmodifiers", "alt+o"});
        QVERIFY(quorset.waitForFinished(15000));
        QCOMPARE(quorset.exitCode(), 0);
        QCOMPARE(GetNumber("ScreenSaverInterval"), 31);
        QCOMPARE(GetNumber("Interval"), 60);
        QCOMPARE(GetText("DisableScreenSaver"), QStringLiteral("No"));
        QVERIFY(Xdotool({"search", "--name", "^Quorvel Extensions$"}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestQuorsetDisplay)
#include "tst_quorset_display.moc"
