// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/formats.h"

namespace kalendo::cli {

RegionalFormats CommandLineFormats(IntlSection intl) {
  intl.try_emplace("sShortDate", "m/d/yyyy");
  return LoadRegionalFormats(intl);
}

}  // namespace kalendo::cli
