// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace quorvel;

namespace {

constexpr int kRuns = 9;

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
    double bestMs = 1e300;    // wall clock
    double bestCpuMs = 1e300; // this thread's CPU time: less disturbed by a busy machine
    qsizetype names = 0;
};

double threadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

template <typename Lister> void timeOnce(Lister lister, const QString& mask, Timing& t)
{
    QStringList list;
    QElapsedTimer timer;
    const double cpuStart = threadCpuMs();
    timer.start();
    lister(mask, list);
    t.bestMs = std::min(t.bestMs, timer.nsecsElapsed() / 1e6);
    t.bestCpuMs = std::min(t.bestCpuMs, threadCpuMs() - cpuStart);
    t.names = list.size();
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
    out << "locale " << QLocale().name() << ", best of " << kRuns << " runs (warm cache)\n";
    out << "lister           names  wall ms  us/name   cpu ms  us/name\n";
    // All folders first, then the sizes in turn on every run, so that a busy
    // moment of the machine hits each size alike.
    std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    for (int n : sizes) {
        dirs.push_back(std::make_unique<QTemporaryDir>());
        if (!dirs.back()->isValid() || !fillFolder(dirs.back()->path(), n)) {
            out << "cannot create the folder of " << n << " names\n";
            return 1;
        }
    }
    std::vector<Timing> lowerT(sizes.size()), upperT(sizes.size());
    for (int r = 0; r < kRuns; ++r) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            const QString mask = dirs[i]->path() + QStringLiteral("/*.jpg");
            timeOnce([](const QString& m, QStringList& list) { ListFiles(m, list); }, mask,
                     lowerT[i]);
            timeOnce([](const QString& m, QStringList& list) { ListFilesUpper(m, list); }, mask,
                     upperT[i]);
        }
    }
    std::vector<double> lower, upper;
    for (size_t i = 0; i < sizes.size(); ++i) {
        for (const auto& [name, t] :
             {std::pair{"ListFiles     ", lowerT[i]}, {"ListFilesUpper", upperT[i]}})
            out << name
                << QStringLiteral(" %1 %2 %3 %4 %5\n")
                       .arg(t.names, 7)
                       .arg(t.bestMs, 8, 'f', 1)
                       .arg(t.bestMs * 1000 / double(t.names), 8, 'f', 2)
                       .arg(t.bestCpuMs, 8, 'f', 1)
                       .arg(t.bestCpuMs * 1000 / double(t.names), 8, 'f', 2);
        lower.push_back(lowerT[i].bestCpuMs);
        upper.push_back(upperT[i].bestCpuMs);
    }
    if (sizes.size() >= 2) {
        const double nameRatio = double(sizes.back()) / sizes.front();
        out << QStringLiteral("growth %1x names: ListFiles %2x cpu time, ListFilesUpper %3x\n")
                   .arg(nameRatio, 0, 'f', 0)
                   .arg(lower.back() / lower.front(), 0, 'f', 1)
                   .arg(upper.back() / upper.front(), 0, 'f', 1);
    }
    return 0;
}
