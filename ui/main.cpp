// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/datetext.h"
#include "core/time/environment.h"
#include "core/time/intl_locale.h"
#include "ui/application.h"

int main(int argc, char** argv) {
  kalendo::TakeLocaleFromEnvironment("kalendo");
  const kalendo::RegionalFormats formats =
      kalendo::LoadRegionalFormats(kalendo::SystemIntlSection());
  return kalendo::RunApplication(argc, argv, formats);
}
