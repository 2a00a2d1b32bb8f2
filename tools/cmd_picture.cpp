// SPDX-License-Identifier: GPL-3.0-or-later
// quortool fit / bmp2jpg: the picture layer from the command line.
#include "tools/commands.h"

#include "picture/picture.h"

#include <QRegularExpression>

namespace quortool {
namespace {

// Gives false and leaves size untouched when the text does not match. Signs are allowed, so
// "-5x10" comes out as -5 by 10, and a caller that needs positive sides must check them itself.
bool parseSize(const QString& text, QSize& size)
{
    // Nine digits keep each number at 999999999 or less, within the range of int, so the
    // conversions below cannot overflow.
    static const QRegularExpression re(QStringLiteral("^(-?\\d{1,9})x(-?\\d{1,9})$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    return true;
}

} // namespace

// Paths and options may come in any order, and of a repeated option the last one counts. The
// picture is touched only after the whole command line has been checked.
int CmdFit(const QStringList& args)
{
    QStringList paths;
    QSize screen;
    bool haveScreen = false;
    // One of --mode, --position or --size is enough to set this. The stored settings are then left
    // out altogether, and fields not named keep the defaults of StretchSettings.
    bool explicitSettings = false;
    quorvel::StretchSettings settings;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (!arg.startsWith(QLatin1String("--"))) {
            paths << arg;
            continue;
        }
        if (i + 1 >= args.size())
            return Fail(QStringLiteral("%1 needs a value").arg(arg));
        // Whatever follows an option is its value, even with dashes in front, so "--position -3"
        // works. "--size --mode" takes "--mode" as the size and fails in parseSize.
        const QString value = args[++i];
        if (arg == QLatin1String("--screen")) {
            // parseSize lets zero and negative sides through, so they are refused here.
            if (!parseSize(value, screen) || screen.width() <= 0 || screen.height() <= 0)
                return Fail(QStringLiteral("--screen wants WIDTHxHEIGHT, got '%1'").arg(value));
            haveScreen = true;
        } else if (arg == QLatin1String("--mode")) {
            const QString mode = value.toLower();
            if (mode == QLatin1String("fit"))
                settings.mode = quorvel::StretchMode::FitToScreen;
            else if (mode == QLatin1String("original"))
                settings.mode = quorvel::StretchMode::Original;
            else if (mode == QLatin1String("resize"))
                settings.mode = quorvel::StretchMode::Resize;
            else if (mode == QLatin1String("zoom"))
                settings.mode = quorvel::StretchMode::Zoom;
            else if (mode == QLatin1String("scale"))
                settings.mode = quorvel::StretchMode::Scale;
            else
                return Fail(
                    QStringLiteral("--mode wants fit, original, resize, zoom or scale, got '%1'")
                        .arg(value));
            explicitSettings = true;
        } else if (arg == QLatin1String("--position")) {
            bool ok = false;
            settings.position = value.toInt(&ok);
            if (!ok)
                return Fail(QStringLiteral("--position wants a number, got '%1'").arg(value));
            explicitSettings = true;
        } else if (arg == QLatin1String("--size")) {
            QSize size;
            // Unlike --screen, zero and negative sides are accepted and go into the settings as
            // given.
            if (!parseSize(value, size))
                return Fail(QStringLiteral("--size wants WIDTHxHEIGHT, got '%1'").arg(value));
            settings.width = size.width();
            settings.height = size.height();
            explicitSettings = true;
        } else {
            return Fail(QStringLiteral("unknown option '%1'").arg(arg));
        }
    }
    if (paths.size() != 2)
        return Fail(QStringLiteral("usage: quortool fit SRC DST --screen WxH [--mode "
                                   "fit|original|resize|zoom|scale] [--position N] [--size WxH]"));
    if (!haveScreen)
        return Fail(QStringLiteral("--screen WIDTHxHEIGHT is required"));
    // Without any stretch option the stored settings apply, as for the changer.
    if (explicitSettings)
        quorvel::FitPictureToScreen(paths[0], paths[1], screen, settings);
    else
        quorvel::FitPictureToScreen(paths[0], paths[1], screen);
    return 0;
}

int CmdBmp2Jpg(const QStringList& args)
{
    // An argument with leading dashes is refused, so a mistyped option is not taken for a file
    // name.
    if (args.size() != 2 || args[0].startsWith(QLatin1String("--")) ||
        args[1].startsWith(QLatin1String("--")))
        return Fail(QStringLiteral("usage: quortool bmp2jpg SRC DST"));
    quorvel::BitmapToJpeg(args[0], args[1]);
    return 0;
}

} // namespace quortool
