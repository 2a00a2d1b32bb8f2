// SPDX-License-Identifier: GPL-3.0-or-later
// bench_codec [WIDTH HEIGHT]: makes a photo-like 24-bit bitmap (default
// 4000x2000, 24 MB), compresses it with the test encoder into a QWP file and
// with gzip -6, then measures in one run the best of three decodes of each:
// the decoder in memory, DecompressFile file to file, and gzip -dc.
// Throughput is MB (10^6 bytes) of decoded output per second, by wall-clock
// time and by the CPU time of the decoding process (which stays meaningful on
// a busy machine).
#include "codec/archive.h"
#include "codec/lzh.h"
#include "lzhtestencoder.h"
#include "testpictures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kRuns = 3;

struct Timing
{
    double wall = 1e9;
    double cpu = 1e9;
};

double cpuNow()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Best of kRuns; `run` returns the CPU seconds it used, or a negative value
// to have this process's CPU time measured.
Timing best(const std::function<double()>& run)
{
    Timing t;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer wall;
        const double cpu0 = cpuNow();
        wall.start();
        double cpu = run();
        const double w = double(wall.nsecsElapsed()) / 1e9;
        if (cpu < 0)
            cpu = cpuNow() - cpu0;
        t.wall = std::min(t.wall, w);
        t.cpu = std::min(t.cpu, cpu);
    }
    return t;
}

// Runs gzip -dc PATH > /dev/null and returns the CPU seconds it used.
double gunzipCpu(const QByteArray& path)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open("/dev/null", O_WRONLY);
        dup2(fd, 1);
        execlp("gzip", "gzip", "-dc", path.constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "gzip -dc failed\n");
        std::exit(1);
    }
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

bool writeFile(const QString& path, const char* data, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data, size) == size;
}

void report(const char* what, Timing t, size_t outBytes)
{
    const double mb = double(outBytes) / 1e6;
    std::printf("%-34s wall %7.3f s %7.1f MB/s   cpu %7.3f s %7.1f MB/s\n", what, t.wall,
                mb / t.wall, t.cpu, mb / t.cpu);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int width = argc > 2 ? std::atoi(argv[1]) : 4000;
    const int height = argc > 2 ? std::atoi(argv[2]) : 2000;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    const std::vector<uint8_t> bmp = lzhtest::photoLikeBmp(width, height, 1);
    QElapsedTimer t;
    t.start();
    const lzhtest::Encoded enc = lzhtest::encode(bmp);
    std::printf("bitmap %dx%d: %zu bytes; QWP stream %zu bytes (%.1f%%), %zu symbols, "
                "encoded in %.1f s\n",
                width, height, bmp.size(), enc.stream.size(),
                100.0 * double(enc.stream.size()) / double(bmp.size()), enc.symbols.size(),
                double(t.elapsed()) / 1000.0);

    const QString bmpPath = dir.filePath(QStringLiteral("PHOTO.BMP"));
    const QString qwpPath = dir.filePath(QStringLiteral("PHOTO.QWP"));
    const QString outPath = dir.filePath(QStringLiteral("OUT.BMP"));
    QByteArray qwp("\x01\x00\x33\xAC", 4);
    qwp.append(reinterpret_cast<const char*>(enc.stream.data()), qsizetype(enc.stream.size()));
    if (!writeFile(bmpPath, reinterpret_cast<const char*>(bmp.data()), qint64(bmp.size())) ||
        !writeFile(qwpPath, qwp.constData(), qwp.size()))
        return 1;

    // The decoder alone, memory to memory, default 1024-byte buffers.
    std::vector<uint8_t> out;
    out.reserve(bmp.size() + 64);
    quorvel::TLZHCompressor dec;
    size_t pos = 0;
    dec.OnGetBytes = [&](quorvel::TLZHCompressor&, quint8* dta, quint16 n, quint16& got) {
        got = quint16(std::min<size_t>(n, enc.stream.size() - pos));
        std::memcpy(dta, enc.stream.data() + pos, got);
        pos += got;
    };
    dec.OnPutBytes = [&](quorvel::TLZHCompressor&, const quint8* dta, quint16 n, quint16&) {
        out.insert(out.end(), dta, dta + n);
    };
    const Timing memTime = best([&] {
        pos = 0;
        out.clear();
        dec.Expand();
        return -1.0;
    });
    if (out != bmp) {
        std::fprintf(stderr, "decoded output differs from the bitmap\n");
        return 1;
    }

    const Timing fileTime = best([&] {
        quorvel::DecompressFile(qwpPath, outPath);
        return -1.0;
    });

    // gzip -6 of the same bitmap, then gzip -dc to /dev/null.
    QProcess gz;
    gz.setStandardOutputFile(bmpPath + QStringLiteral(".gz"));
    gz.start(QStringLiteral("gzip"), {QStringLiteral("-6"), QStringLiteral("-c"), bmpPath});
    if (!gz.waitForFinished(-1) || gz.exitCode() != 0) {
        std::fprintf(stderr, "gzip failed\n");
        return 1;
    }
    const qint64 gzSize = QFile(bmpPath + QStringLiteral(".gz")).size();
    const QByteArray gzPath = QFile::encodeName(bmpPath + QStringLiteral(".gz"));
    const Timing gzipTime = best([&] { return gunzipCpu(gzPath); });

    std::printf("gzip -6: %lld bytes (%.1f%%)\n", static_cast<long long>(gzSize),
                100.0 * double(gzSize) / double(bmp.size()));
    std::printf("best of %d, output %.1f MB:\n", kRuns, double(bmp.size()) / 1e6);
    report("TLZHCompressor, memory to memory", memTime, bmp.size());
    report("DecompressFile, file to file", fileTime, bmp.size());
    report("gzip -dc to /dev/null", gzipTime, bmp.size());
    return 0;
}
