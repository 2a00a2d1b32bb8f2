// SPDX-License-Identifier: GPL-3.0-or-later
// quortool: a thin command-line front over the suite's library routines, for
// scripting and benchmarks.
#include "tools/commands.h"

#include "common/errors.h"
#include "common/files.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <exception>

namespace quortool {

int Fail(const QString& message)
{
    QTextStream(stderr) << "quortool: " << message << '\n';
    return 2;
}

} // namespace quortool

namespace {

struct Command
{
    const char* name;
    const char* usage;
    int (*run)(const QStringList&);
};

const Command kCommands[] = {
    {"list", "list [--upper] MASK            list matching names, sorted, one a line",
     quortool::CmdList},
    {"fit",
     "fit SRC DST --screen WxH [--mode fit|original|resize|zoom|scale] [--position N] [--size WxH]\n"
     "                                  render a picture as a screen-sized wallpaper bitmap",
     quortool::CmdFit},
    {"bmp2jpg", "bmp2jpg SRC DST                convert a bitmap to a quality-90 JPEG",
     quortool::CmdBmp2Jpg},
    {"qwp2bmp", "qwp2bmp SRC DST                expand a legacy QWP file", quortool::CmdQwp2Bmp},
    {"next", "next                           the running changer changes the wallpaper now",
     quortool::CmdNext},
    {"pause", "pause                          switch the running changer off (Disable Quorvel)",
     quortool::CmdPause},
    {"resume", "resume                         switch it on again", quortool::CmdResume},
    {"change-to",
     "change-to NAME|PATH            make a picture of the wallpaper folder the wallpaper now",
     quortool::CmdChangeTo},
    {"set-next", "set-next NAME|PATH             make it the next wallpaper", quortool::CmdSetNext},
    {"show", "show                           show the changer's window", quortool::CmdShow},
    {"quit", "quit                           end the running changer", quortool::CmdQuit},
    {"status", "status [--json]                the changer's state, countdown, folder and pictures",
     quortool::CmdStatus},
};

// Help that was asked for goes to standard output.
void printHelp(FILE* stream)
{
    QTextStream out(stream);
    out << "Usage: quortool COMMAND [ARGS]\n       quortool --help | --version\n\nCommands:\n";
    for (const Command& c : kCommands)
        out << "  " << c.usage << '\n';
    out << "\nThe changer's commands exit with 2 and say why on stderr when quorvel is not\n"
           "running or refuses the command.\n";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Arguments are file names more often than not: bytes that are not
    // UTF-8 are kept as they are (Qt's own decoding would replace them and
    // so name another file).
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << quorvel::DecodeFileName(QByteArray(argv[i]));
    if (args.isEmpty()) {
        // A call without a command is a mistake: one line says how to go on.
        QTextStream(stderr) << "Usage: quortool COMMAND [ARGS] (see quortool --help)\n";
        return 2;
    }
    if (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        printHelp(stdout);
        return 0;
    }
    if (args.first() == QLatin1String("--version")) {
        QTextStream(stdout) << "quortool " QUORVEL_VERSION "\n";
        return 0;
    }
    const QString name = args.takeFirst();
    for (const Command& c : kCommands) {
        if (name == QLatin1String(c.name)) {
            try {
                return c.run(args);
            } catch (const quorvel::EQuorvel& e) {
                return quortool::Fail(e.message());
            } catch (const std::exception& e) {
                return quortool::Fail(QString::fromUtf8(e.what()));
            }
        }
    }
    return quortool::Fail(QStringLiteral("unknown command '%1' (see quortool --help)").arg(name));
}
