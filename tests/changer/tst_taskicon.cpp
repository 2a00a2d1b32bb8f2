// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon component against a recording shell.

#include "changer/taskicon/taskicon.h"

#include <QtTest>

using namespace quorvel;

namespace {

// It notes each call with a copy of the record as it was at that moment, so a test can compare
// what was sent at different times. Additions and removals can be refused; updates are accepted.
// The tests play the mouse by calling the inherited `notify` with an identifier and a message.
class FakeShell : public ITrayShell
{
public:
    QList<QPair<QString, TrayIconRecord>> calls;
    bool acceptAdd = true;
    bool acceptDelete = true;
    QPoint cursor{0, 0};
    bool Add(const TrayIconRecord& r) override
    {
        calls.append({QStringLiteral("add"), r});
        return acceptAdd;
    }
    bool Modify(const TrayIconRecord& r) override
    {
        calls.append({QStringLiteral("modify"), r});
        return true;
    }
    bool Delete(const TrayIconRecord& r) override
    {
        calls.append({QStringLiteral("delete"), r});
        return acceptDelete;
    }
    QPoint CursorPos() const override { return cursor; }
    QStringList kinds() const
    {
        QStringList k;
        for (const auto& c : calls)
            k << c.first;
        return k;
    }
};

} // namespace

// The tests cover three duties of the icon: it sends the shell only calls that change something,
// it keeps its own state in line with the shell's answers, and it turns mouse messages into
// events. The shell is declared before the icon in each test, so it outlives it and can still take
// the final removal.
class TestTaskIcon : public QObject
{
    Q_OBJECT
private slots:
    void activeTwiceAddsOnce();
    void refusedAdditionLeavesInactive();
    void refusedRemovalLeavesActive();
    void toolTipCut_data();
    void toolTipCut();
    void changesUpdateOnlyWhileShown();
    void notifications_data();
    void notifications();
    void rightClickBringsCursor();
    void destructionRemovesWhatWasAdded();
};

void TestTaskIcon::activeTwiceAddsOnce()
{
    FakeShell shell;
    TTaskIcon icon(shell);
    icon.SetActive(true);
    // Repeating the present state sends nothing, in either direction; a second "add" would show up
    // in the list.
    icon.SetActive(true);
    QCOMPARE(shell.kinds(), QStringList{"add"});
    QVERIFY(icon.Active());
    icon.SetActive(false);
    icon.SetActive(false);
    QCOMPARE(shell.kinds(), (QStringList{"add", "delete"}));
    QVERIFY(!icon.Active());
}

void TestTaskIcon::refusedAdditionLeavesInactive()
{
    FakeShell shell;
    shell.acceptAdd = false;
    TTaskIcon icon(shell);
    icon.SetActive(true);
    // The state follows the shell's answer and not the request.
    QVERIFY(!icon.Active());
    // Nothing was shown, so nothing is removed or updated.
    icon.SetToolTip(QStringLiteral("x"));
    QCOMPARE(shell.kinds(), QStringList{"add"});
    shell.acceptAdd = true;
    // A refusal is not remembered as final: the same call works once the shell accepts.
    icon.SetActive(true);
    QVERIFY(icon.Active());
}

void TestTaskIcon::refusedRemovalLeavesActive()
{
    FakeShell shell;
    TTaskIcon icon(shell);
    icon.SetActive(true);
    // If the shell keeps the icon, the object must go on counting it as shown, or a later attempt
    // to remove it would send nothing.
    shell.acceptDelete = false;
    icon.SetActive(false);
    QVERIFY(icon.Active());
}

void TestTaskIcon::toolTipCut_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("shown");
    // There are two limits: 64 characters are kept in the property, but at most 63 reach the
    // shell. A text of 64 therefore reads back whole and is shown one short.
    QTest::newRow("70") << 70 << 64 << 63;
    QTest::newRow("64") << 64 << 64 << 63;
    QTest::newRow("63") << 63 << 63 << 63;
    QTest::newRow("29") << 29 << 29 << 29;
}

void TestTaskIcon::toolTipCut()
{
    QFETCH(int, length);
    QFETCH(int, stored);
    QFETCH(int, shown);
    QString text;
    // The letters run through the alphabet, so a piece taken from the wrong place would not match
    // text.left().
    for (int i = 0; i < length; ++i)
        text += QChar(u'a' + i % 26);
    FakeShell shell;
    TTaskIcon icon(shell);
    icon.SetToolTip(text);
    QCOMPARE(icon.ToolTip(), text.left(stored));
    icon.SetActive(true);
    QCOMPARE(shell.calls.last().second.tip, text.left(shown));
    // The same text again (after the cut) sends nothing.
    icon.SetToolTip(text + QStringLiteral("more"));
    // At 64 and above the longer text is cut back to the same 64 characters, and only the "add" is
    // recorded. At 63 the cut text gains one letter and a "modify" follows, although the 63 shown
    // characters are the same: the stored text is what is compared.
    QCOMPARE(shell.calls.size(), length >= 64 ? 1 : 2);
}

void TestTaskIcon::changesUpdateOnlyWhileShown()
{
    FakeShell shell;
    TTaskIcon icon(shell);
    icon.SetTaskIconID(7);
    icon.SetToolTip(QStringLiteral("tip"));
    // Values set while the icon is hidden are only kept; the "add" below carries them.
    QVERIFY(shell.calls.isEmpty());
    icon.SetActive(true);
    QCOMPARE(shell.calls[0].second.id, 7u);
    icon.SetToolTip(QStringLiteral("other"));
    icon.SetTaskIconID(7); // same value: nothing
    QCOMPARE(shell.kinds(), (QStringList{"add", "modify"}));
    QCOMPARE(shell.calls[1].second.tip, QStringLiteral("other"));
}

void TestTaskIcon::notifications_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QList<TrayMouse>>("messages");
    QTest::addColumn<QString>("events");
    using M = TrayMouse;
    QTest::newRow("click") << 0u << QList<M>{M::LeftButtonUp} << "click";
    // A double click arrives as up, double, up, and each message gives its own event. A handler
    // for OnClick therefore runs twice around OnDblClick.
    QTest::newRow("double click") << 0u
                                  << QList<M>{M::LeftButtonUp, M::LeftDoubleClick, M::LeftButtonUp}
                                  << "click,dbl,click";
    QTest::newRow("right") << 0u << QList<M>{M::RightButtonUp} << "right";
    QTest::newRow("other messages") << 0u << QList<M>{M::Other} << "";
    // The icon keeps its initial identifier 0 here, so messages for 1 are not its own and raise no
    // event.
    QTest::newRow("other identifier")
        << 1u << QList<M>{M::LeftButtonUp, M::RightButtonUp, M::LeftDoubleClick} << "";
}

void TestTaskIcon::notifications()
{
    QFETCH(quint32, id);
    QFETCH(QList<TrayMouse>, messages);
    QFETCH(QString, events);
    FakeShell shell;
    TTaskIcon icon(shell);
    QStringList seen;
    icon.OnClick = [&](TTaskIcon&) { seen << QStringLiteral("click"); };
    icon.OnDblClick = [&](TTaskIcon&) { seen << QStringLiteral("dbl"); };
    icon.OnRightClick = [&](TTaskIcon&, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        seen << QStringLiteral("right");
    };
    icon.SetActive(true);
    for (TrayMouse m : messages)
        shell.notify(id, m);
    QCOMPARE(seen.join(QLatin1Char(',')), events);
}

void TestTaskIcon::rightClickBringsCursor()
{
    FakeShell shell;
    TTaskIcon icon(shell);
    QPoint at;
    // The starting values differ from the expected ones, so the checks pass only if the handler
    // really received a button and modifiers.
    Qt::MouseButton button = Qt::NoButton;
    Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    icon.OnRightClick = [&](TTaskIcon&, Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) {
        button = b;
        shift = s;
        at = QPoint(x, y);
    };
    // The notification carries no position. The icon asks the shell for the cursor, which is why
    // it is set before the message.
    shell.cursor = QPoint(1234, 987);
    shell.notify(0, TrayMouse::RightButtonUp);
    QCOMPARE(at, QPoint(1234, 987));
    QCOMPARE(button, Qt::RightButton);
    QCOMPARE(shift, Qt::KeyboardModifiers(Qt::NoModifier));
    // Unassigned events are simply skipped.
    icon.OnRightClick = nullptr;
    shell.notify(0, TrayMouse::RightButtonUp);
    // OnClick was never assigned in this test, so this covers an event without a handler from the
    // beginning, next to one that was cleared.
    shell.notify(0, TrayMouse::LeftButtonUp);
}

void TestTaskIcon::destructionRemovesWhatWasAdded()
{
    FakeShell shell;
    {
        TTaskIcon icon(shell);
        icon.SetTaskIconID(3);
        icon.SetActive(true);
        // The shell still knows the icon as 3. Both updates go out under 4, but the removal must
        // use the identifier of the "add", or the icon would remain in the tray.
        icon.SetTaskIconID(4); // the shell cannot match this one
        icon.SetToolTip(QStringLiteral("later"));
    }
    QCOMPARE(shell.kinds(), (QStringList{"add", "modify", "modify", "delete"}));
    QCOMPARE(shell.calls.last().second.id, 3u);
    // The destructor also takes back the callback, so the shell cannot call into an icon that no
    // longer exists.
    QVERIFY(!shell.notify);
}

QTEST_GUILESS_MAIN(TestTaskIcon)
#include "tst_taskicon.moc"
