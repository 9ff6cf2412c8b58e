// Dynamic JSON values: decoding, the compact wire form, the default text form and quoting.
// The one header callers include; each part is declared in the header named after it.
#pragma once

#include "pkg/json/encode.h"
#include "pkg/json/escape.h"
#include "pkg/json/parse.h"
#include "pkg/json/project.h"
#include "pkg/json/quote.h"
#include "pkg/json/text.h"
#include "pkg/json/value.h"
