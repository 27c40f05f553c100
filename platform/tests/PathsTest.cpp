/*
 * Checks that names with backslashes resolve under the program folder, and that an empty folder
 * setting drops the override.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

TEST(Paths, BackslashNamesMapToTheProgramFolder)
{
    Paths::setProgramDir("/tmp/palmetra-x");
    EXPECT_EQ(Paths::besideProgram("SAT\\CFeVenda\\"), "/tmp/palmetra-x/SAT/CFeVenda/");
    EXPECT_EQ(Paths::besideProgram("config.ini"), "/tmp/palmetra-x/config.ini");
    Paths::setProgramDir(QString());
    EXPECT_NE(Paths::programDir(), "/tmp/palmetra-x");
}
