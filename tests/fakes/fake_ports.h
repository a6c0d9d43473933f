// The in-memory adapters double as the test fakes.
#pragma once

#include "cli/memory_host.h"
