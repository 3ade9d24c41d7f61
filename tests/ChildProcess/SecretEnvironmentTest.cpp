#include "Platform/SecretEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace tunewright {
namespace {

/// What `env` prints when a library starts it the usual way, with the
/// environment as the process holds it now.
std::string environmentOfAChild() {
  std::string out;
  if (FILE* child = ::popen("env", "r")) {
    char buffer[4096];
    while (size_t read = std::fread(buffer, 1, sizeof buffer, child)) out.append(buffer, read);
    ::pclose(child);
  }
  return out;
}

TEST(SecretEnvironmentTest, RecognisesOnlyTheSecretsThemselves) {
  EXPECT_TRUE(SecretEnvironment::isSecretEntry("OPENAI_API_KEY=sk"));
  EXPECT_TRUE(SecretEnvironment::isSecretEntry("VIRTUALDJ_NETWORK_CONTROL_TOKEN="));
  EXPECT_FALSE(SecretEnvironment::isSecretEntry("OPENAI_API_KEY_HINT=kept"));
  EXPECT_FALSE(SecretEnvironment::isSecretEntry("OPENAI_API_KEY"));
  EXPECT_FALSE(SecretEnvironment::isSecretEntry("HOME=/home/dj"));
}

// Withholding changes this process for good: it runs in a process of its own.
TEST(SecretEnvironmentDeathTest, WithheldSecretsStayReadableButNoChildInheritsThem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("OPENAI_API_KEY", "sk-withheld", 1);
        ::setenv("TINKER_API_KEY", "", 1);
        ::setenv("VIRTUALDJ_NETWORK_CONTROL_TOKEN", "token-withheld", 1);
        SecretEnvironment::withhold();
        const std::string child = environmentOfAChild();
        if (child.find("withheld") != std::string::npos || child.find("TINKER_API_KEY") != std::string::npos) {
          std::fputs("a child inherited a secret\n", stderr);
          std::_Exit(1);
        }
        if (std::getenv("OPENAI_API_KEY") || SecretEnvironment::variable("OPENAI_API_KEY") != "sk-withheld" ||
            SecretEnvironment::variable("VIRTUALDJ_NETWORK_CONTROL_TOKEN") != "token-withheld" ||
            !SecretEnvironment::variable("TINKER_API_KEY").empty()) {
          std::fputs("the withheld values were lost\n", stderr);
          std::_Exit(1);
        }
        // A value set again later is the newer word.
        ::setenv("OPENAI_API_KEY", "sk-later", 1);
        if (SecretEnvironment::variable("OPENAI_API_KEY") != "sk-later") {
          std::fputs("a later value did not win\n", stderr);
          std::_Exit(1);
        }
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tunewright
