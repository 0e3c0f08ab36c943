// What the Windows suites share, one room each: text and the record's
// paths (harness_text.h), starting programs (harness_process.h), snapshots
// and their differences (harness_tree_diff.h), registry set-up and the
// whole-tree state (harness_registry.h), and the case runner
// (harness_suite.h). Windows programs, so they run under Wine or on Windows.
#pragma once

#include "harness_process.h"
#include "harness_registry.h"
#include "harness_suite.h"
#include "harness_text.h"
#include "harness_tree_diff.h"
