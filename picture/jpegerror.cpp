// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/jpegerror.h"

#include "picture/picture.h"

#include <cstring>

#include <jerror.h>

namespace quorvel::jpeg {
namespace {

ErrorManager& managerOf(jpeg_common_struct* cinfo)
{
    // pub is the first member, so the manager starts where cinfo->err points.
    return *reinterpret_cast<ErrorManager*>(cinfo->err);
}

void errorExit(jpeg_common_struct* cinfo)
{
    ErrorManager& err = managerOf(cinfo);
    (*cinfo->err->format_message)(cinfo, err.message);
    std::longjmp(err.jump, 1);
}

bool isDamageWarning(int code)
{
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
        return true;
    default:
        // Unknown JFIF revisions, stray bytes between markers and the like
        // leave the pixels intact.
        return false;
    }
}

void emitMessage(jpeg_common_struct* cinfo, int level)
{
    ErrorManager& err = managerOf(cinfo);
    if (level < 0) {
        ++cinfo->err->num_warnings;
        if (err.strictWarnings && isDamageWarning(cinfo->err->msg_code))
            errorExit(cinfo);
    }
    // Trace messages and tolerated warnings are never printed.
}

void outputMessage(jpeg_common_struct*) {}

} // namespace

void InstallErrorManager(jpeg_common_struct* cinfo, ErrorManager& err)
{
    cinfo->err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = emitMessage;
    err.pub.output_message = outputMessage;
}

void Fail(jpeg_common_struct* cinfo, const char* message)
{
    ErrorManager& err = managerOf(cinfo);
    std::snprintf(err.message, sizeof err.message, "%s", message);
    std::longjmp(err.jump, 1);
}

bool RunGuarded(ErrorManager& err, void (*fn)(void*), void* ctx)
{
    if (setjmp(err.jump) != 0)
        return false;
    fn(ctx);
    return true;
}

void ThrowFailure(const ErrorManager& err, const QString& prefix)
{
    throw EPicture(prefix + QString::fromLocal8Bit(err.message));
}

} // namespace quorvel::jpeg
