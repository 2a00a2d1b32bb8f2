// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/autostart.h"

#include "common/errors.h"
#include "common/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorvel::linux_platform {
namespace {

// Key=value pairs of the [Desktop Entry] group.
QHash<QString, QString> ReadEntryGroup(const QString& path)
{
    // A file that cannot be opened gives an empty result, the same as one without the group. Of
    // two equal keys the later one wins.
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Every group header sets the flag anew, so an Exec key in a later group, such as that of
        // a desktop action, cannot replace the entry's own.
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inGroup || line.startsWith(QLatin1Char('#')) || eq <= 0)
            continue;
        // Values are stored as they stand in the file, with their escapes; whoever needs the real
        // text has to undo them, as apply() does for Exec.
        keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return keys;
}

// The program of an Exec line written by us (one quoted or bare word).
QString ProgramOfExec(const QString& exec)
{
    // DesktopExecQuote puts quotes around any program with a space or a '%', so a bare word ends
    // at the first space and holds no "%%" to undo.
    if (!exec.startsWith(QLatin1Char('"')))
        return exec.section(QLatin1Char(' '), 0, 0);
    QString out;
    // Starts behind the opening quote and ends at the first unescaped one, which drops the
    // argument after it: "/opt/my app/q" -x gives /opt/my app/q.
    for (qsizetype i = 1; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (c == QLatin1Char('\\') && i + 1 < exec.size())
            out += exec.at(++i);
        else if (c == QLatin1Char('"'))
            break;
        else
            out += c;
    }
    return out.replace(QLatin1String("%%"), QLatin1String("%"));
}

// A line break would end the value and let the rest of the path be read as a key of its own;
// EscapeValue does not cover it. An empty program fails too, as it is not absolute.
bool Usable(const QString& program)
{
    return QFileInfo(program).isAbsolute() && !program.contains(QLatin1Char('\n')) &&
           !program.contains(QLatin1Char('\r'));
}

// The string-value escapes of the desktop entry format.
QString EscapeValue(const QString& value)
{
    QString out = value;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return out;
}

} // namespace

QString AutostartFolder()
{
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    // The XDG base directory rules have a relative path ignored, so it is treated like an unset
    // variable.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QString DesktopExecQuote(const QString& program)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=%");
    bool needsQuotes = false;
    for (const QChar c : program)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString word = program;
    // A single '%' starts a field code in Exec. Since '%' is also in the reserved list, /opt/50%
    // ends up as "/opt/50%%", quotes included.
    word.replace(QLatin1Char('%'), QLatin1String("%%"));
    if (needsQuotes) {
        QString quoted;
        for (const QChar c : word) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        word = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    // The string escapes go on last, over the quoting: a '$' is \$ after the loop and \\$ in the
    // file, and one backslash becomes four. Readers must undo the two layers in the opposite
    // order.
    return EscapeValue(word);
}

XdgAutostart::XdgAutostart(QString folder, QString fallbackProgram)
    : m_folder(std::move(folder)), m_fallbackProgram(std::move(fallbackProgram))
{
}

QString XdgAutostart::entryPath() const
{
    return m_folder + QStringLiteral("/quorvel.desktop");
}

void XdgAutostart::apply(const QString& runValue)
{
    const QString path = entryPath();
    if (runValue.isEmpty()) {
        QFile::remove(path);
        return;
    }
    // Has to be told apart before the path check, which "*" would not pass.
    const bool hidden = runValue == QLatin1String("*");
    QString program = runValue;
    if (hidden) {
        // Keep the program of the entry being turned off.
        QString exec = ReadEntryGroup(path).value(QStringLiteral("Exec"));
        // Takes off the string escapes first, then ProgramOfExec takes off the quoting: \\$
        // becomes \$ and then '$'. This must happen before the write below, which replaces the
        // entry it reads.
        exec.replace(QLatin1String("\\\\"), QLatin1String("\\"));
        program = exec.isEmpty() ? m_fallbackProgram : ProgramOfExec(exec);
        if (!Usable(program))
            program = m_fallbackProgram;
    }
    // Catches a bad Run value as well as a bad fallback. Nothing has been written yet, so an
    // existing entry stays as it was.
    if (!Usable(program))
        return;

    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Quorvel\n"
                                  "Comment=Quorvel Wallpaper Manipulator\n");
    // The argument tells the changer it came with the session (its slow
    // first minutes); the Run value itself stays the bare program path.
    text += QStringLiteral("Exec=") + DesktopExecQuote(program) + QLatin1Char(' ') +
            QLatin1String(kAutostartArgument) + QLatin1Char('\n');
    // TryExec is a plain path and not a command line: quotes or a doubled '%' would make it name
    // another file.
    text += QStringLiteral("TryExec=") + EscapeValue(program) + QLatin1Char('\n');
    text += QStringLiteral("Icon=quorvel\n");
    text += QStringLiteral("Terminal=false\n");
    if (hidden)
        text += QStringLiteral("Hidden=true\nX-GNOME-Autostart-enabled=false\n");
    else
        text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");

    QDir().mkpath(m_folder);
    try {
        WriteFileAtomically(path, text.toUtf8());
    } catch (const EQuorvel&) {
        // Like the other system settings, a failed write is not reported.
    }
}

bool XdgAutostart::isEnabled() const
{
    // A missing file reads as no keys at all, which would pass both tests below and count as
    // enabled.
    if (!QFileInfo::exists(entryPath()))
        return false;
    const auto keys = ReadEntryGroup(entryPath());
    if (keys.value(QStringLiteral("Hidden")).compare(QLatin1String("true"), Qt::CaseInsensitive) ==
        0)
        return false;
    if (keys.value(QStringLiteral("X-GNOME-Autostart-enabled"))
            .compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return true;
}

} // namespace quorvel::linux_platform
