/*
 * Feeds whole, split, cut and malformed messages to the parser and checks the status, the body and
 * how often the body ended. Three tables hold the messages: those that end by themselves, those
 * that end at the close, and the failing or unfinished rest. One test runs all three tables in
 * several piece sizes, and two more cut the first two tables at each byte. Reading joins a parser
 * to the buffer and the counter that its receiver fills.
 */
#include "net/http/parser.h"

#include <span>
#include <vector>

#include <gtest/gtest.h>

namespace norq::http {
namespace {

using namespace std::string_literals;

const std::string kOk = "HTTP/1.1 200 OK\r\n";
// The odd case of the coding shows that it is matched without regard to case.
const std::string kChunkedHead = kOk + "transfer-encoding: ChUnKeD\r\n\r\n";

// Takes the length as text, so that blank, negative and overflowing values can be written too.
std::string WithLength(const std::string& length) { return kOk + "Content-Length: " + length + "\r\n\r\n"; }

class Reading {
 public:
  explicit Reading(RequestMethod request = kUnknownMethod) { parser.RespondsTo(request); }

  // Returns the status after the last piece, or kParseStart if there are no bytes. A piece of zero
  // would never advance the loop.
  ParseStatus Feed(std::string_view bytes, size_t piece) {
    ParseStatus status = kParseStart;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      // A copy of exactly this size, so that the sanitizer sees a read beyond it.
      const std::string_view part = bytes.substr(at, piece);
      const std::vector<char> copy(part.begin(), part.end());
      status = parser.Recv(copy.data(), copy.size());
    }
    return status;
  }

  // The initializer of parser hands the receiver references to the body and the counter, so both
  // are declared before it and outlive it.
  AutoBuffer body;
  int body_ends = 0;
  Parser parser{std::make_unique<Receiver>(*this)};

 private:
  struct Receiver : MemoryBodyReceiver {
    explicit Receiver(Reading& owner) : MemoryBodyReceiver(owner.body), ends(owner.body_ends) {}
    // Counted and not just flagged, so that a second end of the same body would show.
    void OnBodyEnd() override { ++ends; }
    int& ends;
  };
};

// The body is what the receiver must have got by the end of the input, even where the status is a
// failure.
struct Message {
  const char* name;
  std::string bytes;
  ParseStatus status;
  std::string body = "";
  RequestMethod request = kUnknownMethod;  ///< That the response answers.
};

// Each entry is complete at its last byte and not before, because a later test expects every
// shorter cut to be still waiting. In the entry named chunks, the size A with blanks and an
// extension around it means ten bytes, and the line break within them is data: 0, 1, CR, LF and 4
// to 9. The answers to kHead, the accepted tunnel and the codes 100, 204 and 304 end with their
// head, whatever length or coding they announce.
const Message kComplete[] = {
    {"length", WithLength("5") + "he\0lo"s, kParseDone, "he\0lo"s},
    {"length 0", WithLength("0"), kParseDone},
    {"length 0 and close", kOk + "Connection: close\r\nContent-Length: 0\r\n\r\n", kParseDone},
    {"length and close", kOk + "Connection: close\r\nContent-Length: 2\r\n\r\nab", kParseDone, "ab"},
    {"first length counts", kOk + "content-length: 1\r\nContent-Length: 9\r\n\r\na", kParseDone, "a"},
    {"informational", "HTTP/1.1 100 Continue\r\n\r\n", kParseDone},
    {"no content", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", kParseDone},
    {"not modified", "HTTP/1.0 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n", kParseDone},
    {"answer to head", WithLength("5"), kParseDone, "", kHead},
    {"answer to head without length", "HTTP/1.0 200 OK\r\n\r\n", kParseDone, "", kHead},
    {"tunnel", "HTTP/1.1 200 Connection established\r\nContent-Length: 9\r\n\r\n", kParseDone, "", kConnect},
    {"tunnel refused", "HTTP/1.1 407 Who\r\nContent-Length: 3\r\n\r\nwho", kParseDone, "who", kConnect},
    {"request without length", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", kParseDone},
    {"chunks", kChunkedHead + "3\r\na\0c\r\n A ;x=y\r\n01\r\n456789\r\n0\r\n\r\n"s, kParseDone, "a\0c01\r\n456789"s},
    {"trailer", kChunkedHead + "1\r\na\r\n0\r\nSum: 1\r\n", kParseDone, "a"},
    {"chunks and close", kOk + "Connection: close\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n", kParseDone,
     "a"},
    {"request", "POST /a HTTP/1.0\r\nContent-Length: 1\r\n\r\nb", kParseDone, "b"},
};

/// Responses without a length, whose body runs until the close; `status` is where they stand before it.
const Message kUntilClose[] = {
    {"HTTP/1.0", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nhe\0lo"s, kParseBody, "he\0lo"s},
    {"HTTP/1.1", kOk + "Server: x\r\n\r\nhello", kParseBody, "hello"},
    {"no fields", kOk + "\r\nhi", kParseBody, "hi"},
    {"empty", kOk + "Server: x\r\n\r\n", kParseBody},
    {"close", kOk + "Connection: CLOSE\r\n\r\nhello", kParseBody, "hello"},
    {"keep-alive", kOk + "Connection: keep-alive\r\n\r\nhello", kParseBody, "hello"},
    {"other coding", kOk + "Transfer-Encoding: gzip\r\n\r\nzz", kParseBody, "zz"},
    {"refusal", "HTTP/1.1 404 Not Found\r\n\r\ngone", kParseBody, "gone"},
    {"answer to get", kOk + "\r\nhi", kParseBody, "hi", kGet},
    {"tunnel refused", "HTTP/1.1 403 No\r\n\r\nno", kParseBody, "no", kConnect},
};

// Lengths go up to 2147483647; 4294967298 is 2 more than 2 to the 32nd and must not be taken for
// 2. Bytes under a length are delivered as they come, but a chunk only once it is whole and its
// line end is seen, which is why the largest chunk and the chunk too long leave the body empty. A
// chunk delivered before a failure stays delivered. The last four entries stand on both sides of
// the size limits for the first line and the header block.
const Message kOthers[] = {
    {"beyond the length", WithLength("2") + "abcd", kParseDone, "ab"},
    {"largest length", WithLength("2147483647") + "ab", kParseBody, "ab"},
    {"length too large", WithLength("2147483648") + "ab", kParseBodyFailed},
    {"length wraps to 2", WithLength("4294967298") + "ab", kParseBodyFailed},
    {"negative length", WithLength("-1") + "ab", kParseBodyFailed},
    {"length no number", WithLength("2x") + "ab", kParseBodyFailed},
    {"length blank", WithLength("") + "ab", kParseBodyFailed},
    {"largest chunk", kChunkedHead + "7fffffff\r\nab", kParseBody},
    {"chunk too large", kChunkedHead + "fffffffffffffffe\r\nab\r\n", kParseBodyFailed},
    {"negative chunk", kChunkedHead + "-2\r\nab\r\n", kParseBodyFailed},
    {"chunk size no number", kChunkedHead + "1\r\na\r\nzz\r\n\r\n", kParseBodyFailed, "a"},
    {"chunk size missing", kChunkedHead + "\r\n\r\n", kParseBodyFailed},
    {"chunk too long", kChunkedHead + "1\r\nab\r\n0\r\n\r\n", kParseBodyFailed},
    {"unknown version", "HTTP/3.0 200 OK\r\n\r\n", kParseFirstLineFailed},
    {"no code", "HTTP/1.1\r\n\r\n", kParseFirstLineFailed},
    {"lower-case method", "get / HTTP/1.1\r\n\r\n", kParseFirstLineFailed},
    {"the unknown method", "UNKNOWN / HTTP/1.1\r\n\r\n", kParseFirstLineFailed},
    {"two words", "GET /\r\n\r\n", kParseFirstLineFailed},
    {"failure is final", "\r\n" + kOk + "\r\n", kParseFirstLineFailed},
    {"zero byte in the head", kOk + "A: \0 and more\r\n\r\n"s, kParseHeaders},
    {"longest first line", std::string(8192, 'a'), kParseFirstLine},
    {"first line too long", std::string(8193, 'a'), kParseFirstLineFailed},
    {"longest block", kOk + std::string(131072, 'a'), kParseHeaders},
    {"block too long", kOk + std::string(131073, 'a'), kParseHeadersFailed},
};

TEST(HttpParser, ReadsAMessageAlikeHoweverItIsSplit) {
  for (const auto table : {std::span<const Message>(kComplete), std::span<const Message>(kUntilClose),
                           std::span<const Message>(kOthers)}) {
    for (const Message& message : table) {
      // Single bytes put a cut inside every line end and number. The size of kOk, 17, puts the
      // first cut exactly behind the status line of the messages that start with it.
      for (const size_t piece : {message.bytes.size(), size_t{1}, size_t{2}, size_t{7}, kOk.size()}) {
        SCOPED_TRACE(message.name + " in pieces of "s + std::to_string(piece));
        Reading reading(message.request);
        EXPECT_EQ(reading.Feed(message.bytes, piece), message.status);
        EXPECT_EQ(reading.body.View(), message.body);
        // A body that failed or still waits must not be reported as ended.
        EXPECT_EQ(reading.body_ends, message.status == kParseDone ? 1 : 0);
      }
    }
  }
}

TEST(HttpParser, NeverCompletesAMessageThatIsCutShort) {
  for (const Message& message : kComplete) {
    // Both are the first cut at which the next stage is reached. With a length of 0, the first
    // line is 17 bytes and the head 38, so cuts 1 to 16 wait in the first line and 17 to 37 in the
    // headers.
    const size_t headers_start = message.bytes.find("\r\n") + 2;
    const size_t body_start = message.bytes.find("\r\n\r\n") + 4;
    // Starts at 1 because an empty input would leave the status at kParseStart, and stops before
    // the full size, where the message is done.
    for (size_t length = 1; length < message.bytes.size(); ++length) {
      SCOPED_TRACE(message.name + " cut at "s + std::to_string(length));
      const ParseStatus waiting = length < headers_start ? kParseFirstLine
                                  : length < body_start  ? kParseHeaders
                                                         : kParseBody;
      Reading reading(message.request);
      EXPECT_EQ(reading.Feed(message.bytes.substr(0, length), length), waiting);
      // A close fails a body that was promised more, but leaves the status alone while the head is
      // unfinished.
      EXPECT_EQ(reading.parser.RecvEnd(), waiting == kParseBody ? kParseBodyFailed : waiting);
      EXPECT_EQ(reading.body_ends, 0);
    }
  }
}

TEST(HttpParser, AResponseWithoutLengthEndsOnlyAtTheCloseAndNotBeforeItsHead) {
  for (const Message& message : kUntilClose) {
    // Also holds for the entry without fields, where the line end of the status line is the first
    // half of the match.
    const size_t body_start = message.bytes.find("\r\n\r\n") + 4;
    // Includes the full size, unlike the test above, since here even the whole message waits for
    // the close.
    for (size_t length = 1; length <= message.bytes.size(); ++length) {
      SCOPED_TRACE(message.name + " cut at "s + std::to_string(length));
      Reading reading(message.request);
      const ParseStatus waiting = reading.Feed(message.bytes.substr(0, length), length);
      EXPECT_EQ(reading.body_ends, 0);
      if (length < body_start) {
        EXPECT_EQ(reading.parser.RecvEnd(), waiting);
        continue;
      }
      // An empty receive tells the parser of the close. After that, further bytes and a second end
      // change neither the status nor the body, and the end is not reported again.
      EXPECT_EQ(reading.parser.Recv(nullptr, 0), kParseDone);
      EXPECT_EQ(reading.parser.Recv("more"), kParseDone);
      EXPECT_EQ(reading.parser.RecvEnd(), kParseDone);
      // Without a length, a body that was cut short cannot be told from a whole one, so whatever
      // came counts as the body.
      EXPECT_EQ(reading.body.View(), message.body.substr(0, length - body_start));
      EXPECT_EQ(reading.body_ends, 1);
    }
  }
}

TEST(HttpParser, CountsKeptBytesAsConsumedButNotThoseBeyondTheMessage) {
  const std::string message = WithLength("2") + "ab";
  const std::string bytes = message + "next";
  Parser parser;
  size_t consumed = 0;
  // Four bytes make no whole line, so the parser keeps them and reports nothing consumed yet.
  parser.Recv(bytes.data(), 4, &consumed);
  EXPECT_EQ(consumed, 0U);
  EXPECT_EQ(parser.Recv(bytes.data() + 4, bytes.size() - 4, &consumed), kParseDone);
  // The message has 40 bytes, of which 36 came with the second call. The count includes the four
  // kept from the first call and leaves out the bytes of next.
  EXPECT_EQ(consumed, message.size());
}

TEST(HttpParser, ReadsTheFirstLine) {
  // Pairs a line with what the parser understood, written out again. Runs of blanks count as one,
  // the reason is dropped for HTTP/2, and words after the version of a request are ignored. A code
  // that is no number or too large becomes 0: 4294967496 is 200 more than 2 to the 32nd and must
  // not pass as 200.
  const std::pair<const char*, const char*> kCases[] = {
      {"HTTP/1.0  200  OK \r\n", "HTTP/1.0 200 OK\r\n"},
      {"HTTP/2 404 Not Found\r\n", "HTTP/2 404 \r\n"},
      {"HTTP/0.9 abc\r\n", "HTTP/0.9 0 \r\n"},
      {"HTTP/1.1 4294967496\r\n", "HTTP/1.1 0 \r\n"},
      {"CONNECT a:1 HTTP/1.1 more\r\n", "CONNECT a:1 HTTP/1.1\r\n"},
  };
  for (const auto& [line, understood] : kCases) {
    Parser parser;
    parser.Recv(line);
    EXPECT_TRUE(parser.FirstLineDone()) << line;
    EXPECT_EQ(parser.IsResponse() ? parser.StatusLineRef().Serialize() : parser.RequestLineRef().Serialize(),
              understood);
  }
}

TEST(HttpParser, ReadsOddFieldLines) {
  Parser parser;
  // A line without a name or without a value leaves no field, while one without a colon serves as
  // both name and value. Blanks and tabs around names and values are cut off, and the second host
  // does not replace the first.
  parser.Recv(kOk + "Host:a.test:80\r\n:::\r\nEmpty:\r\n bare \r\n\tPad : v \r\nHOST: second\r\n\r\n");
  EXPECT_EQ(parser.HeaderTableRef().Serialize(), "bare: bare\r\nHost: a.test:80\r\nPad: v\r\n");
}

}  // namespace
}  // namespace norq::http
