// The Gerber writer: turns a host vector drawing into an RS-274X file.
//
// WriteGerber works on a private copy of the drawing and walks it twice. The
// collecting pass gives every distinct aperture a D-code (D10 upwards, in the
// order first met) and writes its definition at once, so all definitions
// follow the header. The writing pass writes, object by object, the polarity
// statement and the aperture selection when they change, then the geometry.
// A fixed trailer ends the file.
//
// Output units come from one OutputFormat, chosen in WriteGerber from the
// drawing's geometry word: the host's drawings are written as inches under a
// 4.3 format, exact drawings in their own unit under a 4.6 format. Out() is
// the only conversion of drawing units to output units.
//
// Every statement is handed to the file with one KernelFileWrite: formatted
// by WriteFormatted (format.cpp) into one 800-byte buffer, or, for the
// coordinate words and literal statements that make up most of a file, put
// together by a Statement into the same text. A statement that does not fit
// is not written at all. The writer takes no heap memory of its own: its
// whole state, the aperture table included, lives in WriteGerber's frame.
//
// What a save writes is held to what its input allowed: a drawing that
// loads made carries their geometry budget, and the file may take at most
// DRAWING_OUTPUT_BYTES_PER_UNIT bytes for each unit of it (-19 past that),
// and no more polarity changes than it could itself be loaded with again
// (-20). Every object that reaches the file as nothing a reader draws is
// counted by kind for the save request (SAVE_UNWRITTEN_SLOTS).
//
// This file is the save entry; the modules it calls are listed in
// writer_internal.h.
#include <cstring>

#include "Common/writer_internal.h"

namespace gbr::writer {

namespace {

constexpr int32_t kOpenFlags = 0x4302;      // read-write, create, truncate, text mode
constexpr int32_t kOpenPermission = 0x80;   // write permission

constexpr const char* kHeader =
    "G04 Korvan Technologies Products RS-274X Output*\r\n\r\n%s\r\n%s\r\n%%ASAXBY*%%\r\n"
    "%%SFA%fB%f*%%\r\n%%IPPOS*%%\r\n";

}  // namespace

int32_t WritingPass(WriterContext& context) {
    context.writePass = 1;
    context.selectedAperture = 0;
    context.layer = -1;
    // The block apertures are met again from the first.
    context.blockOpen = 0;
    context.blockObjects = 0;
    const int32_t walked = VectorEnumObjects(&context.copy, WriterCallback, &context, VECTOR_ENUM_SKIPS);
    if (walked != 1 && context.passFailed == 0) {
        context.passFailed = 1;
        context.passStatus = walked;
    }
    // The trailer is written even after a failure, so that the file ends
    // as a Gerber file should; the failure is still what is reported.
    // The end-of-file code is a plain function code: between parameter
    // delimiters other readers take it for an unknown extended command
    // and report the file's end as missing.
    int32_t status = WriteLiteral(context, kTrailer);
    if (context.passFailed == 1) status = context.passStatus;
    if (status == 1 && context.allowance > 0 && !LoadsBack(context)) status = kStatusOutputUnloadable;
    return status;
}

}  // namespace gbr::writer

namespace gbr {

int32_t WriteGerber(const char* fileName, DrawingHandle* drawing, int32_t* unwritten) {
    using namespace writer;
    WriterContext context;
    KernelFill(&context, 0, sizeof context);
    const int64_t budget = drawing->geometryBudget;
    context.allowance = budget > 0 && budget <= INT64_MAX / DRAWING_OUTPUT_BYTES_PER_UNIT
                            ? budget * DRAWING_OUTPUT_BYTES_PER_UNIT
                            : 0;
    VectorInit(&context.copy);
    int32_t status = VectorCopy(&context.copy, drawing, 0);
    if (status != 1) {
        VectorFree(&context.copy);  // the engine's own state of the empty copy
        return status;
    }
    VectorResetOffset(&context.copy, nullptr, nullptr);
    VectorResetRotation(&context.copy, nullptr);
    context.background = VectorGetBackgroundColor(&context.copy);

    context.output = KernelFileOpen(fileName, kOpenFlags, kOpenPermission);
    if (context.output < 0) {
        VectorFree(&context.copy);
        return kStatusOpenFailed;
    }

    context.format = drawing->geometry == DRAWING_GEOMETRY_EXACT ? ExactFormat(drawing->unit) : kHostFormat;
    context.interpolation = kModeUnset;
    status = WriteFormatted(context, kHeader, context.format.formatStatement, context.format.unitStatement, 1.0, 1.0);
    if (status == 1) {
        context.writePass = 0;
        context.layer = -1;
        status = VectorEnumObjects(&context.copy, WriterCallback, &context, VECTOR_ENUM_SKIPS);
        if (status == 1) status = CloseGroup(context);
    }
    // A save its output bounds refuse whatever is written is refused here,
    // before its objects reach the file, which still ends as it should.
    if (status == 1) {
        status = RefusalBeforeWriting(context);
        if (status == 1) {
            status = WritingPass(context);
        } else {
            WriteLiteral(context, kTrailer);
        }
    }
    if (unwritten) std::memcpy(unwritten, context.unwritten, sizeof context.unwritten);
    // The kernel may hand collected statements to the file only at the
    // close: a failure there is a failed write too.
    if (KernelFileClose(context.output) < 0 && status == 1) status = kStatusWriteFailed;
    VectorFree(&context.copy);
    return status;
}

}  // namespace gbr
