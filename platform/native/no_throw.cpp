#include "platform/native/no_throw.h"

#include <cerrno>
#include <new>
#include <system_error>

namespace orvelle::native {

DWORD CurrentExceptionError() noexcept
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (const std::system_error& error) {
        const int code = error.code().value();
        // std::thread reports a refused thread as EAGAIN, a lock as ENOMEM or EAGAIN.
        return error.code().category() == std::generic_category() && (code == EAGAIN || code == ENOMEM)
                   ? ERROR_NOT_ENOUGH_MEMORY
                   : ERROR_GEN_FAILURE;
    } catch (...) {
        return ERROR_GEN_FAILURE;
    }
}

} // namespace orvelle::native
