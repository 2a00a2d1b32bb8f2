// Times the folder listers over large folders: the listing must grow close
// to linearly with the number of names.
#include "common/files.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace quorvel;

namespace {

// N matching names in random order and mixed case, one in a hundred also
// present in another case (a duplicate to drop), and N/10 other files.
bool fillFolder(const QString& folder, int count)
{
    QRandomGenerator gen(20261215);
    std::vector<int> order(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i)
        order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), gen);
    const auto create = [&](const QString& name) {
        const int fd = ::open(QFile::encodeName(folder + QLatin1Char('/') + name).constData(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    };
    for (int i : order) {
        const QString name = QStringLiteral("Slika_%1_%2.JPG")
                                 .arg(gen.bounded(1000), 3, 10, QLatin1Char('0'))
                                 .arg(i, 6, 10, QLatin1Char('0'));
        if (!create(i % 2 ? name : name.toLower()))
            return false;
        // i is even here, so the lower-case spelling exists already.
        if (i % 100 == 0 && !create(name))
            return false;
        if (i % 10 == 0 && !create(QStringLiteral("other_%1.bmp").arg(i)))
            return false;
    }
    return true;
}

struct Timing
{
    double bestMs = 1e300;
    qsizetype names = 0;
};

template <typename Lister> Timing timeIt(Lister lister, const QString& mask, int runs)
{
    Timing t;
    for (int r = 0; r < runs; ++r) {
        QStringList list;
        QElapsedTimer timer;
        timer.start();
        lister(mask, list);
        t.bestMs = std::min(t.bestMs, timer.nsecsElapsed() / 1e6);
        t.names = list.size();
    }
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    std::vector<int> sizes;
    for (const QString& arg : app.arguments().mid(1))
        sizes.push_back(arg.toInt());
    if (sizes.empty())
        sizes = {10000, 100000};
    out << "locale " << QLocale().name() << ", best of 5 runs (warm cache)\n";
    out << "lister          names    ms        us/name\n";
    std::vector<double> lower, upper;
    for (int n : sizes) {
        QTemporaryDir dir;
        if (!dir.isValid() || !fillFolder(dir.path(), n)) {
            out << "cannot create the folder of " << n << " names\n";
            return 1;
        }
        const QString mask = dir.path() + QStringLiteral("/*.jpg");
        const Timing l =
            timeIt([](const QString& m, QStringList& list) { ListFiles(m, list); }, mask, 5);
        const Timing u =
            timeIt([](const QString& m, QStringList& list) { ListFilesUpper(m, list); }, mask, 5);
        for (const auto& [name, t] : {std::pair{"ListFiles     ", l}, {"ListFilesUpper", u}})
            out << name
                << QStringLiteral(" %1 %2 %3\n")
                       .arg(t.names, 7)
                       .arg(t.bestMs, 8, 'f', 1)
                       .arg(t.bestMs * 1000 / double(t.names), 8, 'f', 2);
        lower.push_back(l.bestMs);
        upper.push_back(u.bestMs);
        out.flush();
    }
    if (sizes.size() >= 2) {
        const double nameRatio = double(sizes.back()) / sizes.front();
        out << QStringLiteral("growth %1x names: ListFiles %2x time, ListFilesUpper %3x time\n")
                   .arg(nameRatio, 0, 'f', 0)
                   .arg(lower.back() / lower.front(), 0, 'f', 1)
                   .arg(upper.back() / upper.front(), 0, 'f', 1);
    }
    return 0;
}
