// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/registry.h"

#include "common/atomicfile.h"
#include "common/errors.h"
#include "common/files.h"

#include <QDir>
#include <QFile>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace quorvel {

namespace {

constexpr char kHeader[] = "REGEDIT4";
constexpr char kRoot[] = "HKEY_CURRENT_USER";
constexpr unsigned kPrivateMode = 0600;

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// ---- locking and whole-file access --------------------------------------

// An exclusive flock on "<file>.lock", held for one read-modify-write.
class FileLock
{
public:
    explicit FileLock(const QString& file)
    {
        const QByteArray path = QFile::encodeName(file + QStringLiteral(".lock"));
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, kPrivateMode);
        if (m_fd < 0)
            throw EFileError(
                QStringLiteral("Cannot open the lock of %1: %2").arg(file, errnoText()));
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const QString reason = errnoText();
                ::close(m_fd);
                throw EFileError(QStringLiteral("Cannot lock %1: %2").arg(file, reason));
            }
        }
    }
    ~FileLock() { ::close(m_fd); } // closing releases the lock
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

// The whole file; empty when it does not exist. `ok` is false when it exists
// but cannot be read, so a writer never replaces what it could not see;
// `reason` then says why.
QByteArray readWhole(const QString& path, bool& ok, QString* reason = nullptr)
{
    ok = true;
    QByteArray data;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ok = errno == ENOENT;
        if (!ok && reason)
            *reason = errnoText();
        return data;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            if (reason)
                *reason = errnoText();
            break;
        }
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    ::close(fd);
    return data;
}

// A temporary file left by a writer that died before its rename. Only called
// with the lock held, when no live writer can own one.
void removeStaleTemps(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    const QString target = path.mid(slash + 1);
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    std::vector<QByteArray> stale;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsTemporaryNameOf(QFile::decodeName(entry->d_name), target))
            stale.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const QByteArray& name : stale)
        ::unlink(QFile::encodeName(folder + QLatin1Char('/')).append(name).constData());
}

QByteArray trimmed(const QByteArray& line)
{
    return line.trimmed(); // blanks, tabs, CR
}

// A store saved as UTF-16 or UTF-32 (a byte-order mark, or the NUL bytes of
// UTF-16 text at its start). Its lines would be read as nothing, and a write
// would add UTF-8 lines to it: such a file is left alone.
bool inAnotherEncoding(const QByteArray& data)
{
    if (data.startsWith("\xff\xfe") || data.startsWith("\xfe\xff") ||
        data.startsWith(QByteArray("\0\0\xfe\xff", 4)))
        return true;
    if (data.size() < 2)
        return false;
    const auto ascii = [](char c) { return c > 0 && c < 0x7f; };
    return (data[0] == '\0' && ascii(data[1])) || (ascii(data[0]) && data[1] == '\0');
}

// Why the store's bytes (as readWhole gave them) cannot be used; empty when
// they can, also for a file that does not exist.
QString unreadableReason(const QString& path, const QByteArray& data, bool ok,
                         const QString& reason)
{
    if (!ok)
        return QStringLiteral("Cannot read the settings file %1: %2").arg(path, reason);
    if (inAnotherEncoding(data))
        return QStringLiteral("Cannot read the settings file %1: it is not in UTF-8 (another "
                              "encoding such as UTF-16)")
            .arg(path);
    return QString();
}

// One physical line: its bytes (a CR before the LF of a CR LF end stays
// here) and the byte that ended it.
struct Line
{
    QByteArray text;
    char end = '\n';
};

// Lines end in LF, CR LF or a lone CR (as editors of old Macs save). A last
// line without an end counts as ending in LF.
std::vector<Line> splitLines(const QByteArray& data)
{
    std::vector<Line> lines;
    qsizetype start = 0;
    const qsizetype size = data.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n' || (c == '\r' && (i + 1 == size || data[i + 1] != '\n'))) {
            lines.push_back(Line{data.mid(start, i - start), c});
            start = i + 1;
        }
    }
    if (start < size)
        lines.push_back(Line{data.mid(start), '\n'});
    return lines;
}

// ---- the REGEDIT4 document ------------------------------------------------

enum class EntryKind
{
    Other,
    Section,
    Value
};
enum class ValueType
{
    Text,
    Dword,
    Other
};

struct Entry
{
    EntryKind kind = EntryKind::Other;
    // The physical line(s) exactly as read, without the final line end.
    QByteArray raw;
    char end = '\n'; // that line end
    // Section: whether it lies under HKEY_CURRENT_USER, and its path below it.
    bool ours = false;
    QString key;
    // Value:
    QString name;
    ValueType type = ValueType::Other;
    QString text;
    quint32 dword = 0;
};

QByteArray escape(const QString& text)
{
    QByteArray out;
    // Texts are UTF-8; a file name's bytes that are not go back as they came.
    const QByteArray utf8 = EncodeFileName(text);
    out.reserve(utf8.size() + 2);
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Reads a quoted string starting at line[pos] == '"'. On success `pos` is
// just past the closing quote.
bool parseQuoted(const QByteArray& line, qsizetype& pos, QString& result)
{
    if (pos >= line.size() || line[pos] != '"')
        return false;
    QByteArray bytes;
    for (qsizetype i = pos + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            result = DecodeFileName(bytes);
            pos = i + 1;
            return true;
        }
        if (c == '\\' && i + 1 < line.size()) {
            const char next = line[i + 1];
            if (next == '\\' || next == '"') {
                bytes += next;
                ++i;
                continue;
            }
            if (next == 'n' || next == 'r') {
                bytes += next == 'n' ? '\n' : '\r';
                ++i;
                continue;
            }
        }
        bytes += c;
    }
    return false; // no closing quote: a truncated line
}

bool restIsBlank(const QByteArray& line, qsizetype pos)
{
    return trimmed(line.mid(pos)).isEmpty();
}

QString normalizeKey(QString path)
{
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

void parseSection(const QByteArray& line, Entry& entry)
{
    entry.kind = EntryKind::Section;
    const qsizetype close = line.lastIndexOf(']');
    if (close < 0)
        return; // a broken header: what follows belongs to no key
    const QString full = QString::fromUtf8(line.mid(1, close - 1));
    const QString root = QLatin1String(kRoot);
    if (!full.startsWith(root, Qt::CaseInsensitive))
        return;
    if (full.size() > root.size() && full[root.size()] != QLatin1Char('\\'))
        return;
    entry.ours = true;
    entry.key = normalizeKey(full.mid(root.size()));
}

void parseValue(const QByteArray& line, Entry& entry)
{
    qsizetype pos = 0;
    QString name;
    if (!parseQuoted(line, pos, name))
        return;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    if (pos >= line.size() || line[pos] != '=')
        return;
    ++pos;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    entry.kind = EntryKind::Value;
    entry.name = name;
    entry.type = ValueType::Other;
    if (pos < line.size() && line[pos] == '"') {
        QString text;
        if (parseQuoted(line, pos, text) && restIsBlank(line, pos)) {
            entry.type = ValueType::Text;
            entry.text = text;
        }
        return;
    }
    const QByteArray data = trimmed(line.mid(pos));
    if (data.size() > 6 && data.left(6).toLower() == "dword:") {
        const QByteArray digits = data.mid(6);
        bool ok = digits.size() <= 8;
        for (const char c : digits)
            ok = ok && std::isxdigit(static_cast<unsigned char>(c));
        if (ok) {
            entry.type = ValueType::Dword;
            entry.dword = digits.toUInt(nullptr, 16);
        }
    }
}

bool startsEntry(const QByteArray& line)
{
    return line.startsWith('"') || line.startsWith('[');
}

class Document
{
public:
    void parse(const QByteArray& data)
    {
        m_entries.clear();
        const std::vector<Line> lines = splitLines(data);
        m_end = lines.empty() ? '\n' : lines.front().end;
        m_crlf = !lines.empty() && m_end == '\n' && lines.front().text.endsWith('\r');
        for (size_t i = 0; i < lines.size(); ++i) {
            Entry entry;
            entry.raw = lines[i].text;
            entry.end = lines[i].end;
            const QByteArray line = trimmed(lines[i].text);
            if (line.startsWith('['))
                parseSection(line, entry);
            else if (line.startsWith('"'))
                parseValue(line, entry);
            // A value of another type may go on over lines ending in '\'; a
            // line that starts a value or a key never continues one.
            if (entry.kind == EntryKind::Value && entry.type == ValueType::Other) {
                QByteArray tail = line;
                while (tail.endsWith('\\') && i + 1 < lines.size() &&
                       !startsEntry(trimmed(lines[i + 1].text))) {
                    entry.raw += lines[i].end;
                    entry.raw += lines[++i].text;
                    entry.end = lines[i].end;
                    tail = trimmed(lines[i].text);
                }
            }
            m_entries.push_back(std::move(entry));
        }
    }

    QByteArray serialize() const
    {
        QByteArray out;
        for (const Entry& entry : m_entries) {
            out += entry.raw;
            out += entry.end;
        }
        return out;
    }

    bool keyExists(const QString& key) const
    {
        if (key.isEmpty())
            return true;
        const QString below = key + QLatin1Char('\\');
        for (const Entry& entry : m_entries) {
            if (entry.kind == EntryKind::Section && entry.ours &&
                (sameName(entry.key, key) || entry.key.startsWith(below, Qt::CaseInsensitive)))
                return true;
        }
        return false;
    }

    bool sectionExists(const QString& key) const
    {
        for (const Entry& entry : m_entries) {
            if (isSection(entry, key))
                return true;
        }
        return false;
    }

    // The value as the last of its lines in the key's sections says.
    const Entry* find(const QString& key, const QString& name) const
    {
        const Entry* found = nullptr;
        bool inKey = false;
        for (const Entry& entry : m_entries) {
            if (entry.kind == EntryKind::Section)
                inKey = isSection(entry, key);
            else if (inKey && entry.kind == EntryKind::Value && sameName(entry.name, name))
                found = &entry;
        }
        return found;
    }

    void addSection(const QString& key)
    {
        if (m_entries.empty())
            appendRaw(kHeader);
        if (!m_entries.back().raw.trimmed().isEmpty())
            appendRaw(QByteArray());
        Entry section;
        section.kind = EntryKind::Section;
        section.ours = true;
        section.key = key;
        section.raw = QByteArray(kRoot);
        if (!key.isEmpty())
            section.raw += '\\' + key.toUtf8();
        section.raw = '[' + section.raw + ']' + lineEnd();
        section.end = m_end;
        m_entries.push_back(section);
    }

    // A file whose first line ends in CR LF (or a lone CR) gets them on every
    // line it gains. The CR of a CR LF is part of the line's bytes.
    QByteArray lineEnd() const { return m_crlf ? QByteArrayLiteral("\r") : QByteArray(); }

    // Sets one value, touching no other line: the value's own line is
    // replaced where it stands (its duplicates removed), or a new line is
    // added at the end of the key's last section.
    // A value that exists keeps its stored name's letter case.
    void setValue(const QString& key, const QString& name, const QByteArray& data)
    {
        Entry value;
        qsizetype last = -1, lastSectionEnd = -1;
        std::vector<qsizetype> duplicates;
        bool inKey = false;
        for (qsizetype i = 0; i < qsizetype(m_entries.size()); ++i) {
            const Entry& entry = m_entries[size_t(i)];
            if (entry.kind == EntryKind::Section) {
                inKey = isSection(entry, key);
                if (inKey)
                    lastSectionEnd = i;
                continue;
            }
            if (!inKey)
                continue;
            if (!entry.raw.trimmed().isEmpty())
                lastSectionEnd = i;
            if (entry.kind == EntryKind::Value && sameName(entry.name, name)) {
                if (last >= 0)
                    duplicates.push_back(last);
                last = i;
            }
        }
        const QString storedName = last >= 0 ? m_entries[size_t(last)].name : name;
        const QByteArray raw = '"' + escape(storedName) + "\"=" + data;
        parseValue(raw, value);
        // A replaced line keeps its own line end; a new one takes the file's.
        const bool cr = last >= 0 ? m_entries[size_t(last)].raw.endsWith('\r') : m_crlf;
        value.raw = cr ? raw + '\r' : raw;
        value.end = last >= 0 ? m_entries[size_t(last)].end : m_end;
        if (last >= 0) {
            m_entries[size_t(last)] = value;
            for (auto it = duplicates.rbegin(); it != duplicates.rend(); ++it)
                m_entries.erase(m_entries.begin() + *it);
            return;
        }
        if (lastSectionEnd < 0) {
            addSection(key);
            m_entries.push_back(value);
            return;
        }
        m_entries.insert(m_entries.begin() + lastSectionEnd + 1, value);
    }

private:
    static bool isSection(const Entry& entry, const QString& key)
    {
        return entry.kind == EntryKind::Section && entry.ours && sameName(entry.key, key);
    }
    void appendRaw(const QByteArray& raw)
    {
        Entry entry;
        entry.raw = raw + lineEnd();
        entry.end = m_end;
        m_entries.push_back(entry);
    }

    std::vector<Entry> m_entries;
    bool m_crlf = false;
    char m_end = '\n'; // how the first line ends: LF (also for CR LF) or CR
};

// A store that cannot be read reads as empty: every reader takes its
// defaults.
Document loadForReading()
{
    bool ok = false;
    Document doc;
    const QByteArray data = readWhole(RegistryFilePath(), ok);
    if (ok && !inAnotherEncoding(data))
        doc.parse(data);
    return doc;
}

// Locks the store, re-reads it, lets `change` edit it and replaces the file.
template <typename Change> Document modifyStore(Change change)
{
    const QString path = RegistryFilePath();
    try {
        FileLock lock(path);
        removeStaleTemps(path);
        bool ok = false;
        QString reason;
        const QByteArray before = readWhole(path, ok, &reason);
        const QString problem = unreadableReason(path, before, ok, reason);
        if (!problem.isEmpty())
            throw ERegistry(problem);
        Document doc;
        doc.parse(before);
        if (change(doc)) {
            const QByteArray after = doc.serialize();
            if (after != before)
                WriteFileAtomically(path, after, kPrivateMode);
        }
        return doc;
    } catch (const ERegistry&) {
        throw;
    } catch (const EQuorvel& e) {
        throw ERegistry(e.message());
    }
}

bool validKeyPath(const QString& key)
{
    return !key.contains(QLatin1Char(']')) && !key.contains(QLatin1Char('\n')) &&
           !key.contains(QLatin1Char('\r'));
}

// ---- SYSTEM.INI ------------------------------------------------------------

struct IniLine
{
    QByteArray raw;
    bool isSection = false;
    QString section; // for section lines
    QString key;     // for key lines (empty otherwise)
    QString value;
};

std::vector<IniLine> parseIni(const QByteArray& data)
{
    std::vector<IniLine> lines;
    if (data.isEmpty())
        return lines;
    QList<QByteArray> raw = data.split('\n');
    if (data.endsWith('\n'))
        raw.removeLast();
    for (const QByteArray& r : raw) {
        IniLine line;
        line.raw = r;
        const QByteArray t = trimmed(r);
        if (t.startsWith('[')) {
            const qsizetype close = t.indexOf(']');
            line.isSection = true;
            line.section = QString::fromUtf8(t.mid(1, close < 0 ? -1 : close - 1)).trimmed();
        } else if (!t.startsWith(';') && t.contains('=')) {
            const qsizetype eq = t.indexOf('=');
            line.key = QString::fromUtf8(t.left(eq)).trimmed();
            line.value = QString::fromUtf8(t.mid(eq + 1)).trimmed();
        }
        lines.push_back(line);
    }
    return lines;
}

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
           text.contains(QChar(0));
}

} // namespace

// ---- paths ------------------------------------------------------------------

QString ConfigDir()
{
    QString dir = qEnvironmentVariable("QUORVEL_CONFIG_DIR");
    if (dir.isEmpty()) {
        QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (base.isEmpty() || !base.startsWith(QLatin1Char('/')))
            base = QDir::homePath() + QStringLiteral("/.config");
        dir = base + QStringLiteral("/quorvel");
    }
    dir = RemoveTrailingBackslash(dir);
    if (!QFileInfo::exists(dir) && QDir().mkpath(dir))
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}

QString RegistryFilePath()
{
    return ConfigDir() + QStringLiteral("/registry.reg");
}

QString SystemIniPath()
{
    return ConfigDir() + QStringLiteral("/SYSTEM.INI");
}

QString RegistryReadProblem()
{
    const QString path = RegistryFilePath();
    bool ok = false;
    QString reason;
    const QByteArray data = readWhole(path, ok, &reason);
    return unreadableReason(path, data, ok, reason);
}

// ---- TRegistry -----------------------------------------------------------------

struct TRegistry::Snapshot
{
    Document doc;
};

TRegistry::TRegistry() = default;
TRegistry::~TRegistry() = default;

bool TRegistry::OpenKey(const QString& path, bool canCreate)
{
    CloseKey();
    const QString key = normalizeKey(path);
    if (!validKeyPath(key))
        return false;
    auto snapshot = std::make_unique<Snapshot>();
    snapshot->doc = loadForReading();
    if (!snapshot->doc.keyExists(key)) {
        if (!canCreate)
            return false;
        try {
            snapshot->doc = modifyStore([&](Document& doc) {
                if (doc.sectionExists(key))
                    return false;
                doc.addSection(key);
                return true;
            });
        } catch (const ERegistry&) {
            return false;
        }
    }
    m_key = key;
    m_open = true;
    m_snapshot = std::move(snapshot);
    return true;
}

void TRegistry::CloseKey()
{
    m_key.clear();
    m_open = false;
    m_snapshot.reset();
}

bool TRegistry::KeyExists(const QString& path)
{
    const QString key = normalizeKey(path);
    return validKeyPath(key) && loadForReading().keyExists(key);
}

bool TRegistry::ValueExists(const QString& name)
{
    return m_open && m_snapshot->doc.find(m_key, name) != nullptr;
}

QString TRegistry::ReadString(const QString& name)
{
    const Entry* value = m_open ? m_snapshot->doc.find(m_key, name) : nullptr;
    if (!value)
        return QString();
    if (value->type != ValueType::Text)
        throw ERegistry(QStringLiteral("The setting '%1' is not a text").arg(name));
    return value->text;
}

qint32 TRegistry::ReadInteger(const QString& name)
{
    const Entry* value = m_open ? m_snapshot->doc.find(m_key, name) : nullptr;
    if (!value)
        throw ERegistry(QStringLiteral("The setting '%1' is missing").arg(name));
    if (value->type != ValueType::Dword)
        throw ERegistry(QStringLiteral("The setting '%1' is not an integer").arg(name));
    return static_cast<qint32>(value->dword);
}

void TRegistry::writeValue(const QString& name, const QByteArray& data)
{
    if (!m_open)
        throw ERegistry(QStringLiteral("No settings key is open to write '%1'").arg(name));
    const QString key = m_key;
    m_snapshot->doc = modifyStore([&](Document& doc) {
        doc.setValue(key, name, data);
        return true;
    });
}

void TRegistry::WriteString(const QString& name, const QString& value)
{
    writeValue(name, '"' + escape(value) + '"');
}

void TRegistry::WriteInteger(const QString& name, qint32 value)
{
    writeValue(name, QStringLiteral("dword:%1")
                         .arg(static_cast<quint32>(value), 8, 16, QLatin1Char('0'))
                         .toLatin1());
}

// ---- TIniFile ------------------------------------------------------------------

TIniFile::TIniFile(const QString& path) : m_path(path) {}

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& defaultValue)
{
    bool ok = false;
    const std::vector<IniLine> lines = parseIni(readWhole(m_path, ok));
    bool inSection = false;
    for (const IniLine& line : lines) {
        if (line.isSection)
            inSection = sameName(line.section, section.trimmed());
        else if (inSection && !line.key.isEmpty() && sameName(line.key, key.trimmed()))
            return line.value;
    }
    return defaultValue;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString s = section.trimmed(), k = key.trimmed();
    if (s.isEmpty() || k.isEmpty() || hasLineBreak(section) || hasLineBreak(key) ||
        hasLineBreak(value) || s.contains(QLatin1Char(']')) || k.contains(QLatin1Char('=')) ||
        k.startsWith(QLatin1Char('[')) || k.startsWith(QLatin1Char(';')))
        throw EFileError(QStringLiteral("Cannot store [%1] %2 in %3: the name or value holds "
                                        "characters an INI file cannot keep")
                             .arg(section, key, m_path));
    FileLock lock(m_path);
    removeStaleTemps(m_path);
    bool ok = false;
    const QByteArray before = readWhole(m_path, ok);
    if (!ok)
        throw EFileError(QStringLiteral("Cannot read %1").arg(m_path));
    std::vector<IniLine> lines = parseIni(before);
    // New lines take the first line's end; a replaced line keeps its own.
    const QByteArray cr =
        before.left(before.indexOf('\n')).endsWith('\r') ? QByteArrayLiteral("\r") : QByteArray();
    qsizetype keyLine = -1, sectionEnd = -1;
    bool inSection = false;
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        const IniLine& line = lines[size_t(i)];
        if (line.isSection) {
            inSection = sameName(line.section, s);
            if (inSection)
                sectionEnd = i;
        } else if (inSection) {
            if (!trimmed(line.raw).isEmpty())
                sectionEnd = i;
            if (keyLine < 0 && !line.key.isEmpty() && sameName(line.key, k))
                keyLine = i;
        }
    }
    IniLine newLine;
    if (keyLine >= 0) {
        newLine.raw = lines[size_t(keyLine)].key.toUtf8() + '=' + value.toUtf8();
        if (lines[size_t(keyLine)].raw.endsWith('\r'))
            newLine.raw += '\r';
        lines[size_t(keyLine)] = newLine;
    } else if (sectionEnd >= 0) {
        newLine.raw = k.toUtf8() + '=' + value.toUtf8() + cr;
        lines.insert(lines.begin() + sectionEnd + 1, newLine);
    } else {
        if (!lines.empty() && !trimmed(lines.back().raw).isEmpty()) {
            IniLine blank;
            blank.raw = cr;
            lines.push_back(blank);
        }
        IniLine header;
        header.raw = '[' + s.toUtf8() + ']' + cr;
        lines.push_back(header);
        newLine.raw = k.toUtf8() + '=' + value.toUtf8() + cr;
        lines.push_back(newLine);
    }
    QByteArray after;
    for (const IniLine& line : lines)
        after += line.raw + '\n';
    if (after != before)
        WriteFileAtomically(m_path, after);
}

} // namespace quorvel
