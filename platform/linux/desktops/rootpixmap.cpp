// SPDX-License-Identifier: GPL-3.0-or-later
// Any other X11 session: the root window's pixmap, as X11 wallpaper setters
// leave it.
#include "platform/linux/desktops/backend.h"

namespace quorvel::linux_platform {
namespace {

class RootPixmapBackend : public IDesktopBackend
{
public:
    explicit RootPixmapBackend(BackendSeams& seams) : m_seams(seams) {}

    // Drawn into a pixmap at once: the file may change afterwards.
    Takes takes() const override { return Takes::Bitmap; }
    // The pixmap goes with the X server.
    bool keepsWallpaper() const override { return false; }
    Outcome set(const QString& path, bool) override
    {
        const bool ok = m_seams.root.set && m_seams.root.set(path);
        return {ok, ok};
    }
    bool clear() override { return m_seams.root.clear && m_seams.root.clear(); }

private:
    BackendSeams& m_seams;
};

} // namespace

std::unique_ptr<IDesktopBackend> MakeRootPixmapBackend(BackendSeams& seams)
{
    return std::make_unique<RootPixmapBackend>(seams);
}

} // namespace quorvel::linux_platform
