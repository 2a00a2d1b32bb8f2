// SPDX-License-Identifier: GPL-3.0-or-later
// One picture switch of the screen saver, as the window does it: choose the
// next picture (listing, shown list, record), render it streamed to the
// picture area, and draw it into a window-sized backing image.
//   bench_saver_switch FOLDER SCREEN_WxH stretch|original RUNS
// Prints the median and the fastest switch in seconds.
#include "picture/picture.h"
#include "common/clock.h"
#include "saver/choose.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quorvel;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fputs("usage: bench_saver_switch FOLDER SCREEN_WxH stretch|original RUNS\n", stderr);
        return 2;
    }
    const QStringList dims = args.at(2).split('x');
    const QSize screen(dims.value(0).toInt(), dims.value(1).toInt());
    const QSize area(screen.width(), screen.height() - 13); // less the information line
    const bool stretch = args.at(3) == QLatin1String("stretch");
    const int runs = std::max(1, args.at(4).toInt());

    QImage backing(screen, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const PictureChoice choice = ChooseNextPictureName(args.at(1), SystemClock());
        if (choice.path.isEmpty()) {
            std::fputs("bench_saver_switch: no picture in the folder\n", stderr);
            return 2;
        }
        const QImage picture = RenderPicture(choice.path, area, stretch);
        QPainter painter(&backing);
        painter.fillRect(backing.rect(), Qt::black);
        painter.drawImage(QPoint(0, 0), picture);
        painter.end();
        seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%.3f %.3f\n", seconds[seconds.size() / 2], seconds.front());
    return 0;
}
