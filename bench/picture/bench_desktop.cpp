// SPDX-License-Identifier: GPL-3.0-or-later
// Renders one JPEG onto a desktop of several monitors, as a change does:
//   bench_desktop SRC DST WxH+X+Y [WxH+X+Y ...] [--each SRC2 ...]
// Prints the decoding passes made, so a run shows the picture was decoded
// once whatever the number of monitors. SRC "-" draws nothing (the
// program's own start, for the benchmark's baseline).
#include "picture/desktop.h"
#include "picture/jpegreader.h"

#include <QRegularExpression>
#include <cstdio>

using namespace quorvel;

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: bench_desktop SRC DST WxH+X+Y [WxH+X+Y ...]\n", stderr);
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);
    const QRegularExpression geometry(QStringLiteral("^(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)$"));
    QList<MonitorInfo> monitors;
    for (int i = 3; i < argc; ++i) {
        const auto m = geometry.match(QString::fromLocal8Bit(argv[i]));
        if (!m.hasMatch()) {
            std::fprintf(stderr, "bench_desktop: bad monitor %s\n", argv[i]);
            return 2;
        }
        monitors.append(MonitorInfo{QStringLiteral("M%1").arg(i - 2),
                                    QRect(m.captured(3).toInt(), m.captured(4).toInt(),
                                          m.captured(1).toInt(), m.captured(2).toInt()),
                                    i == 3});
    }
    try {
        const DesktopLayout layout = MakeDesktopLayout(monitors);
        if (source == QLatin1String("-"))
            return 0;
        QStringList sources;
        for (int i = 0; i < monitors.size(); ++i)
            sources << source;
        FitPicturesToDesktop(sources, layout, StretchSettings{}, target);
        std::printf("decoding passes: %llu\n",
                    static_cast<unsigned long long>(JpegReader::DecodePasses()));
    } catch (const EPicture& e) {
        std::fprintf(stderr, "bench_desktop: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
