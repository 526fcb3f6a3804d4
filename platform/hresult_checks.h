// Early return at interface edges: hand a failed HRESULT straight back.
#pragma once

#include "platform/hresult.h"

// The expression is evaluated once, and success codes such as S_FALSE carry on. The do-while makes
// the macro a single statement, so it fits an unbraced if. Inside a lambda it returns from the
// lambda only.
#define RETURN_IF_FAILED(expression)                                                                                   \
    do {                                                                                                               \
        const HRESULT returnIfFailedResult = (expression);                                                             \
        if (FAILED(returnIfFailedResult)) {                                                                            \
            return returnIfFailedResult;                                                                               \
        }                                                                                                              \
    } while (false)
