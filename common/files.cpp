// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/files.h"

#include "common/atomicfile.h"
#include "common/errors.h"
#include "common/mathstr.h"
#include "common/ownfiles.h"
#include "common/regularfile.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio> // renameat2
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorvel {

namespace {

constexpr size_t kBlockSize = 64 * 1024;

// Closes a descriptor on every path out.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

class Dir
{
public:
    explicit Dir(const QByteArray& path) : m_dir(::opendir(path.constData())) {}
    ~Dir()
    {
        if (m_dir)
            ::closedir(m_dir);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    DIR* get() const { return m_dir; }

private:
    DIR* m_dir;
};

QString joinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return name;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

void splitPath(const QString& path, QString& folder, QString& name)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        folder = QStringLiteral(".");
        name = path;
    } else {
        folder = slash == 0 ? QStringLiteral("/") : path.left(slash);
        name = path.mid(slash + 1);
    }
}

char16_t fold(QChar ch)
{
    return ch.toCaseFolded().unicode();
}

// '*' any run of characters, '?' exactly one; letters compared case-folded.
// Greedy with one back-track point: linear for the suite's masks.
bool matchesMask(const QString& pattern, const QString& name)
{
    qsizetype p = 0, n = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == QLatin1Char('?') || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

// Whether a directory entry is a regular file, a symbolic link followed.
bool isRegularEntry(DIR* dir, const dirent* entry)
{
    if (entry->d_type == DT_REG)
        return true;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return false;
    struct stat st;
    return ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

// Every entry of the mask's folder whose name matches, in directory order.
// With `regularOnly`, entries that are no regular file (after following a
// symbolic link) are left out.
template <typename Fold>
QStringList collect(const QString& mask, Fold foldName, const std::function<void()>& between,
                    bool regularOnly = false, const NameFilter& accept = {})
{
    QStringList names;
    QString folder, pattern;
    splitPath(mask, folder, pattern);
    if (pattern.isEmpty())
        return names;
    Dir dir(EncodeFileName(folder));
    if (!dir.get())
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* raw = entry->d_name;
        if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0)
            continue;
        const QString name = DecodeFileName(raw);
        if (!matchesMask(pattern, name) || (accept && !accept(name)))
            continue;
        if (regularOnly && !isRegularEntry(dir.get(), entry))
            continue;
        if (between)
            between();
        names.append(foldName(name));
    }
    return names;
}

// Sorted by `makeKey` (the locale's collation); names that collate equal
// but differ stay apart and in code-point order, so the order never depends
// on the directory's. Only names that are equal after the lister's own case
// folding (equal strings here) are kept once.
template <typename Key> void sortUniqueBy(const QStringList& names, QStringList& list, Key makeKey)
{
    using KeyType = decltype(makeKey(names.front()));
    struct Item
    {
        KeyType key;
        qsizetype index;
    };
    std::vector<Item> items;
    items.reserve(size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i)
        items.push_back({makeKey(names[i]), i});
    std::sort(items.begin(), items.end(), [&names](const Item& a, const Item& b) {
        const int byKey = a.key.compare(b.key);
        if (byKey != 0)
            return byKey < 0;
        return names[a.index] < names[b.index];
    });
    list.clear();
    list.reserve(names.size());
    const QString* last = nullptr;
    for (const Item& item : items) {
        const QString& name = names[item.index];
        if (last && *last == name)
            continue;
        list.append(name);
        last = &name;
    }
}

// Sorted case-insensitively in the user's locale. One sort of precomputed
// keys instead of an insertion per name keeps large folders fast.
void sortUnique(const QStringList& names, QStringList& list)
{
    if (names.isEmpty()) {
        list.clear();
        return;
    }
    QCollator collator;
    if (collator.locale().language() == QLocale::C) {
        // The C locale's collation ignores the case flag: compare code
        // points of the case-folded names instead.
        sortUniqueBy(names, list, [](const QString& name) { return name.toCaseFolded(); });
        return;
    }
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    sortUniqueBy(names, list, [&](const QString& name) { return collator.sortKey(name); });
}

bool blockCopy(int in, AtomicFile& out)
{
    std::vector<char> buffer(kBlockSize);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        if (!out.tryWrite(buffer.data(), size_t(n)))
            return false;
    }
}

// Kernel-side copy where the file systems allow it, blocks otherwise.
bool copyData(int in, AtomicFile& out, off_t size)
{
    if (size <= 0) // pseudo-files report no size; read them in blocks
        return blockCopy(in, out);
    for (;;) {
        const ssize_t n =
            ::copy_file_range(in, nullptr, out.descriptor(), nullptr, kBlockSize * 16, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return blockCopy(in, out); // anything appended meanwhile
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
            errno == EBADF || errno == EPERM)
            return blockCopy(in, out); // offsets have advanced with what was copied
        return false;
    }
}

} // namespace

QString DecodeFileName(const QByteArray& bytes)
{
    QString name;
    name.reserve(bytes.size());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    const auto keep = [&name](unsigned char byte) { name.append(QChar(char16_t(0xDC00 + byte))); };
    while (i < n) {
        const unsigned char lead = b[i];
        if (lead < 0x80) {
            name.append(QChar(char16_t(lead)));
            ++i;
            continue;
        }
        int length = 0;
        char32_t code = 0, minimum = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            minimum = 0x10000;
        }
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k) {
            if ((b[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (b[i + k] & 0x3F);
        }
        // Overlong forms, encoded surrogates and code points past U+10FFFF
        // are not UTF-8 either.
        if (valid && (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
            valid = false;
        if (!valid) {
            keep(lead);
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            name.append(QChar::highSurrogate(code));
            name.append(QChar::lowSurrogate(code));
        } else {
            name.append(QChar(char16_t(code)));
        }
        i += length;
    }
    return name;
}

QByteArray EncodeFileName(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = name.at(i).unicode();
        char32_t code = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < n &&
            QChar::isLowSurrogate(name.at(i + 1).unicode())) {
            code = QChar::surrogateToUcs4(unit, name.at(i + 1).unicode());
            ++i;
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            bytes.append(char(unit - 0xDC00)); // a kept byte goes back as it was
            continue;
        } else if (QChar::isSurrogate(unit)) {
            code = 0xFFFD; // cannot come from a decoded name
        }
        if (code < 0x80) {
            bytes.append(char(code));
        } else if (code < 0x800) {
            bytes.append(char(0xC0 | (code >> 6)));
            bytes.append(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            bytes.append(char(0xE0 | (code >> 12)));
            bytes.append(char(0x80 | ((code >> 6) & 0x3F)));
            bytes.append(char(0x80 | (code & 0x3F)));
        } else {
            bytes.append(char(0xF0 | (code >> 18)));
            bytes.append(char(0x80 | ((code >> 12) & 0x3F)));
            bytes.append(char(0x80 | ((code >> 6) & 0x3F)));
            bytes.append(char(0x80 | (code & 0x3F)));
        }
    }
    return bytes;
}

QString DisplayFileName(const QString& name)
{
    QString shown = name;
    for (QChar& ch : shown)
        if (ch.unicode() >= 0xDC80 && ch.unicode() <= 0xDCFF)
            ch = QChar::ReplacementCharacter;
    return shown;
}

bool FileExists(const QString& path)
{
    struct stat st;
    return ::lstat(EncodeFileName(path).constData(), &st) == 0;
}

bool RemoveFile(const QString& path)
{
    return ::unlink(EncodeFileName(path).constData()) == 0;
}

bool IsRegularFile(const QString& path)
{
    struct stat st;
    return ::stat(EncodeFileName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RenameNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = EncodeFileName(from);
    const QByteArray target = EncodeFileName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: checked, then renamed.
    if (FileExists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(source.constData(), target.constData()) == 0;
}

bool OpenForReading(QFile& file, const QString& path)
{
    // Regular files only: a FIFO in the picture folder must not block.
    return OpenRegularFile(path, file);
}

bool WritableForUser(const QString& path)
{
    return ::access(EncodeFileName(path).constData(), W_OK) == 0;
}

bool MayReplaceFile(const QString& path, const WritableTest& writable)
{
    QString folder, name;
    splitPath(path, folder, name);
    struct stat st;
    if (::lstat(EncodeFileName(path).constData(), &st) == 0 && !writable(path))
        return false;
    return writable(folder);
}

void ListFiles(const QString& mask, QStringList& list)
{
    sortUnique(collect(mask, LowerCase1250, {}), list);
}

void ListRegularFiles(const QString& mask, QStringList& list)
{
    sortUnique(collect(mask, LowerCase1250, {}, true), list);
}

void ListFilesUpper(const QString& mask, QStringList& list, const std::function<void()>& between)
{
    sortUnique(collect(mask, UpperCaseAscii, between), list);
}

void ListFilesAsNamed(const QString& mask, QStringList& list, const std::function<void()>& between)
{
    sortUnique(collect(
                   mask, [](const QString& name) { return name; }, between),
               list);
}

void ListRegularFilesWhere(const QString& folder, const NameFilter& accept, QStringList& list)
{
    sortUnique(collect(joinPath(folder, QStringLiteral("*")), LowerCase1250, {}, true, accept),
               list);
}

void ListFilesAsNamedWhere(const QString& folder, const NameFilter& accept, QStringList& list,
                           const std::function<void()>& between)
{
    sortUnique(collect(
                   joinPath(folder, QStringLiteral("*")), [](const QString& name) { return name; },
                   between, false, accept),
               list);
}

QString ResolveName(const QString& folder, const QString& name)
{
    const QString direct = joinPath(folder, name);
    struct stat st;
    if (name.isEmpty() || ::lstat(EncodeFileName(direct).constData(), &st) == 0)
        return direct;
    Dir dir(EncodeFileName(folder.isEmpty() ? QStringLiteral(".") : folder));
    if (!dir.get())
        return direct;
    // Listed names are folded with the suite's table; fall back to full case
    // folding for letters outside it. Of several candidates the smallest
    // name wins, so the choice does not depend on directory order.
    const QString wanted = LowerCase1250(name);
    QString bySuite, byFold;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QString entryName = DecodeFileName(entry->d_name);
        if (LowerCase1250(entryName) == wanted) {
            if (bySuite.isNull() || entryName < bySuite)
                bySuite = entryName;
        } else if (entryName.compare(name, Qt::CaseInsensitive) == 0) {
            if (byFold.isNull() || entryName < byFold)
                byFold = entryName;
        }
    }
    if (!bySuite.isNull())
        return joinPath(folder, bySuite);
    if (!byFold.isNull())
        return joinPath(folder, byFold);
    return direct;
}

bool CopyFileTo(const QString& source, const QString& dest)
{
    // The source is opened first: a missing one leaves the destination alone.
    RegularFile opened = OpenRegularFile(source);
    if (!opened.isOpen())
        return false;
    Fd in(opened.release());
    struct stat st;
    if (::fstat(in.get(), &st) != 0)
        return false;
    // Copied beside the destination and renamed over it, so a failure never
    // leaves a half-written destination in place of the old one.
    try {
        AtomicFile out(dest);
        if (!copyData(in.get(), out, st.st_size))
            return false;
        out.commit();
        return true;
    } catch (const EFileError&) {
        return false;
    }
}

QString RemoveTrailingBackslash(const QString& path)
{
    if (path.endsWith(QLatin1Char('/')))
        return path.chopped(1);
    return path;
}

void WriteFileAtomically(const QString& path, const QByteArray& data)
{
    AtomicFile file(path);
    file.writeAt(data.constData(), size_t(data.size()), 0);
    file.commit();
}

void WriteFileAtomically(const QString& path, const QByteArray& data, unsigned permissions)
{
    AtomicFile file(path, permissions);
    file.writeAt(data.constData(), size_t(data.size()), 0);
    file.commit();
}

QStringList ReadNameList(const QString& path)
{
    QStringList names;
    RegularFile opened = OpenRegularFile(path);
    if (!opened.isOpen()) {
        if (opened.missing())
            return names;
        throw EFileError(QStringLiteral("Cannot read \"%1\": %2").arg(path, opened.errorString()));
    }
    QFile file;
    if (!file.open(opened.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw EFileError(QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()));
    // A list beyond the cap is not ours to hold in memory: it reads as empty
    // and the next write replaces it. The buffer is sized from the file, not
    // the cap; one byte more tells a file that grew meanwhile.
    if (file.size() > kNameListCap)
        return names;
    const QByteArray data = file.read(file.size() + 1);
    if (data.size() > kNameListCap)
        return names;
    // A line ends at CR, LF or CR LF; empty lines are entries as well.
    qsizetype start = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data.at(i);
        if (c != '\r' && c != '\n')
            continue;
        names.append(DecodeFileName(data.mid(start, i - start)));
        if (c == '\r' && i + 1 < data.size() && data.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    if (start < data.size())
        names.append(DecodeFileName(data.mid(start)));
    return names;
}

bool IsListableName(const QString& name)
{
    return !name.contains(QLatin1Char('\r')) && !name.contains(QLatin1Char('\n'));
}

void DropUnlistableNames(QStringList& names)
{
    names.removeIf([](const QString& name) { return !IsListableName(name); });
}

void WriteNameList(const QString& path, const QStringList& names)
{
    if (!MayReplaceFile(path))
        throw EFileError(QStringLiteral("Cannot write %1: not writable").arg(path));
    QByteArray data;
    for (const QString& name : names) {
        data += EncodeFileName(name);
        data += "\r\n";
    }
    WriteFileAtomically(path, data);
}

int RemoveStaleTemporaries(const QString& folder, const QDateTime& olderThan)
{
    const QByteArray base = EncodeFileName(folder) + '/';
    std::vector<QByteArray> stale;
    {
        Dir dir(EncodeFileName(folder));
        if (!dir.get())
            return 0;
        const qint64 cutoff = olderThan.toMSecsSinceEpoch();
        while (const dirent* entry = ::readdir(dir.get())) {
            if (!IsOwnLeftover(DecodeFileName(QByteArray(entry->d_name))))
                continue;
            struct stat st;
            const QByteArray path = base + entry->d_name;
            if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            const qint64 modified = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
            // A file written since we started may belong to a live writer.
            if (modified < cutoff)
                stale.push_back(path);
        }
    }
    int removed = 0;
    for (const QByteArray& path : stale)
        removed += ::unlink(path.constData()) == 0 ? 1 : 0;
    return removed;
}

QDateTime ProcessStartTime()
{
    // /proc/self/stat field 22 counts clock ticks since boot; /proc/stat
    // gives the boot time.
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile system(QStringLiteral("/proc/stat"));
    if (stat.open(QIODevice::ReadOnly) && system.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // The command name may hold blanks and parentheses: count after its ')'.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        qint64 bootSeconds = -1;
        for (const QByteArray& l : system.readAll().split('\n')) {
            if (l.startsWith("btime "))
                bootSeconds = l.mid(6).trimmed().toLongLong();
        }
        const long ticks = ::sysconf(_SC_CLK_TCK);
        bool ok = false;
        const qint64 started = fields.size() > 19 ? fields.at(19).toLongLong(&ok) : 0;
        if (ok && bootSeconds > 0 && ticks > 0)
            return QDateTime::fromMSecsSinceEpoch(bootSeconds * 1000 + started * 1000 / ticks);
    }
    return QDateTime::currentDateTime();
}

QStringList UpdateNameList(const QString& path, const std::function<void(QStringList&)>& change)
{
    // Hidden, so the picture folder shows no file of ours that is not a picture.
    const QFileInfo listInfo(path);
    const QString lockPath =
        listInfo.dir().filePath(QLatin1Char('.') + listInfo.fileName() + QStringLiteral(".lock"));
    // The folder may be shared: a link planted in the lock's place must not
    // make us create or lock a file elsewhere, nor a file of someone else's
    // (who could hold it for good) stand in for ours. Non-blocking, so a
    // FIFO in its place cannot stall the open.
    Fd lock(::open(EncodeFileName(lockPath).constData(),
                   O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
    if (!lock.valid())
        throw EFileError(QStringLiteral("Cannot lock \"%1\": %2")
                             .arg(lockPath, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st;
    if (::fstat(lock.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        throw EFileError(
            QStringLiteral("Cannot lock \"%1\": not a file of this user").arg(lockPath));
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            throw EFileError(QStringLiteral("Cannot lock \"%1\": %2")
                                 .arg(lockPath, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // Released when `lock` closes, also when a step below throws.
    QStringList names;
    try {
        names = ReadNameList(path);
    } catch (const EFileError&) {
        names.clear();
    }
    change(names);
    WriteNameList(path, names);
    return names;
}

} // namespace quorvel
