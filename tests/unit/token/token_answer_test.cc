// SPDX-License-Identifier: MIT
#include "token/token_answer.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace fenlo::token {
namespace {

// Covers the form sent for a credential and the reading of the service's answer. build_form trims
// the token and the address, adds the device fields, and gives nothing when there is no device
// identifier. classify_answer goes by the status first, then by media type and body, and returns a
// kind, the lines to log, the profile to store and the message to show. The log must not reveal
// more of a profile than the screen does, so the expected lines are spelled out in full.
TEST(TokenForm, FourPartsInOrderWithTokenAndIpTrimmed) {
  // The name is given first here, yet the form puts deviceId before deviceName: the order comes
  // from build_form, not from the input.
  const DeviceData device{{"deviceName", "Ubuntu"}, {"deviceId", "0123abcd"}};
  struct Case {
    const char* token;
    const char* ip;
    const char* sent_token;
    const char* sent_ip;
  };
  // Trimming takes off Unicode spaces and the BOM as well as ASCII white space. A blank address is
  // sent as an empty ip field, not left out, so the form keeps its four parts.
  const Case cases[] = {
      {"  abc  ", "  ", "abc", ""},
      {"\tabc\r\n", " 10.0.0.1\n", "abc", "10.0.0.1"},
      {"\u3000\u00a0a b\u2003\ufeff", "", "a b", ""},  // ideographic, no-break, em space, BOM
      {"a\nb", "1.2.3.4", "a\nb", "1.2.3.4"},          // inner white space stays
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    const auto form = build_form(c.token, c.ip, device);
    // Stops here on a missing form, because the next check dereferences it.
    ASSERT_TRUE(form);
    EXPECT_EQ(*form, (std::vector<FormField>{{"token", c.sent_token},
                                             {"ip", c.sent_ip},
                                             {"deviceId", "0123abcd"},
                                             {"deviceName", "Ubuntu"}}))
        << c.token;
  }
}

TEST(TokenForm, NoDeviceIdentifierNoForm) {
  EXPECT_FALSE(build_form("t", "", {}));
  // Device data that holds just an error entry has no deviceId, so it is treated like empty data.
  EXPECT_FALSE(build_form("t", "", {{"Error:", "Failed to get platform version."}}));
  EXPECT_FALSE(build_form("t", "", {{"deviceName", "Ubuntu"}}));
  // The presence of the key is what counts: the text "null" is accepted as an identifier.
  EXPECT_TRUE(build_form("t", "", {{"deviceId", "null"}, {"deviceName", "Linux"}}));
}

TEST(TokenAnswer, JsonMediaTypes) {
  for (const char* t : {"application/json", "text/json", "application/problem+json",
                        "Application/JSON", "application/vnd.quorl+json"})
    EXPECT_TRUE(is_json_media_type(t)) << t;
  // A prefix match would let jsonp and json-seq through, and a bare suffix match would accept
  // "+json", which names no type.
  for (const char* t :
       {"", "text/plain", "text/html", "application/jsonp", "+json", "application/json-seq"})
    EXPECT_FALSE(is_json_media_type(t)) << t;
}

TEST(TokenAnswer, LogShowsOnlyTheScreenValuesOfAProfile) {
  // Only success, name, ip and mask keep their values. Whatever else is there becomes the string
  // "***" whatever its type, a nested object as a whole, so a field the code does not know is
  // hidden rather than logged.
  const Json answer = Json::parse(
      R"({"success":true,"name":"A","ip":"10.1.0.2","mask":"m","key":"s3cret","nested":{"p":"x"},"n":1,"ok":null})");
  EXPECT_EQ(
      redact_answer(answer),
      R"({"success":true,"name":"A","ip":"10.1.0.2","mask":"m","key":"***","nested":"***","n":"***","ok":"***"})");
}

TEST(TokenAnswer, ClassificationByStatusMediaTypeAndBody) {
  // The nested object has its keys out of alphabetical order, a fraction and a slash. The profile
  // is expected back byte for byte, so sorting the keys or escaping the slash when it is stored
  // would fail.
  const std::string profile =
      R"({"success":true,"name":"网","ip":"10.1.0.2","mask":"255.255.255.0","z":{"b":1,"a":[1.5,"x/y"]},"key":"K"})";
  const std::string profile_log =
      R"(Number of books about http: true.text:{"success":true,"name":"网","ip":"10.1.0.2","mask":"255.255.255.0","z":"***","key":"***"})";
  struct Case {
    const char* what;
    // Only 200 can yield a profile or a refusal. Other 2xx statuses end as otherSuccess without
    // their body being used, even when it holds a complete profile.
    unsigned status;
    // The media type matters for a 200, where JSON sent as text/plain is a failure. For an error
    // status it does not: the 500 sent as text/plain still has its message read.
    const char* type;
    std::string body;
    // Holds the expected kind, log lines, profile and message, in that order.
    Answer answer;
  };
  // A 200 needs a JSON object whose success is a real boolean, so the string "true" is a failure.
  // An error status needs a message that is a string. The one about the password is replaced by a
  // fixed text for the dialog while the log keeps the original; other messages are passed on
  // verbatim, markup included.
  const Case cases[] = {
      {"success",
       200,
       "application/json",
       profile,
       {AnswerKind::profile, {profile_log}, profile, ""}},
      {"success, spaced and +json: stored compact",
       200,
       "application/vnd.x+json",
       "{ \"success\" : true ,\n \"name\":\"n\", \"extra\": [ 1 , 2 ] }",
       {AnswerKind::profile,
        {R"(Number of books about http: true.text:{"success":true,"name":"n","extra":"***"})"},
        R"({"success":true,"name":"n","extra":[1,2]})",
        ""}},
      {"success false",
       200,
       "application/json",
       R"({"success":false,"message":"m"})",
       {AnswerKind::refused,
        {R"(Number of books about http: false.text:{"success":false,"message":"***"})"},
        "",
        ""}},
      {"201",
       201,
       "application/json",
       profile,
       {AnswerKind::otherSuccess, {"Request failed with response: "}, "", ""}},
      {"299 without a body",
       299,
       "",
       "",
       {AnswerKind::otherSuccess, {"Request failed with response: "}, "", ""}},
      {"401 credential refused",
       401,
       "application/json",
       R"({"message":"password decript error."})",
       {AnswerKind::errorAnswer, {R"({"message":"password decript error."})"}, "", "凭证验证错误"}},
      {"403 another message, verbatim",
       403,
       "application/json",
       R"({"code":7,"message":"凭证已停用 <b>x</b>"})",
       {AnswerKind::errorAnswer,
        {R"({"code":7,"message":"凭证已停用 <b>x</b>"})"},
        "",
        "凭证已停用 <b>x</b>"}},
      {"error with a JSON body sent as text",
       500,
       "text/plain",
       R"({"message":"down"})",
       {AnswerKind::errorAnswer, {R"({"message":"down"})"}, "", "down"}},
      {"error body not JSON",
       502,
       "text/html",
       "<html>bad gateway</html>",
       {AnswerKind::failure,
        {"<html>bad gateway</html>", "error:凭证服务的应答无法识别 (HTTP 502)"},
        "",
        "凭证服务的应答无法识别 (HTTP 502)"}},
      {"error without message",
       400,
       "application/json",
       R"({"error":"x"})",
       {AnswerKind::failure,
        {R"({"error":"x"})", "error:凭证服务的应答无法识别 (HTTP 400)"},
        "",
        "凭证服务的应答无法识别 (HTTP 400)"}},
      {"error message not a string",
       400,
       "application/json",
       R"({"message":42})",
       {AnswerKind::failure,
        {R"({"message":42})", "error:凭证服务的应答无法识别 (HTTP 400)"},
        "",
        "凭证服务的应答无法识别 (HTTP 400)"}},
      {"200 success not boolean",
       200,
       "application/json",
       R"({"success":"true","name":"n"})",
       {AnswerKind::failure,
        {"error:凭证服务的应答无法识别 (HTTP 200)"},
        "",
        "凭证服务的应答无法识别 (HTTP 200)"}},
      {"200 without success",
       200,
       "application/json",
       R"({"name":"n"})",
       {AnswerKind::failure,
        {"error:凭证服务的应答无法识别 (HTTP 200)"},
        "",
        "凭证服务的应答无法识别 (HTTP 200)"}},
      {"200 bad JSON",
       200,
       "application/json",
       R"({"success": tru)",
       {AnswerKind::failure,
        {"error:凭证服务的应答无法识别 (HTTP 200)"},
        "",
        "凭证服务的应答无法识别 (HTTP 200)"}},
      {"200 JSON array",
       200,
       "application/json",
       "[true]",
       {AnswerKind::failure,
        {"error:凭证服务的应答无法识别 (HTTP 200)"},
        "",
        "凭证服务的应答无法识别 (HTTP 200)"}},
      {"200 JSON as text/plain",
       200,
       "text/plain",
       R"({"success":true})",
       {AnswerKind::failure,
        {"error:凭证服务的应答无法识别 (HTTP 200)"},
        "",
        "凭证服务的应答无法识别 (HTTP 200)"}},
  };
  for (const auto& c : cases) {
    const Answer a = classify_answer(c.status, c.type, c.body);
    EXPECT_EQ(a.kind, c.answer.kind) << c.what;
    // Compares the whole list, so the number and order of lines count: an unreadable error answer
    // logs its body first and the "error:" line second, while an unreadable 200 logs the "error:"
    // line alone.
    EXPECT_EQ(a.log, c.answer.log) << c.what;
    EXPECT_EQ(a.profile, c.answer.profile) << c.what;
    EXPECT_EQ(a.message, c.answer.message) << c.what;
  }
}

// An answer without a body has no bytes at all (a null view): each status
// still ends in its row.
TEST(TokenAnswer, AnswersWithoutABodyEndInTheirRows) {
  // Unlike a view of "", this one has a null data pointer, so code that passes the pointer on must
  // go by the size.
  const std::string_view none(nullptr, 0);
  struct Case {
    unsigned status;
    const char* type;
    AnswerKind kind;
    std::vector<std::string> log;
  };
  // Error statuses log the missing body as an empty first line. Status 0 is handled like them, and
  // a 204 needs no body to end in its usual row.
  const Case cases[] = {
      {503, "", AnswerKind::failure, {"", "error:" + unreadable_answer(503)}},
      {401, "application/json", AnswerKind::failure, {"", "error:" + unreadable_answer(401)}},
      {200, "application/json", AnswerKind::failure, {"error:" + unreadable_answer(200)}},
      {200, "", AnswerKind::failure, {"error:" + unreadable_answer(200)}},
      {204, "", AnswerKind::otherSuccess, {"Request failed with response: "}},
      {0, "", AnswerKind::failure, {"", "error:" + unreadable_answer(0)}},
  };
  for (const auto& c : cases) {
    const Answer a = classify_answer(c.status, c.type, none);
    EXPECT_EQ(a.kind, c.kind) << c.status;
    EXPECT_EQ(a.log, c.log) << c.status;
  }
  EXPECT_EQ(trim_text(none), "");
  // A null token and address still give a form, because only the device identifier is required.
  ASSERT_TRUE(build_form(none, none, {{"deviceId", "d"}}));
}

TEST(TokenAnswer, HostileBodiesAreFailuresNotCrashes) {
  // A parser that recurses once per level could run out of stack on 200,000 nested arrays. Both
  // the 200 and the error path read the body as JSON, so both are tried.
  const std::string deep =
      R"({"success":true,"x":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
  EXPECT_EQ(classify_answer(200, "application/json", deep).kind, AnswerKind::failure);
  EXPECT_EQ(classify_answer(500, "application/json", deep).kind, AnswerKind::failure);

  // Invalid UTF-8 is replaced, never passed on raw.
  const Answer bad =
      classify_answer(200, "application/json",
                      "{\"success\":true,\"name\":\"\xff\xfe\",\"ip\":\"i\",\"mask\":\"m\"}");
  // Bad bytes inside a name do not turn a good answer into a failure; the profile is kept with the
  // bytes replaced.
  ASSERT_EQ(bad.kind, AnswerKind::profile);
  EXPECT_TRUE(
      g_utf8_validate(bad.profile.data(), static_cast<gssize>(bad.profile.size()), nullptr));

  // A long error body is cut in the log, at a character boundary.
  const std::string long_text(3000, 'x');
  const Answer cut =
      classify_answer(500, "text/plain", long_text + "网网网网网网网网网网" + long_text);
  ASSERT_EQ(cut.log.size(), 2u);
  EXPECT_LT(cut.log[0].size(), 4200u);
  EXPECT_TRUE(g_utf8_validate(cut.log[0].data(), static_cast<gssize>(cut.log[0].size()), nullptr));

  // Binary bodies, NUL bytes included, end in their rows with UTF-8 texts.
  const std::string binary("\x00\x01\xff{\"message\":\"x\"}\x00", 19);
  const Answer b = classify_answer(500, "application/json", binary);
  // The bytes in front keep the body from parsing as JSON, so the message inside it is not picked
  // up.
  EXPECT_EQ(b.kind, AnswerKind::failure);
  for (const auto& line : b.log) {
    EXPECT_TRUE(g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr));
  }
  EXPECT_EQ(classify_answer(200, "application/json", binary).kind, AnswerKind::failure);
}

}  // namespace
}  // namespace fenlo::token
