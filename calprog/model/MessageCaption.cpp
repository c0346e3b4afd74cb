/*
 * Keeps one caption in a function-local static that readers, the setter and the scope class all
 * share.
 */
#include "calprog/model/MessageCaption.h"

#include <utility>

namespace qyr::model {

namespace {

std::string& Caption()
{
    static std::string caption = "Rir3";
    return caption;
}

} // namespace

const std::string& MessageCaption()
{
    return Caption();
}

void SetMessageCaption(std::string caption)
{
    Caption() = std::move(caption);
}

MessageCaptionScope::MessageCaptionScope(std::string caption) : previous_(std::move(caption))
{
    // After the swap previous_ holds the old caption, so nested scopes must end in reverse order.
    std::swap(previous_, Caption());
}

MessageCaptionScope::~MessageCaptionScope()
{
    Caption() = std::move(previous_);
}

} // namespace qyr::model
