// Everything of the I/O library in one include: start-up and shut-down,
// the unit helpers, and the statement blocks with their entries.
#pragma once
#include "error_numbers.h"
#include "format.h"
#include "formatted.h"
#include "list_read.h"
#include "per_descriptor.h"
#include "startup.h"
#include "statements.h"
#include "unformatted.h"
#include "unit_io.h"
