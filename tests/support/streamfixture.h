// A parse context whose input stream reads a temporary file, for tests that
// call the readers and handlers of the filter directly.
#pragma once

#include <string>

#include "Common/gerber.h"
#include "testsupport.h"

namespace testsupport {

// The stream starts before the first character; Skip(n) hands out n
// characters, as the dispatcher would before calling a reader or handler.
// The graphics state holds its start values; drawing is the context's
// drawing (none unless given).
class StreamOver {
public:
    explicit StreamOver(const std::string& text, DrawingHandle* drawing = nullptr) : file_(text) {
        handle_ = KernelFileOpen(file_.path().c_str(), 0x4000, 0x100);
        context_.drawing = drawing;
        context_.emitObjects = 1;
        gbr::ResetGraphicsState(context_.gstate, 1);
        setup_ = handle_ >= 0 ? gbr::StreamSetup(context_.input, handle_) : -14;
    }
    ~StreamOver() {
        context_.drawing = nullptr;  // the caller's drawing survives
        gbr::ParserTeardown(context_);
        if (handle_ >= 0) KernelFileClose(handle_);
    }
    StreamOver(const StreamOver&) = delete;
    StreamOver& operator=(const StreamOver&) = delete;

    bool ready() const { return setup_ == 1; }
    gbr::ParserContext& context() { return context_; }
    gbr::GraphicsState& state() { return context_.gstate; }
    int32_t remaining() const { return context_.input.remaining; }
    uint8_t Current() const { return gbr::CurrentChar(context_.input); }
    uint8_t Next() { return gbr::NextChar(context_.input); }
    void Skip(int n) {
        for (int i = 0; i < n; i++) Next();
    }

private:
    TempFile file_;
    int32_t handle_ = -1;
    int32_t setup_ = 0;
    gbr::ParserContext context_{};
};

}  // namespace testsupport
