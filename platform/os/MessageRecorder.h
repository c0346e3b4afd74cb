#pragma once

#include "platform/os/MessageBox.h"

#include <deque>
#include <mutex>
#include <vector>

namespace qyr::os {

// For tests: installed for its lifetime, it keeps every box shown and answers each with the
// next queued answer, or with the box's first button when none is queued.
class MessageRecorder
{
public:
    MessageRecorder()
    {
        previous_ = SetMessageHandler([this](const MessageBoxRequest& box) {
            std::lock_guard lock(mutex_);
            boxes_.push_back(box);
            if (answers_.empty())
                return FirstButton(box.buttons);
            MsgAnswer answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
    }
    ~MessageRecorder() { SetMessageHandler(std::move(previous_)); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    void Answer(MsgAnswer answer)
    {
        std::lock_guard lock(mutex_);
        answers_.push_back(answer);
    }
    std::vector<MessageBoxRequest> Boxes() const
    {
        std::lock_guard lock(mutex_);
        return boxes_;
    }
    std::vector<std::string> Texts() const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> texts;
        for (const auto& box : boxes_)
            texts.push_back(box.text);
        return texts;
    }
    void Clear()
    {
        std::lock_guard lock(mutex_);
        boxes_.clear();
        answers_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<MessageBoxRequest> boxes_;
    std::deque<MsgAnswer> answers_;
    MessageHandler previous_;
};

} // namespace qyr::os
