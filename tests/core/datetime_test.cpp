/*
 * Pins MakeDate's day count at one date, 1 January 1980.
 */
#include "core/datetime.h"

#include <gtest/gtest.h>

namespace kalendo {
namespace {

TEST(MakeDate, Landmarks) { EXPECT_EQ(MakeDate(1980, 1, 1), 722815); }

}  // namespace
}  // namespace kalendo
