// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/mainmonitor.h"

#include <QTest>

using namespace quorvel;

using Pointer = std::optional<QPoint>;
// Registers the optional point with Qt's meta-type system, without which it could not be a test
// data column or be read back by QFETCH.
Q_DECLARE_METATYPE(Pointer)

class TestMainMonitor : public QObject
{
    Q_OBJECT

private slots:
    // A primary of -1 means that none is known, and an empty Pointer that the position is unknown.
    // The expected value is an index into the list, or -1 when the list is empty.
    void rule_data()
    {
        QTest::addColumn<QList<QRect>>("geometries");
        QTest::addColumn<int>("primary");
        QTest::addColumn<Pointer>("pointer");
        QTest::addColumn<int>("expected");

        const QRect small(0, 0, 1280, 1024);
        const QRect large(1280, 0, 2560, 1440);
        const QList<QRect> pair{small, large};
        QTest::newRow("no monitor") << QList<QRect>{} << -1 << Pointer(QPoint(5, 5)) << -1;
        QTest::newRow("one monitor, nothing known") << QList<QRect>{small} << -1 << Pointer() << 0;
        // The pointer and the size would both pick index 1, so a result of 0 can only come from
        // the primary.
        QTest::newRow("primary wins over pointer and size")
            << pair << 0 << Pointer(QPoint(2000, 100)) << 0;
        QTest::newRow("primary second") << pair << 1 << Pointer() << 1;
        // The list is reversed so that the largest monitor is at 0. An answer of 1 must then come
        // from the pointer.
        QTest::newRow("no primary: under the pointer")
            << QList<QRect>{large, small} << -1 << Pointer(QPoint(10, 10)) << 1;
        QTest::newRow("no primary, pointer on the first")
            << pair << -1 << Pointer(QPoint(0, 0)) << 0;
        // The larger monitor starts at x 1280 and is 2560 wide, so its last column is 1280 + 2560
        // - 1 = 3839.
        QTest::newRow("no primary, pointer on the last pixel of the larger")
            << pair << -1 << Pointer(QPoint(3839, 1439)) << 1;
        QTest::newRow("no primary, no pointer: the largest") << pair << -1 << Pointer() << 1;
        QTest::newRow("pointer off every monitor: the largest")
            << pair << -1 << Pointer(QPoint(3000, 1500)) << 1;
        QTest::newRow("negative offsets, pointer on the left")
            << QList<QRect>{QRect(0, 0, 1920, 1080), QRect(-1024, 0, 1024, 768)} << -1
            << Pointer(QPoint(-10, 10)) << 1;
        QTest::newRow("equal sizes: the first")
            << QList<QRect>{QRect(0, 0, 800, 600), QRect(800, 0, 800, 600)} << -1 << Pointer() << 0;
        QTest::newRow("empty monitor never under the pointer")
            << QList<QRect>{QRect(10, 10, 0, 0), small} << -1 << Pointer(QPoint(10, 10)) << 1;
        QTest::newRow("all empty: the first")
            << QList<QRect>{QRect(), QRect()} << -1 << Pointer() << 0;
        QTest::newRow("primary index out of range is no primary") << pair << 2 << Pointer() << 1;
        // Both rectangles contain the point. List order decides, although the second is larger.
        QTest::newRow("mirrored monitors: the first under the pointer")
            << QList<QRect>{QRect(0, 0, 800, 600), QRect(0, 0, 1920, 1080)} << -1
            << Pointer(QPoint(100, 100)) << 0;
        // The areas are 1080 x 1920 = 2073600 and 2560 x 1080 = 2764800, so the second wins
        // although it is less tall.
        QTest::newRow("wide beats tall by area")
            << QList<QRect>{QRect(0, 0, 1080, 1920), QRect(1080, 0, 2560, 1080)} << -1 << Pointer()
            << 1;
    }

    void rule()
    {
        QFETCH(QList<QRect>, geometries);
        QFETCH(int, primary);
        QFETCH(Pointer, pointer);
        QFETCH(int, expected);
        QCOMPARE(MainMonitorIndex(geometries, primary, pointer), expected);
    }

    // Checks the overload that takes the primary from a flag in each entry and not from an index.
    void flaggedList()
    {
        const QList<MonitorInfo> none{
            MonitorInfo{QStringLiteral("A"), QRect(0, 0, 800, 600), false},
            MonitorInfo{QStringLiteral("B"), QRect(800, 0, 1920, 1080), false}};
        QCOMPARE(MainMonitorIndex(none, std::nullopt), 1);
        QCOMPARE(MainMonitorIndex(none, QPoint(10, 10)), 0);
        QList<MonitorInfo> flagged = none;
        flagged[0].primary = true;
        // The pointer is on B, which is also the larger, yet the flag on A wins.
        QCOMPARE(MainMonitorIndex(flagged, QPoint(1000, 10)), 0);
        QCOMPARE(MainMonitorIndex(QList<MonitorInfo>{}, QPoint(1, 1)), -1);
    }
};

QTEST_GUILESS_MAIN(TestMainMonitor)
#include "test_mainmonitor.moc"
