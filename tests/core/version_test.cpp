// The build's project version is read from the program's version constant.
#include "core/version.h"

#include <gtest/gtest.h>

TEST(Version, ProjectVersionFollowsTheProgramVersion) { EXPECT_EQ(qm::program_version, QM_PROJECT_VERSION); }
