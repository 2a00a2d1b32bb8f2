// SPDX-License-Identifier: GPL-3.0-or-later
// The saver program as a process: single instance with a real second
// process, and the settings modes. Qt's offscreen platform, no display.
#include "saverfixture.h"

#include "common/files.h"

#include <QProcess>

using namespace quorvel;
using namespace saverfixture;

// Each test runs the built saver as a child process and judges it from outside, by its exit code,
// its state and the files it leaves. Start gives each child the same settings folder and runtime
// folder, so the processes of one test meet each other as they would in one user's session. The
// list QUORVEL.QSJ in the picture folder is the evidence of a slideshow: it gains a name when a
// picture is chosen. It outlives the processes and the tests, so a check on it depends on what ran
// before.
class TestSaverProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid() && m_runtime.isValid() && m_pictures.isValid());
        qputenv("QUORVEL_CONFIG_DIR", m_config.path().toLocal8Bit());
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            QVERIFY(WriteJpeg(m_pictures.filePath(name), {64, 48}, Qt::darkGreen));
        WriteSettings({{"WallpaperFolder", m_pictures.path()}, {"ScreenSaverInterval", 300}});
    }

    void secondRunEndsAtOnce()
    {
        QProcess first;
        Start(first, {"/S"});
        const QString list = m_pictures.filePath("QUORVEL.QSJ");
        // The list appears once the first saver has chosen a picture, so the others start only
        // against an instance that is already at work.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(list), 15000);

        for (const QStringList& args : {QStringList{"/S"}, QStringList{"-s"}, QStringList{"/x"}}) {
            QProcess second;
            Start(second, args);
            QVERIFY2(second.waitForFinished(15000), qPrintable(args.join(' ')));
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.exitCode(), 0);
        }
        QCOMPARE(ReadNameList(list).size(), 1); // no second slideshow chose a picture
        QCOMPARE(first.state(), QProcess::Running);

        // A saver that was killed leaves no lock behind.
        first.kill();
        QVERIFY(first.waitForFinished(10000));
        QProcess third;
        Start(third, {"/S"});
        // The list still holds the first run's name, so a working third saver takes it from one
        // entry to two; a saver turned away would leave it at one.
        QTRY_COMPARE_WITH_TIMEOUT(ReadNameList(list).size(), 2, 15000);
        QCOMPARE(third.state(), QProcess::Running);
        third.kill();
        QVERIFY(third.waitForFinished(10000));
    }

    void settingsModesEndWithoutSlideshow_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("/c:1234") << QStringList{"/c:1234"};
        QTest::newRow("/a 99") << QStringList{"/a", "99"};
    }

    void settingsModesEndWithoutSlideshow()
    {
        QFETCH(QStringList, args);
        // A copy of the saver beside a stand-in settings program that
        // records its arguments: the real one would open its dialog.
        QTemporaryDir bin;
        const QString saver = bin.filePath("quorvsrv");
        QVERIFY(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/quorvsrv"), saver));
        const QString record = bin.filePath("started.txt");
        QFile script(bin.filePath("quorset"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script writes to a temporary name and renames it, so the record is complete as soon
        // as it exists. With one argument per line, an extra argument would show as a second line.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"" +
                     record.toUtf8() + "\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        // An earlier slideshow may have left its list here, which would fail the last check of
        // this test.
        QFile::remove(m_pictures.filePath("QUORVEL.QSJ"));
        QProcess process;
        Start(process, args, saver);
        QVERIFY(process.waitForFinished(15000));
        QCOMPARE(process.exitCode(), 0);
        // The saver's end does not mean that the settings program has finished, so the record gets
        // its own wait.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        QFile started(record);
        QVERIFY(started.open(QIODevice::ReadOnly));
        QCOMPARE(started.readAll(), QByteArray("/SCREENSAVER\n"));
        QVERIFY(!QFile::exists(m_pictures.filePath("QUORVEL.QSJ")));
    }

private:
    void Start(QProcess& process, const QStringList& args,
               const QString& program = QStringLiteral(QUORVEL_BIN_DIR "/quorvsrv"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QUORVEL_CONFIG_DIR", m_config.path());
        env.insert("XDG_RUNTIME_DIR", m_runtime.path());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, args);
        QVERIFY(process.waitForStarted());
    }

    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
    QTemporaryDir m_pictures;
};

QTEST_MAIN(TestSaverProcess)
#include "tst_saver_process.moc"
