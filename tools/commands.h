#pragma once

#include <QStringList>

// quortool subcommands. Each gets the arguments after its name and returns
// the exit status: 0 on success, 2 on failure with one line on stderr.
namespace quortool {

int CmdList(const QStringList& args);    // cmd_list.cpp
int CmdFit(const QStringList& args);     // cmd_picture.cpp
int CmdBmp2Jpg(const QStringList& args); // cmd_picture.cpp
int CmdQwp2Bmp(const QStringList& args); // cmd_codec.cpp

// Prints "quortool: <message>" on stderr and returns 2.
int Fail(const QString& message);

} // namespace quortool
