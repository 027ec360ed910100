// The MCP server's JSON-RPC loop: answers and error records for every kind of
// line, the line limit, ordering, and a tool that throws.
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "base/json.h"
#include "cli/internal/mcp/server.h"
#include "cli/internal/version/version.h"

namespace tollvane::mcp {
namespace {

// Serves `input` with the real table plus any extra tools; returns stdout and stderr.
struct Served {
  std::string out, err;
};
// Runs the whole loop in the calling thread: serve() returns once the input is used up, so the
// output is complete when it is read. Lines that should share one server run have to be passed in
// one string.
Served serveText(const std::string& input, std::vector<Tool> extra = {}) {
  std::istringstream in(input);
  std::ostringstream out, err;
  // No line here reaches a tool that reads the folder.
  std::vector<Tool> tools =
      registerTools({config::Store(base::Result<std::filesystem::path>(base::Error::New("no folder"))), {}});
  for (auto& t : extra) tools.push_back(std::move(t));
  // Running out of input is the normal end and must give no error. This holds for each input here,
  // including lines that can't be parsed.
  EXPECT_FALSE(serve(in, out, err, tools));
  return {out.str(), err.str()};
}

// A line feed at the very end adds no empty entry, and a last line without one is still returned,
// so the size equals the number of answers.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(MCPServer, AnswersEachKindOfLine) {
  struct Case {
    std::string line;
    std::string answer;  // "" = none
    std::string err;     // what standard error gets
  };
  // Member names match in any letter case, but method names are exact, so "Initialize" is unknown.
  // A ping without an id is an error, while a wrong version without an id gets no answer, and
  // notifications get none even with an id. Missing params count as empty JSON; null params parse
  // but leave the tool name empty.
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"jsonrpc":"2.0","id":7,"result":{}})", ""},
      {R"({"jsonrpc":"2.0","id":"a<b","method":"ping"})", R"({"jsonrpc":"2.0","id":"a\u003cb","result":{}})", ""},
      {R"({"jsonrpc":"2.0","id":{"k": [1, 2]},"method":"ping"})", R"({"jsonrpc":"2.0","id":{"k":[1,2]},"result":{}})",
       ""},
      {R"({"JSONRPC":"2.0","ID":3,"Method":"ping"})", R"({"jsonrpc":"2.0","id":3,"result":{}})", ""},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"request method ping requires an id"}})", ""},
      {R"({"jsonrpc":"2.0","method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"request method ping requires an id"}})", ""},
      {R"({"jsonrpc":"1.0","id":4,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32600,"message":"jsonrpc must be \"2.0\""}})", ""},
      {R"({"jsonrpc":"1.0","method":"ping"})", "", ""},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "", ""},
      {R"({"jsonrpc":"2.0","id":5,"method":"notifications/cancelled"})", "", ""},
      {R"({"jsonrpc":"2.0","id":6,"method":"Initialize"})",
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32601,"message":"method not found: Initialize"}})",
       "tollvane-mcp: unknown method \"Initialize\"\n"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", "", ""},  // prefix-checked below
      {R"({"jsonrpc":2,"id":1,"method":"ping"})", "", ""},
      {R"({"jsonrpc":"2.0","id":1,"method":["ping"]})", "", ""},
      {"{not json", "", ""},
      {R"({"jsonrpc":"2.0","id":8,"method":"tools/call"})",
       R"({"jsonrpc":"2.0","id":8,"error":{"code":-32602,"message":"invalid tools/call params: unexpected end of JSON input"}})",
       ""},
      {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":null})",
       R"({"jsonrpc":"2.0","id":9,"error":{"code":-32602,"message":"unknown tool: "}})", ""},
      {R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"nope"}})",
       R"({"jsonrpc":"2.0","id":10,"error":{"code":-32602,"message":"unknown tool: nope"}})", ""},
      {R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":5}})", "", ""},
      {R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":[1]})", "", ""},
  };
  // Each line gets a server run of its own, so an answer can't come from a neighbouring case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Served s = serveText(c.line + "\n");
    EXPECT_EQ(s.err, c.err);
    // A given answer is compared to the last byte. An empty one means either a prefix check or
    // silence, decided below from the text of the line itself.
    if (!c.answer.empty()) {
      EXPECT_EQ(s.out, c.answer + "\n");
      continue;
    }
    const auto& l = c.line;
    // These fragments pick out the lines that must give a parse error: a batch array, broken JSON,
    // and members of the wrong type. A new case with an empty answer must match one of the
    // fragments here or in the next test, or else silence is expected of it.
    const bool parseError = l.starts_with("[") || l.starts_with("{not") ||
                            l.find("\"jsonrpc\":2") != std::string::npos || l.find("[\"ping\"]") != std::string::npos;
    const bool badParams = l.find("\"name\":5") != std::string::npos || l.find("\"params\":[1]") != std::string::npos;
    if (parseError) {
      // The id is null even where the line had one, because a line that fails to parse yields no
      // id. Only the beginning is fixed, since the rest is detail about the particular fault.
      EXPECT_TRUE(s.out.starts_with(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: )"))
          << s.out;
    } else if (badParams) {
      // Here the line itself parsed, so the real id is sent back. It stands before this text,
      // which is why this searches instead of comparing the start.
      EXPECT_TRUE(s.out.find(R"("error":{"code":-32602,"message":"invalid tools/call params: )") != std::string::npos)
          << s.out;
    } else {
      EXPECT_EQ(s.out, "");
    }
  }
}

// Ids come back as their own text: no number is re-encoded and no escape
// decoded; only the blanks between tokens go, and "<", ">", "&", U+2028 and
// U+2029 are escaped as in every answer. Bytes that are not UTF-8 are the one
// change: each becomes U+FFFD, so that the answer line stays JSON.
TEST(MCPServer, EchoesEachIdAsItsOwnText) {
  // The large integers lie just outside 64 bits: 18446744073709551616 is 2^64, and
  // -9223372036854775809 is one below the smallest signed value. Reading them as numbers would
  // lose digits, as it would lose the form of 1.0 or 0.10. A lone \xC3 is an unfinished sequence
  // and becomes one U+FFFD, while \xFF\xFE become two. The string with U+2028 is split in two
  // because the "b" after \xA8 would otherwise be read as another hex digit.
  const std::pair<std::string, std::string> cases[] = {
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"18446744073709551616", "18446744073709551616"},
      {"-9223372036854775809", "-9223372036854775809"},
      {"1.0", "1.0"},
      {"-0", "-0"},
      {"-0.0", "-0.0"},
      {"1E+2", "1E+2"},
      {"0.10", "0.10"},
      {"1.5e-07", "1.5e-07"},
      {R"("\ud800")", R"("\ud800")"},
      {R"("\u00e9\/\"")", R"("\u00e9\/\"")"},
      {"\"\xC3\xA9\"", "\"\xC3\xA9\""},
      // Not UTF-8: the answer line must stay JSON, so the bad byte is replaced.
      {"\"\xFF\"", "\"\xEF\xBF\xBD\""},
      {"\"\xC3\"", "\"\xEF\xBF\xBD\""},
      // ... and only they change: escapes, numbers and blanks inside strings
      // stay as sent, a number beyond a double's range too.
      {"[ 1e400 , \"\\u00e9 \xFF\xFE\" ]", "[1e400,\"\\u00e9 \xEF\xBF\xBD\xEF\xBF\xBD\"]"},
      {"\"a\xE2\x80\xA8"
       "b\"",
       R"("a\u2028b")"},
      {R"("<a href=x>&amp;</a>")", R"("\u003ca href=x\u003e\u0026amp;\u003c/a\u003e")"},
      {R"({ "z" : [ 1.0 , "a b" ], "a":{} })", R"({"z":[1.0,"a b"],"a":{}})"},
      {R"([true,false,null,""])", R"([true,false,null,""])"},
      // Valid JSON numbers beyond a double's range: sent back as they came,
      // never as a parse error, an infinity or null.
      {"1e400", "1e400"},
      {"-1E+400", "-1E+400"},
      {"1" + std::string(400, '0'), "1" + std::string(400, '0')},
      {R"({"n": [1e400, -0.5e999]})", R"({"n":[1e400,-0.5e999]})"},
  };
  for (const auto& [sent, want] : cases) {
    SCOPED_TRACE(sent);
    // The id is pasted into the line as raw text. Building the request with a JSON library could
    // change the number or refuse the bad bytes before the server saw them.
    const Served s = serveText("{\"jsonrpc\":\"2.0\",\"id\":" + sent + ",\"method\":\"ping\"}\n");
    EXPECT_EQ(s.out, "{\"jsonrpc\":\"2.0\",\"id\":" + want + ",\"result\":{}}\n");
    // Error answers carry the id the same way.
    const Served e = serveText("{\"jsonrpc\":\"1.0\",\"id\":" + sent + ",\"method\":\"ping\"}\n");
    // The wrong version is reported before the method is looked at, so this valid ping reaches the
    // error path with the id already known.
    EXPECT_EQ(e.out, "{\"jsonrpc\":\"2.0\",\"id\":" + want +
                         ",\"error\":{\"code\":-32600,\"message\":\"jsonrpc must be \\\"2.0\\\"\"}}\n");
  }
}

// A number too large for a double is refused only where it would be read as
// a value (params); elsewhere the request is served. A token that is not a
// JSON number stays a parse error, however large.
TEST(MCPServer, NumbersBeyondADoubleOutsideParams) {
  // In the second case the number inside params makes the whole line a parse error, so the answer
  // has a null id although the id itself was acceptable. The same number in the unused "extra"
  // member does no harm. Inside quotes, 1e400 is simply a string.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"jsonrpc":"2.0","id":1e400,"extra":1e400,"method":"ping"})", R"({"jsonrpc":"2.0","id":1e400,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":1e400,"method":"ping","params":{"n":1e400}})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: invalid JSON: number overflow parsing '1e400'"}})"},
      {R"({"jsonrpc":"1.0","id":-1e400,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":-1e400,"error":{"code":-32600,"message":"jsonrpc must be \"2.0\""}})"},
      {R"({"jsonrpc":"2.0","id":"1e400","method":"ping"})", R"({"jsonrpc":"2.0","id":"1e400","result":{}})"},
  };
  for (const auto& [sent, want] : cases) {
    SCOPED_TRACE(sent);
    EXPECT_EQ(serveText(sent + "\n").out, want + "\n");
  }
  // Each of these breaks the JSON number grammar: no digit before the point, a leading zero, no
  // digit after the point, and a second exponent. They show that tolerance for size doesn't become
  // tolerance for form.
  for (const std::string bad : {"-.5e400", "01e400", "1.e400", "1e400e1"}) {
    SCOPED_TRACE(bad);
    const Served s = serveText(R"({"jsonrpc":"2.0","id":)" + bad + R"(,"method":"ping"})" + "\n");
    EXPECT_TRUE(s.out.starts_with(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: )"))
        << s.out;
  }
}

// Which member is the id: its name in any letter case or spelled with
// escapes, the last of several, and a last one of null meaning none.
TEST(MCPServer, TakesTheLastIdMember) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"ID":2.50,"method":"ping"})", R"({"jsonrpc":"2.0","id":2.50,"result":{}})"},
      {R"({"jsonrpc":"2.0","\u0069d":-0,"method":"ping"})", R"({"jsonrpc":"2.0","id":-0,"result":{}})"},
      {R"({"params":{"id":9},"id":"x","method":"ping","jsonrpc":"2.0"})", R"({"jsonrpc":"2.0","id":"x","result":{}})"},
      {R"({"jsonrpc":"2.0","id":1,"Id":null,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"request method ping requires an id"}})"},
      {R"(  {"jsonrpc":"2.0","id":null,"iD":7,"method":"ping"}  )", R"({"jsonrpc":"2.0","id":7,"result":{}})"},
  };
  for (const auto& [line, want] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(serveText(line + "\n").out, want + "\n");
  }
}

TEST(MCPServer, InitializeAndToolList) {
  // The tool list is asked for before initialize and is answered all the same, so the server
  // demands no handshake first.
  const Served s = serveText(
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2099-01-01\"}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"initialize\"}\n");
  const auto ls = lines(s.out);
  // Has to stop the test on failure, because the lines below index into the answers.
  ASSERT_EQ(ls.size(), 3u);
  // The client asks for protocol 2099-01-01 and is told 2024-11-05: the server states its own
  // version and doesn't echo the request. The program version is looked up, so this text follows
  // the build.
  const std::string init =
      R"({"jsonrpc":"2.0","id":2,"result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"tollvane-mcp","version":")" +
      version::Resolve().version + "\"}}}";
  EXPECT_EQ(ls[1], init);
  // The two requests differ in their ids, so the comparison starts at "result". It shows that
  // leaving out the params changes nothing.
  EXPECT_EQ(ls[2].substr(ls[2].find("result")), init.substr(init.find("result")));
  const auto list = base::ojson::parse(ls[0]);
  std::vector<std::string> names;
  for (const auto& t : list["result"]["tools"]) {
    names.push_back(t["name"]);
    EXPECT_FALSE(t["description"].get<std::string>().empty());
    EXPECT_EQ(t["inputSchema"]["type"], "object");
    // Tells a client that arguments not named in the schema are not accepted, so each tool has to
    // declare all it reads.
    EXPECT_EQ(t["inputSchema"]["additionalProperties"], false);
  }
  // The comparison is exact and the names come in alphabetical order. A tool that is added,
  // renamed or moved must be changed here at its proper place too.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "tollvane_admin_marketplace_set", "tollvane_admin_marketplace_status", "tollvane_edge_list",
                       "tollvane_edge_remove", "tollvane_edge_status", "tollvane_seller_add_key",
                       "tollvane_seller_add_oauth_claude_complete", "tollvane_seller_add_oauth_claude_start",
                       "tollvane_seller_add_oauth_codex_poll", "tollvane_seller_add_oauth_codex_start",
                       "tollvane_seller_eligibility", "tollvane_seller_list", "tollvane_seller_withdraw",
                       "tollvane_status", "tollvane_topup"}));
  // Multi-line descriptions are trimmed at both ends only.
  for (const auto& t : list["result"]["tools"]) {
    const std::string d = t["description"];
    EXPECT_NE(d.front(), '\n');
    EXPECT_NE(d.back(), '\n');
  }
}

TEST(MCPServer, LineLimitBlankLinesAndLastLineWithoutFeed) {
  // The padded line below has kMaxLineBytes - 1 bytes, and its line feed brings it to exactly
  // 1048576, the largest size accepted. The feed therefore counts towards the limit.
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  // Exactly at the limit with its line feed: answered.
  std::string atLimit = ping + std::string(kMaxLineBytes - 1 - ping.size(), ' ');
  // Begins with a complete request of id 2, but the answer to it has a null id: an overlong line
  // is refused without its content being read.
  std::string overLimit = R"({"jsonrpc":"2.0","id":2,"method":"ping"})" + std::string(kMaxLineBytes, ' ');
  // Ten times the limit on one line must still give one single error, not one for each piece that
  // is read.
  std::string tenMB = std::string(10 * 1024 * 1024, 'x');
  const Served s =
      serveText(atLimit + "\n" + "   \t\r\n\n" + overLimit + "\n" + tenMB + "\n" +
                R"({"jsonrpc":"2.0","id":3,"method":"ping"})" + "\r\n" + R"({"jsonrpc":"2.0","id":4,"method":"ping"})");
  // The limit is written out here as a number, so a change of kMaxLineBytes must be made in this
  // text as well.
  const std::string tooLong =
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"message exceeds 1048576-byte limit"}})";
  // Five answers in input order: the blank lines give none, a carriage return before the feed does
  // no harm, and the last request is served although its line never ends with a feed.
  EXPECT_EQ(lines(s.out), (std::vector<std::string>{R"({"jsonrpc":"2.0","id":1,"result":{}})", tooLong, tooLong,
                                                    R"({"jsonrpc":"2.0","id":3,"result":{}})",
                                                    R"({"jsonrpc":"2.0","id":4,"result":{}})"}));
  EXPECT_EQ(s.err, "");
}

TEST(MCPServer, AThrowingToolIsAnErrorResultAndTheServerGoesOn) {
  Tool boom{
      "boom", "throws", R"({"type":"object"})",
      [](const base::Context&, const base::ojson&) -> base::Result<std::string> { throw std::runtime_error("kaput"); }};
  Tool echo{"echo", "echoes", R"({"type":"object"})",
            [](const base::Context& ctx, const base::ojson& args) -> base::Result<std::string> {
              // Checks from inside the call that a tool is given a time limit, even though the
              // request asked for none.
              EXPECT_TRUE(ctx.deadline().has_value());
              // Arguments that were not sent arrive as null and not as an empty object, so a tool
              // has to allow for that.
              return args.is_null() ? std::string("none") : base::goMarshal(args);
            }};
  // The throwing tool is called first and in the same server run, so the next two answers prove
  // that the loop went on after it.
  const Served s = serveText(
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"boom\"}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/"
      "call\",\"params\":{\"name\":\"echo\",\"arguments\":{\"a\":\"<&>\"}}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"echo\"}}\n",
      {boom, echo});
  EXPECT_EQ(
      lines(s.out),
      (std::vector<std::string>{
          R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"tool \"boom\" panicked: kaput"}],"isError":true}})",
          R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"{\"a\":\"\\u003c\\u0026\\u003e\"}"}]}})",
          R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"none"}]}})"}));
  // The failure is also written to standard error, apart from the answers, so standard output
  // carries nothing but JSON lines.
  EXPECT_EQ(s.err, "tollvane-mcp: tool \"boom\" panicked: kaput\n");
}

TEST(MCPServer, LineReaderKeepsNothingOfAnOverlongLine) {
  // The first line is 3000 times the limit of 100 used below. The reader has to skip the rest of
  // it up to the line feed, or the next call would return more of the "a" bytes instead of "ok".
  std::istringstream in(std::string(300000, 'a') + "\nok\nend");
  LineReader r(in);
  auto l1 = r.readMessageLine(100);
  EXPECT_TRUE(l1.tooLong);
  // An overlong line is flagged and comes back empty, so a caller must look at tooLong before it
  // takes empty bytes for a blank line.
  EXPECT_TRUE(l1.bytes.empty());
  EXPECT_FALSE(l1.end);
  auto l2 = r.readMessageLine(100);
  // The line feed is not part of the returned bytes.
  EXPECT_EQ(l2.bytes, "ok");
  auto l3 = r.readMessageLine(100);
  EXPECT_EQ(l3.bytes, "end");
  // The last text has no line feed. It is returned together with the end mark, so a caller must
  // deal with the bytes before it stops on end, or the final request would be lost.
  EXPECT_TRUE(l3.end);
}

}  // namespace
}  // namespace tollvane::mcp
