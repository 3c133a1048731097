// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/environment.h"

#include <locale.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/time/escaped_name.h"
#include "core/time/time_zone.h"

namespace kalendo {
namespace {

// The locale setting that names no installed locale, in the order the C library reads them, as
// "VARIABLE=value", the value escaped.
std::string MissingLocale() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE",
                               "LC_MONETARY", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    const locale_t locale = newlocale(LC_ALL_MASK, value, locale_t{});
    if (locale == locale_t{}) return std::string(variable) + "=" + EscapedName(value);
    freelocale(locale);
    // LC_ALL overrides every other setting.
    if (std::string_view(variable) == "LC_ALL") break;
  }
  return "of the environment";
}

}  // namespace

void TakeLocaleFromEnvironment(std::string_view program) {
  const std::string name(program);
  if (std::setlocale(LC_ALL, "") == nullptr) {
    std::fprintf(stderr, "%s: locale %s not found; using the built-in date and time formats\n",
                 name.c_str(), MissingLocale().c_str());
  }
  const char* tz = std::getenv("TZ");
  if (tz != nullptr && !IsKnownTimeZone(tz, ZoneDirectory())) {
    std::fprintf(stderr, "%s: time zone TZ=%s not found; using UTC\n", name.c_str(),
                 EscapedName(tz).c_str());
  }
}

}  // namespace kalendo
