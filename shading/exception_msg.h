#pragma once
// The exception the utility code throws when it cannot continue; carries a
// fixed message text.
#include <stdexcept>

namespace ZephraUtils {

class ExceptionMsg : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace ZephraUtils
