// The health answer and the backend address: pure rules, the same on every platform.
#include <gtest/gtest.h>

#include <string>

#include "backend/readiness_probe.hpp"

namespace korvel_desktop {
namespace {

// The length of 15 counts the bytes of the JSON body.
const std::string kHealthy =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 15\r\n\r\n{\"status\":\"ok\"}";

// The cases pin down a plain byte rule: the answer begins with "HTTP/1.1 200", and the marker,
// with no blank in it, stands somewhere in the text, headers included. No JSON is parsed and case
// counts. Invalid UTF-8 matters only where it splits the marker. "HTTP/1.1 20" has 11 of the
// prefix's 12 bytes, so a short answer must be refused without reading past its end.
TEST(HealthAnswerTest, answers) {
    struct Case {
        const char* what;
        std::string answer;
        bool healthy;
    } cases[] = {
        {"status line, headers, JSON body", kHealthy, true},
        {"anything may follow the status prefix", "HTTP/1.1 200whatever\r\n\r\n{\"status\":\"ok\"}", true},
        {"marker in a header", "HTTP/1.1 200 OK\r\nX-Health: \"status\":\"ok\"\r\n\r\n{}", true},
        {"invalid UTF-8 elsewhere", "HTTP/1.1 200 OK\r\n\r\n\xff\xfe{\"status\":\"ok\"}\xc3", true},
        {"blank after the colon", "HTTP/1.1 200 OK\r\n\r\n{\"status\": \"ok\"}", false},
        {"HTTP/1.0", "HTTP/1.0 200 OK\r\n\r\n{\"status\":\"ok\"}", false},
        {"503", "HTTP/1.1 503 Service Unavailable\r\n\r\n{\"status\":\"ok\"}", false},
        {"lower-case status line", "http/1.1 200 OK\r\n\r\n{\"status\":\"ok\"}", false},
        {"marker in another case", "HTTP/1.1 200 OK\r\n\r\n{\"Status\":\"OK\"}", false},
        {"marker split by an invalid byte", "HTTP/1.1 200 OK\r\n\r\n{\"status\":\xff\"ok\"}", false},
        {"empty", "", false},
        {"shorter than the prefix", "HTTP/1.1 20", false},
        {"leading blank", " HTTP/1.1 200 OK\r\n\r\n{\"status\":\"ok\"}", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_healthy_answer(c.answer), c.healthy) << c.what;
}

// The closing slash is part of the address; the readiness test compares the navigated address with
// it too.
TEST(HealthAnswerTest, the_backend_address_is_built_from_the_port) {
    EXPECT_EQ(backend_address_text(18181), "http://127.0.0.1:18181/");
}

}  // namespace
}  // namespace korvel_desktop
