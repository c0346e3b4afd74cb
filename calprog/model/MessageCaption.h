#pragma once

// The caption every message box of the calibration program carries: "Rir3" until the main
// window starts, then "Qyr Pro". It is one text for the whole program, as an application's
// name is, so the windows and the model take it from here instead of each being handed it.
#include <string>

namespace qyr::model {

const std::string& MessageCaption();
// Replaces the caption for the rest of the run (the main window at its start).
void SetMessageCaption(std::string caption);

// A caption for as long as it lives, then the one before it (tests).
class MessageCaptionScope
{
public:
    explicit MessageCaptionScope(std::string caption);
    ~MessageCaptionScope();
    MessageCaptionScope(const MessageCaptionScope&) = delete;
    MessageCaptionScope& operator=(const MessageCaptionScope&) = delete;

private:
    std::string previous_;
};

} // namespace qyr::model
