#pragma once
// The text the standard error box shows for an error: the message of our exceptions, the
// out-of-memory message for an allocation failure, else what the exception says. The
// window and the dump both use it, so they report a failure in the same words.
#include "Errors.h"

#include <new>
#include <string>

inline std::string ErrorText(const std::exception& e)
{
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return EOutOfMemory().Message();
    return e.what();
}
