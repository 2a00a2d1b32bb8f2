// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <utility>

// The application object of the three programs. An exception that escapes an
// event handler is caught here and shown in an error box, and the program
// goes on, as users of the suite expect from a failed action.
namespace quorvel {

class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // The program's title: the caption of the default error box. Set in
    // place of Qt's display name, which the window system would append to
    // every window's caption ("Error — Quorvel").
    static void SetTitle(const QString& title);
    static QString Title();

    // Shows the current exception (call from a catch block) in the error box.
    static void HandleException(std::exception_ptr error);
    // The error box itself; tests replace it to see what would be shown.
    using ErrorSink = void (*)(const QString& message);
    static void SetErrorSink(ErrorSink sink);
    static QString DescribeException(std::exception_ptr error);
};

// Runs `fn` and routes any exception to the error box: for handlers called
// from code paths that do not pass through notify (direct calls, lambdas run
// by timers before the event loop starts).
template <typename Fn> void Guarded(Fn&& fn)
{
    try {
        std::forward<Fn>(fn)();
    } catch (...) {
        TApplication::HandleException(std::current_exception());
    }
}

} // namespace quorvel
