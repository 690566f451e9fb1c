/*
 * Builds request and response heads from a first line and a header table and compares the written
 * bytes with the exact text. A head that is refused must leave the buffer as it was: two tests
 * write again into the same buffer after a refusal, and the third checks that its length is still
 * zero.
 */
#include "net/http/message_composer.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace norq::http {
namespace {

using namespace std::string_literals;

TEST(MessageComposer, WritesTheFieldsInNameOrderAtThePosition) {
  MessageComposer composer;
  composer.RequestLineRef() = {kPost, "/a?b=c", kHttp11};
  AutoBuffer out;
  out.WriteAndAdvance("before|");
  EXPECT_FALSE(composer.WriteHead(out)) << "a head needs a field";

  // Names are ordered and matched without regard to case: by plain byte order, host would come
  // after User-Agent. Of two inserts under one name the first stays, with its own spelling.
  composer.HeaderTableRef().Insert(kUserAgent, "x y");
  composer.HeaderTableRef().Insert("host", "first");
  composer.HeaderTableRef().Insert(kHost, "second");
  composer.HeaderTableRef().Insert(HeaderTable::AcceptAnyField());
  ASSERT_TRUE(composer.WriteHead(out));
  EXPECT_EQ(out.View(), "before|POST /a?b=c HTTP/1.1\r\nAccept: */*\r\nhost: first\r\nUser-Agent: x y\r\n\r\n");
  EXPECT_EQ(out.Position(), out.Length());
}

TEST(MessageComposer, WritesAResponse) {
  MessageComposer composer(true);
  composer.HeaderTableRef().Insert(HeaderTable::CloseConnectionField());
  AutoBuffer out;
  // Written as it stands, this reason would add a field X to the head.
  composer.StatusLineRef() = {kHttp10, 404, "No\r\nX: y"};
  EXPECT_FALSE(composer.WriteHead(out));
  composer.StatusLineRef().reason = "Not Found";
  ASSERT_TRUE(composer.WriteHead(out));
  EXPECT_EQ(out.View(), "HTTP/1.0 404 Not Found\r\nConnection: close\r\n\r\n");
}

TEST(MessageComposer, RefusesAPartThatCouldPoseAsAnother) {
  const struct {
    std::string url, name, value;
  } kCases[] = {
      {"/\r\nsecret:1", "A", "b"}, {"/ secret", "A", "b"},     {"/", "A\r\nsecret", "b"},
      {"/", "secret:", "b"},       {"/", " secret", "b"},      {"/", "", "secret"},
      {"/", "A", "b\nsecret: 1"},  {"/", "A", "b\rsecret: 1"}, {"/", "A", "b\0secret"s},
  };
  // Every case carries the word secret, so one search of the log shows whether a refusal quoted
  // its input.
  const test::LogCapture log;
  for (const auto& [url, name, value] : kCases) {
    MessageComposer composer;
    composer.RequestLineRef().url = url;
    composer.HeaderTableRef().Insert(name, value);
    AutoBuffer out;
    EXPECT_FALSE(composer.WriteHead(out)) << url << '|' << name << '|' << value;
    EXPECT_EQ(out.Length(), 0U);
  }
  EXPECT_FALSE(log.Contains("secret"));
}

}  // namespace
}  // namespace norq::http
