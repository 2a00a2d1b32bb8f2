// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// quortool subcommands. Each gets the arguments after its name and returns
// the exit status: 0 on success, 2 on failure with one line on stderr.
namespace quortool {

int CmdList(const QStringList& args);    // cmd_list.cpp
int CmdFit(const QStringList& args);     // cmd_picture.cpp
int CmdBmp2Jpg(const QStringList& args); // cmd_picture.cpp
int CmdQwp2Bmp(const QStringList& args); // cmd_codec.cpp

// Commands to the running changer (cmd_control.cpp).
int CmdNext(const QStringList& args);
int CmdPause(const QStringList& args);
int CmdResume(const QStringList& args);
int CmdChangeTo(const QStringList& args);
int CmdSetNext(const QStringList& args);
int CmdShow(const QStringList& args);
int CmdQuit(const QStringList& args);
int CmdStatus(const QStringList& args);

// Prints "quortool: <message>" on stderr and returns 2.
int Fail(const QString& message);

} // namespace quortool
