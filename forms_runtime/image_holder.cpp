/*
 * Hands out a holder's decoded picture, turning a failed decode into an error naming the holder.
 */
#include "image_holder.h"

#include "runtime.h"

namespace forms {

PictureRef ImageHolder::picture() const
{
    std::string fault;
    PictureRef picture = picture_->await(fault);
    if (!picture)
        raiseError(errors::invalidPicture, name_ + ": " + fault);
    return picture;
}

} // namespace forms
