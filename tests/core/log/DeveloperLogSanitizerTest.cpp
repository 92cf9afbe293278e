#include "core/log/DeveloperLogSanitizer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tb {
namespace {

std::string repeated(const std::string& unit, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += unit;
    }
    return out;
}

TEST(DeveloperLogSanitizerTest, PatternsAreTheFixedTexts) {
    EXPECT_EQ(DeveloperLogSanitizer::authorizationPattern.size(), 288u);
    EXPECT_EQ(DeveloperLogSanitizer::tokenPattern.size(), 161u);
}

TEST(DeveloperLogSanitizerTest, RedactsValuesAndKeepsLabels) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"bearer header", "Authorization: Bearer abc.def-123 next", "Authorization: Bearer <redacted> next"},
        {"authorization runs across ampersand", "authorization=xyz&next=1 tail",
         "authorization=<redacted> tail"},
        {"authorization stops at comma", "AUTHORIZATION = basic,rest", "AUTHORIZATION = <redacted>,rest"},
        {"query token stops at ampersand", "GET /x?access_token=abc123&foo=bar",
         "GET /x?access_token=<redacted>&foo=bar"},
        {"hyphen", "api-key: k1", "api-key: <redacted>"},
        {"underscore upper case", "API_KEY=k2;", "API_KEY=<redacted>;"},
        {"no separator mixed case", "AccessToken = t3", "AccessToken = <redacted>"},
        {"refresh token", "refresh-token:r>", "refresh-token:<redacted>>"},
        {"id token", "id_token=i'x", "id_token=<redacted>'x"},
        {"session token", "sessiontoken=s", "sessiontoken=<redacted>"},
        {"auth token", "Auth_Token: a", "Auth_Token: <redacted>"},
        {"challenge cookie", "__cf_chl_tk=abc_1; x", "__cf_chl_tk=<redacted>; x"},
        {"clearance cookie", "cookie cf_clearance=v1;", "cookie cf_clearance=<redacted>;"},
        {"every occurrence", "access_token=a and access_token=b",
         "access_token=<redacted> and access_token=<redacted>"},
        {"json member", R"({"access_token":"abc","token_type":"bearer"})",
         R"({"access_token":"<redacted>","token_type":"bearer"})"},
        {"json member with spaces", R"({"refresh_token" : "r/1+="})", R"({"refresh_token" : "<redacted>"})"},
        {"json authorization", R"({"Authorization": "Bearer x"})", R"({"Authorization": "<redacted>"})"},
        {"json escaped quote", R"({"id_token":"a\"b","n":1})", R"({"id_token":"<redacted>","n":1})"},
        {"json cut off", R"(body {"api-key":"abcdef)", R"(body {"api-key":"<redacted>)"},
        {"json cookie names", R"({"__cf_chl_rt_tk":"c","cf_clearance":"d"})",
         R"({"__cf_chl_rt_tk":"<redacted>","cf_clearance":"<redacted>"})"},
        {"json other member", R"({"token_type":"bearer","expires_in":3600})",
         R"({"token_type":"bearer","expires_in":3600})"},
        {"nothing to hide", "refresh finished in 12 ms", "refresh finished in 12 ms"},
        {"unlabelled claude token in an error body",
         "internal error for sk-ant-oat01-AbC_d-123456789 (retry)", "internal error for <redacted> (retry)"},
        {"unlabelled api key", "key sk-proj-0123456789abcdefghijKLMN was revoked",
         "key <redacted> was revoked"},
        {"json web token", "token eyJhbGciOiJI.eyJzdWIiOiIx.c2lnbmF0dXJl!", "token <redacted>!"},
        {"words that only look alike", "task-ant-oat01-abcdefgh sk-short",
         "task-ant-oat01-abcdefgh sk-short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeveloperLogSanitizer::sanitize(c.input), c.expected);
    }
}

// The shapes a secret takes in a child's stderr or an echoed reply body, and
// the ordinary text beside them that must read as it stands.
TEST(DeveloperLogSanitizerTest, RedactsEveryShapeASecretTakesAndNothingElse) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"bearer in free text", "request failed with Bearer abc.DEF-123_x (401)",
         "request failed with Bearer <redacted> (401)"},
        {"bearer long without digits", "retry with bearer AbcdefGhijklMnopqRstuv",
         "retry with bearer <redacted>"},
        {"json token", R"({"token":"t0k3n","type":"oauth"})", R"({"token":"<redacted>","type":"oauth"})"},
        {"json password", R"({"user":"ann","password": "hunter2"})",
         R"({"user":"ann","password": "<redacted>"})"},
        {"json client secret", R"({"client_secret":"cs-1"})", R"({"client_secret":"<redacted>"})"},
        {"json id token", R"({"id_token":"x.y.z"})", R"({"id_token":"<redacted>"})"},
        {"json prefixed names", R"({"x-api-key":"k","db_password":"p","github_token":"g"})",
         R"({"x-api-key":"<redacted>","db_password":"<redacted>","github_token":"<redacted>"})"},
        {"json quoted in a string", R"(error: "{\"access_token\": \"at-1\", \"token_type\": \"bearer\"}")",
         R"(error: "{\"access_token\": \"<redacted>\", \"token_type\": \"bearer\"}")"},
        {"json quoted refresh token", R"(body={\"refresh_token\":\"rt/2+=\"})",
         R"(body={\"refresh_token\":\"<redacted>\"})"},
        {"cookie header", "Cookie: session=abc123; theme=dark\nnext line", "Cookie: <redacted>\nnext line"},
        {"set-cookie header", "set-cookie: sid=s3cr3t; Path=/; HttpOnly", "set-cookie: <redacted>"},
        // A cookie header is hidden whole, whatever an earlier pass made of
        // its first cookie.
        {"cookie after a session id", "Cookie: sessionid=AAAA1111; csrftoken=LEAKME2222",
         "Cookie: <redacted>"},
        {"cookie after a session name", "Cookie: session_id=S; theme=dark; auth=LEAK", "Cookie: <redacted>"},
        {"cookie after a token", "Cookie: token=S; x=LEAK", "Cookie: <redacted>"},
        {"cookie token in the middle", "Cookie: x=S; token=S; y=LEAK", "Cookie: <redacted>"},
        {"cookie after challenge cookies", "cookie: __cf_chl_rt_tk=S; cf_clearance=S; _ga=LEAK",
         "cookie: <redacted>"},
        {"cookie after a password", "Cookie: password=S; remember=LEAK", "Cookie: <redacted>"},
        {"cookie after a quoted one", R"(Cookie: "quoted=S"; b=LEAK)", "Cookie: <redacted>"},
        {"cookie in a folder name", "open /home/ann/Cookie: sessionid=AAAA1111; csrftoken=LEAKME2222/a.jsonl",
         "open /home/ann/Cookie: <redacted>"},
        {"set-cookie after an access token", "Set-Cookie: access_token=S; Path=/; b=LEAK\r\nVary: x",
         "Set-Cookie: <redacted>\r\nVary: x"},
        {"empty cookie header", "Cookie:\nnext=1", "Cookie:\nnext=1"},
        {"url password", "fetch https://ann:pa55word@proxy.example:8080/x failed",
         "fetch https://ann:<redacted>@proxy.example:8080/x failed"},
        {"url password holding @", "fetch https://user:pa@ss@host/x failed",
         "fetch https://user:<redacted>@host/x failed"},
        {"url password holding @ at the end", "proxy https://user:pa@ss@host",
         "proxy https://user:<redacted>@host"},
        {"bare basic credential", "sent Basic QkFTSUMyU0VDUkVU to the proxy",
         "sent Basic <redacted> to the proxy"},
        {"bare basic credential without a digit", "retry basic dXNlcjpwYXNz", "retry basic <redacted>"},
        {"bearer web token in parts", "retry with Bearer header.payload.sig now",
         "retry with Bearer <redacted> now"},
        {"url-encoded bearer", "state=Authorization%3A%20Bearer%20abc123%26next%3D1",
         "state=Authorization%3A%20Bearer%20<redacted>%26next%3D1"},
        {"url-encoded token", "redirect=%2Fcb%3Faccess_token%3Dat-9%2Fx%26scope%3Dall",
         "redirect=%2Fcb%3Faccess_token%3D<redacted>%26scope%3Dall"},
        {"query key", "GET /v1/models?key=AIzaSyA-123&alt=json", "GET /v1/models?key=<redacted>&alt=json"},
        {"query token", "wss://host/socket?token=abc&v=2", "wss://host/socket?token=<redacted>&v=2"},
        {"api key label", "api_key=k-77", "api_key=<redacted>"},
        {"password label", "password: hunter2, user: ann", "password: <redacted>, user: ann"},
        {"client secret label", "client_secret=cs_9&grant_type=refresh_token",
         "client_secret=<redacted>&grant_type=refresh_token"},
        // A secret's name in any quoting, as Node and Python print objects.
        {"node object", "{ access_token: 'at-1', token_type: 'Bearer' }",
         "{ access_token: '<redacted>', token_type: 'Bearer' }"},
        {"python dict", "{'id_token': 'x.y.z', 'expires_in': 3600}",
         "{'id_token': '<redacted>', 'expires_in': 3600}"},
        {"single-quoted prefixed name", "headers: { 'x-api-key': 'k-123', accept: 'json' }",
         "headers: { 'x-api-key': '<redacted>', accept: 'json' }"},
        {"single-quoted cookie", "{ cookie: 'sid=abc; theme=dark' }", "{ cookie: '<redacted>' }"},
        {"single-quoted value with an escaped quote", R"({ refresh_token: 'r\'t', n: 1 })",
         "{ refresh_token: '<redacted>', n: 1 }"},
        {"bare name, double-quoted value", R"(clientSecret="cs 1" next)",
         R"(clientSecret="<redacted>" next)"},
        {"json camel case", R"({"clientSecret":"cs-1","nextPageToken":"p-2"})",
         R"({"clientSecret":"<redacted>","nextPageToken":"<redacted>"})"},
        {"json private key", R"({"type":"service_account","private_key":"-----BEGIN PRIVATE KEY-----
MIIE"})",
         R"({"type":"service_account","private_key":"<redacted>"})"},
        {"escaped json camel case", R"(body: {"clientSecret": "cs-2"})",
         R"(body: {"clientSecret": "<redacted>"})"},
        {"private key label", "private_key=pk-1 next", "private_key=<redacted> next"},
        // Every credential after an authorization scheme word.
        {"basic credential", "Authorization: Basic dXNlcjpwYXNz\r\n", "Authorization: Basic <redacted>\r\n"},
        {"proxy basic credential", "Proxy-Authorization: Basic cHJveHk6cHc= next",
         "Proxy-Authorization: Basic <redacted> next"},
        {"digest parameters", R"(Authorization: Digest username="ann", nonce="n1", response="6629fae4" next)",
         "Authorization: Digest <redacted> next"},
        {"other scheme", "authorization: Negotiate YIIGhgYJKoZIhvcS next",
         "authorization: Negotiate <redacted> next"},
        {"session id", "GET /cb?session_id=s-1&x=1; sessionId: s-2",
         "GET /cb?session_id=<redacted>&x=1; sessionId: <redacted>"},
        {"oauth code", "redirect to /callback?code=ac-123&state=st",
         "redirect to /callback?code=<redacted>&state=st"},
        {"url-encoded oauth code", "next=%2Fcb%3Fcode%3Dac-9%26state%3Ds",
         "next=%2Fcb%3Fcode%3D<redacted>%26state%3Ds"},
        {"github token", "remote: ghp_ABCDEFGHIJKLMNOPQRSTuvwxyz0123456789 invalid",
         "remote: <redacted> invalid"},
        {"github fine-grained token", "github_pat_11ABCDEFG0123456789_abcdefghijklmnop expired",
         "<redacted> expired"},
        // What must stay.
        {"words after token", "token refresh failed; token expired; refresh token missing",
         "token refresh failed; token expired; refresh token missing"},
        {"words after bearer", "Bearer token missing from request", "Bearer token missing from request"},
        {"words after basic", "Basic authentication failed: Basic auth is off",
         "Basic authentication failed: Basic auth is off"},
        {"a sentence ending after bearer", "the header said Bearer token.", "the header said Bearer token."},
        {"an address after a url", "fetch https://api.example.com/x for ann@example.com",
         "fetch https://api.example.com/x for ann@example.com"},
        {"token counts", "max_tokens=4096 input_tokens=1234 tokens: 56",
         "max_tokens=4096 input_tokens=1234 tokens: 56"},
        {"json figures and kinds", R"({"token_type":"bearer","input_tokens":12,"cookie_count":3})",
         R"({"token_type":"bearer","input_tokens":12,"cookie_count":3})"},
        {"numbers", "status 401 after 1.5 s, retry 3 of 5", "status 401 after 1.5 s, retry 3 of 5"},
        {"paths", "/home/ann/.codex/auth.json and /home/ann/.claude/.credentials.json: token file unreadable",
         "/home/ann/.codex/auth.json and /home/ann/.claude/.credentials.json: token file unreadable"},
        {"urls without a password", "GET https://api.example.com:443/v1/usage?limit=5&monkey=1",
         "GET https://api.example.com:443/v1/usage?limit=5&monkey=1"},
        {"words that contain the labels", "keyboard=us passwords=3 secretary: Ann sorted by key",
         "keyboard=us passwords=3 secretary: Ann sorted by key"},
        {"cookie in prose", "no cookie jar configured", "no cookie jar configured"},
        {"codes that are no credentials", "exit code=1, error_code=E42 { code: 'ECONNREFUSED' }",
         "exit code=1, error_code=E42 { code: 'ECONNREFUSED' }"},
        {"quoted names that only begin like a secret",
         "{'token_type': 'bearer', tokens: '12', 'passwords': 'three', secretary: 'Ann'}",
         "{'token_type': 'bearer', tokens: '12', 'passwords': 'three', secretary: 'Ann'}"},
        {"authorization in prose", "authorization failed: no header", "authorization failed: no header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeveloperLogSanitizer::sanitize(c.input), c.expected);
    }
}

TEST(DeveloperLogSanitizerTest, TheTokensARequestCarriedAreRedactedWhereverTheyStand) {
    EXPECT_EQ(DeveloperLogSanitizer::redact(R"(500: no session for opaque.Token-42, opaque.Token-42!)",
                                            {"opaque.Token-42", "short", ""}),
              "500: no session for <redacted>, <redacted>!");
}

TEST(DeveloperLogSanitizerTest, CapsAtUserPerceivedCharacters) {
    const std::string suffix2049 = "...[truncated; original_chars=2049]";
    struct Case {
        const char* name;
        std::string unit; // one user-perceived character
    };
    const std::vector<Case> cases = {
        {"ascii", "a"},
        {"two-byte", "\xC3\xA9"},                                    // é
        {"three-byte", "\xE4\xB8\xAD"},                              // 中
        {"combining sequence", "e\xCC\x81"},                         // e + combining acute
        {"emoji with modifier", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"}, // thumbs up, skin tone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string exact = repeated(c.unit, 2048);
        EXPECT_EQ(DeveloperLogSanitizer::sanitize(exact), exact);
        EXPECT_EQ(DeveloperLogSanitizer::sanitize(exact + c.unit), exact + suffix2049);
    }
    EXPECT_EQ(DeveloperLogSanitizer::sanitize(repeated("x", 3000)),
              repeated("x", 2048) + "...[truncated; original_chars=3000]");
}

TEST(DeveloperLogSanitizerTest, CountsTheRedactedText) {
    // Longer than the cap before redaction, shorter after it.
    const std::string text = repeated("a", 2000) + " access_token=" + repeated("s", 100);
    EXPECT_EQ(DeveloperLogSanitizer::sanitize(text), repeated("a", 2000) + " access_token=<redacted>");
}

TEST(DeveloperLogSanitizerTest, LongJSONValuesAreRedactedWhole) {
    // Reply bodies of a megabyte, plain and full of escapes.
    for (const std::string& value : {repeated("x", 1 << 20), repeated(R"(\"ab)", 1 << 16)}) {
        const std::string result =
            DeveloperLogSanitizer::redact(R"({"access_token":")" + value + R"(","n":1})");
        EXPECT_TRUE(result == R"({"access_token":"<redacted>","n":1})") << result.substr(0, 80);
    }
}

TEST(DeveloperLogSanitizerTest, AMatcherThatGivesUpHidesEverything) {
    const std::string value = repeated(R"(\"ab)", 1 << 20);
    EXPECT_EQ(DeveloperLogSanitizer::redact(R"({"access_token":")" + value + R"("})"), "<redacted>");
}

TEST(DeveloperLogSanitizerTest, InvalidUTF8IsReplacedNotThrown) {
    EXPECT_EQ(DeveloperLogSanitizer::sanitize("bad \xFF byte"), "bad \xEF\xBF\xBD byte");
}

TEST(DeveloperLogSanitizerTest, RedactLeavesLongTextsWhole) {
    const std::string text = repeated("b", 3000) + " api_key=k";
    EXPECT_EQ(DeveloperLogSanitizer::redact(text), repeated("b", 3000) + " api_key=<redacted>");
}

} // namespace
} // namespace tb
