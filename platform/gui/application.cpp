// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/application.h"

#include "common/errors.h"

#include <QMessageBox>

namespace quorvel {
namespace {

// An exception thrown while Qt delivers an event ends in notify, which passes it to
// HandleException; DescribeException turns it into text and g_sink shows that. Title and sink are
// shared by the whole process and not locked. The default sink asks for the title at each box, so
// a later SetTitle takes effect.
QString& TitleStore()
{
    static QString title;
    return title;
}

void ShowErrorBox(const QString& message)
{
    QMessageBox::critical(nullptr, TApplication::Title(), message);
}

TApplication::ErrorSink g_sink = &ShowErrorBox;

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(std::current_exception());
        return false;
    }
}

QString TApplication::DescribeException(std::exception_ptr error)
{
    try {
        // std::bad_alloc has to be caught before std::exception, its base, or its what() text
        // would be shown instead.
        std::rethrow_exception(error);
    } catch (const EQuorvel& e) {
        return e.message();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory.");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("An unexpected error occurred.");
    }
}

void TApplication::HandleException(std::exception_ptr error)
{
    g_sink(DescribeException(error));
}

void TApplication::SetTitle(const QString& title)
{
    TitleStore() = title;
}

QString TApplication::Title()
{
    const QString& title = TitleStore();
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

void TApplication::SetErrorSink(ErrorSink sink)
{
    // Null brings the default box back, so g_sink can be called without a check.
    g_sink = sink ? sink : &ShowErrorBox;
}

} // namespace quorvel
