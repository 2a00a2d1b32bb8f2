// Placeholder until the picture layer lands; replaced wholesale.
#include "changer/picture/picture.h"
#include "platform/services.h"

namespace quorvel {
namespace {
// Being [[noreturn]], it lets the functions below promise a QImage without a return statement.
// Callers meet an ordinary EPicture, which they handle like any picture that fails.
[[noreturn]] void notYet() { throw EPicture(QStringLiteral("Picture support is not built yet.")); }
} // namespace
// These two answer with defaults instead of throwing, so asking for settings or a placement does
// not fail.
StretchSettings ReadStretchSettings() { return {}; }
QRect PictureRect(QSize, QSize, const StretchSettings&) { return {}; }
void FitPictureToScreen(const QString&, const QString&, const IScreenInfo&) { notYet(); }
void FitPictureToScreen(const QString&, const QString&, QSize) { notYet(); }
void FitPictureToScreen(const QString&, const QString&, QSize, const StretchSettings&) { notYet(); }
QImage RenderPicture(const QString&, QSize, bool) { notYet(); }
QImage LoadPreview(const QString&, QSize) { notYet(); }
void BitmapToJpeg(const QString&, const QString&) { notYet(); }
} // namespace quorvel
