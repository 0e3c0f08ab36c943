// What the Windows suites share: the record's paths (harness_text.h),
// starting programs (harness_process.h), the registry cases on the real
// registry (harness_registry.h) and the case runner (harness_suite.h), over
// winmachine's libraries. Windows programs, so they run under Wine or on Windows.
#pragma once

#include "harness_process.h"
#include "harness_registry.h"
#include "harness_suite.h"
#include "harness_text.h"
