// SPDX-License-Identifier: MIT
// The credential never reaches a log line: as typed and as sent, in the forms
// a service may echo it in, and however long the line it sits in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "token/token_answer.h"

namespace fenlo {
namespace {

std::string logged(const std::string& line) {
  testing::internal::CaptureStdout();
  log_line(line);
  return testing::internal::GetCapturedStdout();
}

TEST(Redaction, EveryFormOfASecretIsReplaced) {
  const std::string secret = "ab\"c/凭证 d";
  const auto forms = secret_forms(secret);
  struct Case {
    const char* what;
    std::string text;
    std::string redacted;
  };
  const Case cases[] = {
      {"as it is", "x " + secret + " y", "x *** y"},
      {"JSON-escaped", R"({"message":"bad: ab\"c/凭证 d"})", R"({"message":"bad: ***"})"},
      {"JSON with \\u escapes", R"(ab\"c/\u51ed\u8bc1 d!)", "***!"},
      {"percent-encoded", "/p?t=ab%22c%2F%E5%87%AD%E8%AF%81%20d&x", "/p?t=***&x"},
      {"twice", secret + secret, "******"},
      {"not there", "ab\"c/凭", "ab\"c/凭"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.text, forms), c.redacted) << c.what;
  EXPECT_TRUE(secret_forms("").empty());
  EXPECT_EQ(redact_secrets("text", {""}), "text");
}

TEST(Redaction, TheLongerOfTwoOverlappingSecretsGoesWhole) {
  // A credential typed with spaces around it holds the one that was sent.
  EXPECT_EQ(redact_secrets("[ tok ] [tok]", {"tok", " tok "}), "[***] [***]");
}

TEST(Redaction, LogLinesHideTheSecretsOfLiveScopesOnly) {
  EXPECT_EQ(logged("a secret-7f3a"), "a secret-7f3a\n");
  {
    SecretScope outer({"  secret-7f3a ", "secret-7f3a"});
    {
      SecretScope inner({"other-99"});
      EXPECT_EQ(logged("secret-7f3a, other-99"), "***, ***\n");
    }
    EXPECT_EQ(logged("secret-7f3a, other-99"), "***, other-99\n");
    // The same secret in two scopes stays hidden until both have ended.
    SecretScope again({"secret-7f3a"});
  }
  EXPECT_EQ(logged("secret-7f3a"), "secret-7f3a\n");
}

// An echoed credential near the end of a long error body: it is replaced
// before the body is cut for the log, so no part of it is left at the cut.
TEST(Redaction, AnEchoAcrossTheLogsCutLeavesNothing) {
  const std::string credential = "cred-0123456789abcdef";
  for (std::size_t at : {4080u, 4090u, 4096u, 100u}) {
    const std::string body = R"({"message":")" + std::string(at - 12, 'p') + credential +
                             std::string(5000, 'q') + R"("})";
    const SecretScope scope({credential});
    const token::Answer a = token::classify_answer(401, "application/json", body,
                                                   [](std::string_view t) { return redact(t); });
    ASSERT_FALSE(a.log.empty());
    EXPECT_EQ(a.log[0].find("cred-0123"), std::string::npos) << at;
    EXPECT_LT(a.log[0].size(), 4200u);
    // The dialog shows the service's message as it came.
    EXPECT_NE(a.message.find(credential), std::string::npos);
  }
}

}  // namespace
}  // namespace fenlo
