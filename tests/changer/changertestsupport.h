// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared pieces of the changer's tests: a recording view, a temporary
// settings store and wallpaper folder, and small picture fixtures.

#include "changer/core/changer.h"
#include "common/registry.h"
#include "picture/picture.h"
#include "platform/fake/fakeplatform.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace quorvel::test {

// Lets tests drive a real TChanger without a desktop and look at what it did. Sandbox points the
// environment at temporary folders and stores the wallpaper folder setting; Rig then joins fakes,
// a RecordingView and the changer, and loads the settings in its constructor. A test that needs
// both must therefore create the Sandbox first. The view notes the changer's calls for later
// checks, while the picture helpers write fixtures and read results back, with Near comparing
// colours loosely.
class RecordingView : public IChangerView
{
public:
    struct Message
    {
        MessageKind kind;
        QString caption;
        QString text;
    };
    QStringList statuses;
    QList<Message> messages;
    // Holds just the latest state of a control, unlike windowEnabled, which keeps the whole
    // sequence of calls.
    QMap<ChangerControl, bool> enabled;
    QList<bool> windowEnabled;
    QList<int> timerIntervals;
    QList<QImage> previews;
    int hides = 0;
    int restores = 0;
    int closes = 0;
    int processed = 0;
    bool disableChecked = false;
    bool answer = true; // for Yes/No questions
    // Runs inside ProcessMessages, so a test can act in the middle of a changer operation, as user
    // input would.
    std::function<void()> duringProcessMessages;

    void ShowStatus(const QString& text) override { statuses << text; }
    void ProcessMessages() override
    {
        // Counted before the hook runs, so during the first call the hook already sees 1.
        ++processed;
        if (duringProcessMessages)
            duringProcessMessages();
    }
    void SetControlEnabled(ChangerControl control, bool on) override { enabled[control] = on; }
    void SetWindowEnabled(bool on) override { windowEnabled << on; }
    void ShowPreview(const QImage& picture) override { previews << picture; }
    QSize PreviewSize() const override { return {147, 105}; }
    bool ShowMessage(MessageKind kind, const QString& caption, const QString& text) override
    {
        messages.append({kind, caption, text});
        // The preset answer applies to questions; other kinds of message return true whatever it
        // is.
        return kind == MessageKind::Question ? answer : true;
    }
    void HideToTray() override { ++hides; }
    void RestoreWindow() override { ++restores; }
    void CloseWindow() override { ++closes; }
    // No timer is started; the interval is just recorded.
    void SetTimerInterval(int ms) override { timerIntervals << ms; }
    void SetDisableChecked(bool checked) override { disableChecked = checked; }

    bool buttonsEnabled(bool on) const
    {
        // A button that was never set counts as the opposite of what is asked, so an untouched
        // view fails for true and for false alike. With a mix of states both calls return false
        // too, so one result is not the negation of the other.
        for (ChangerControl c :
             {ChangerControl::Button1, ChangerControl::Button2, ChangerControl::Button3,
              ChangerControl::Button4, ChangerControl::Button5})
            if (enabled.value(c, !on) != on)
                return false;
        return true;
    }
};

// A private store, home and wallpaper folder for one test function.
struct Sandbox
{
    // Removes the whole tree when the sandbox goes; the paths below lie inside it.
    QTemporaryDir root;
    QString config;
    QString folder;

    Sandbox()
    {
        config = root.filePath(QStringLiteral("config"));
        folder = root.filePath(QStringLiteral("pictures"));
        QDir().mkpath(config);
        QDir().mkpath(folder);
        // The environment belongs to the whole process, so a later Sandbox redirects the helpers
        // of an earlier one as well.
        qputenv("QUORVEL_CONFIG_DIR", QFile::encodeName(config));
        qputenv("HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));
        qputenv("XDG_CONFIG_HOME",
                QFile::encodeName(root.filePath(QStringLiteral("home/.config"))));
        // A value inherited from the developer's session would point outside the sandbox.
        qunsetenv("XDG_PICTURES_DIR");
        // Comes last because the store has to be redirected before anything is written to it.
        setSetting(QStringLiteral("WallpaperFolder"), folder);
    }

    QString file(const QString& name) const { return folder + QLatin1Char('/') + name; }

    static void setSetting(const QString& name, const QString& value,
                           const char* key = kSettingsKey)
    {
        TRegistry reg;
        // A failed QVERIFY marks the test as failed but returns from this helper alone; the
        // calling test function carries on.
        QVERIFY(reg.OpenKey(QLatin1String(key), true));
        reg.WriteString(name, value);
    }
    static void setInteger(const QString& name, qint32 value)
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey(QLatin1String(kSettingsKey), true));
        reg.WriteInteger(name, value);
    }
    // The two markers tell an absent key and an absent value apart from a stored empty string. The
    // key is opened without creating it, so looking does not alter the store.
    static QString setting(const QString& name, const char* key = kSettingsKey)
    {
        TRegistry reg;
        if (!reg.OpenKey(QLatin1String(key), false))
            return QStringLiteral("<no key>");
        if (!reg.ValueExists(name))
            return QStringLiteral("<missing>");
        return reg.ReadString(name);
    }

    // A small JPEG of one colour.
    void addJpeg(const QString& name, QColor colour = Qt::red) const
    {
        QImage image(32, 24, QImage::Format_RGB888);
        image.fill(colour);
        // The intermediate bitmap lies beside the wallpaper folder, not in it, so it does not
        // count as a picture there. Each call overwrites it.
        const QString bmp = root.filePath(QStringLiteral("fixture.bmp"));
        QVERIFY(image.save(bmp, "BMP"));
        BitmapToJpeg(bmp, file(name));
    }
    void addBitmap(const QString& name, QColor colour = Qt::blue) const
    {
        QImage image(32, 24, QImage::Format_RGB888);
        image.fill(colour);
        QVERIFY(image.save(file(name), "BMP"));
    }
    void addBytes(const QString& name, const QByteArray& bytes) const
    {
        QFile f(file(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray bytes(const QString& name) const
    {
        // A file that cannot be opened gives the same empty result as an empty one.
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList shownList() const
    {
        const QByteArray data = bytes(QStringLiteral("QUORVEL.QSL"));
        QStringList lines = QString::fromUtf8(data).split(QStringLiteral("\r\n"));
        // A closing line break leaves an empty last piece: "A\r\nB\r\n" splits into A, B and an
        // empty string, which is dropped. A missing file likewise ends as an empty list.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    // The colour in the middle of a bitmap.
    QColor centre(const QString& name) const
    {
        QImage image(file(name));
        // An unreadable picture gives an invalid colour, which Near refuses.
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    }
};

// Leaves room for JPEG loss: each channel may differ by up to 39, so red 255 matches 216 but not
// 215. Validity is tested first, as an invalid colour could otherwise pass for black.
inline bool Near(QColor a, QColor b)
{
    return a.isValid() && b.isValid() && qAbs(a.red() - b.red()) < 40 &&
           qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}

// A changer over fakes, with its settings loaded.
struct Rig
{
    FakePlatform platform;
    FakeClock clock;
    RecordingView view;
    // Declared last because it is constructed with the three members above; it is also destroyed
    // before them.
    TChanger changer;

    // By default a start from the session's autostart entry, with its
    // three-minute start phase.
    explicit Rig(quint32 seed = 0, bool autostarted = true)
        : changer(platform.services, clock, view, Options(seed, autostarted))
    {
        // Set before the settings are loaded. The screen is twice the 32 by 24 fixtures in both
        // directions, so their proportions agree.
        platform.screen->size = QSize(64, 48);
        changer.LoadSettings();
    }
    // Static, since it is called in the initializer list while the Rig is still being built.
    static ChangerOptions Options(quint32 seed, bool autostarted)
    {
        ChangerOptions options;
        options.programPath = QStringLiteral("/opt/quorvel/bin/quorvel");
        options.programFolder = QStringLiteral("/opt/quorvel/bin");
        options.seed = seed;
        options.autostarted = autostarted;
        return options;
    }
    // One change, with the clock moved on so that each pick re-seeds anew.
    void change()
    {
        // The step comes before the change, so two calls in a row pick at times 7919 ms apart on a
        // clock that otherwise stands still.
        clock.advanceMs(7919);
        changer.ChangeWallpaper();
    }
};

} // namespace quorvel::test
