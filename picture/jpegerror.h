// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <csetjmp>
#include <cstdio>
#include <type_traits>

#include <jpeglib.h>

// libjpeg reports failures by calling error_exit, which must not return. Ours
// jumps back to the innermost Guarded() call, which then throws EPicture, so
// no C++ exception ever unwinds through libjpeg's C frames and the library
// never calls exit() or prints to stderr.
namespace quorvel::jpeg {

struct ErrorManager
{
    jpeg_error_mgr pub{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX]{};
    // While decoding, warnings about damaged data are failures too: libjpeg
    // would otherwise fill the missing part with gray and carry on.
    bool strictWarnings = false;
};

// Points `cinfo->err` at `err` with our handlers. Call before jpeg_create_*.
void InstallErrorManager(jpeg_common_struct* cinfo, ErrorManager& err);

// Fails the current libjpeg call with our own message (from a callback).
[[noreturn]] void Fail(jpeg_common_struct* cinfo, const char* message);

// Runs fn(ctx); false when libjpeg failed (the message is in err.message).
bool RunGuarded(ErrorManager& err, void (*fn)(void*), void* ctx);

[[noreturn]] void ThrowFailure(const ErrorManager& err, const QString& prefix);

// Runs `call`; a libjpeg failure inside it throws EPicture(prefix + message).
template <class F> void Guarded(ErrorManager& err, const QString& prefix, F&& call)
{
    using Fn = std::remove_reference_t<F>;
    auto thunk = [](void* p) { (*static_cast<Fn*>(p))(); };
    if (!RunGuarded(err, thunk, &call)) [[unlikely]]
        ThrowFailure(err, prefix);
}

} // namespace quorvel::jpeg
