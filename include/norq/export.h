#pragma once

#include <norq/abi.h>

/// Marks what the shared library exports; everything else is hidden.
#define NORQ_EXPORT __attribute__((visibility("default")))
