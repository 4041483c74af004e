// The bounded reader of outside JSON: the nesting limit, and the reader's own descriptions.
#include <gtest/gtest.h>

#include "util/json.hpp"

namespace quorvane {
namespace {

std::string arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string objects(int depth) {
  std::string text;
  for (int i = 0; i < depth - 1; ++i) text += R"({"a":)";
  return text + "{}" + std::string(depth - 1, '}');
}

TEST(JsonReader, NestingUpToTheLimitIsReadAndDeeperIsRefused) {
  const std::string too_deep = "JSON nested deeper than 256 levels";
  struct Case {
    std::string text;
    bool readable;
  };
  const Case cases[] = {
      {arrays(kJsonDepthLimit), true},
      {arrays(kJsonDepthLimit + 1), false},
      {objects(kJsonDepthLimit), true},
      {objects(kJsonDepthLimit + 1), false},
      {"[" + objects(kJsonDepthLimit) + "]", false},
      {R"({"data":)" + arrays(100000) + "}", false},
      // Brackets inside strings, escaped quotes among them, are text, not nesting.
      {R"(["[[[[\"{{{{)" + std::string(1000, '[') + R"("])", true},
  };
  for (const auto& c : cases) {
    const auto value = read_json(c.text);
    EXPECT_EQ(value.has_value(), c.readable) << c.text.substr(0, 40) << " (" << c.text.size() << " bytes)";
    if (!c.readable) {
      EXPECT_EQ(value.error(), too_deep);
    }
    EXPECT_EQ(parse_json(c.text).has_value(), c.readable);
  }
  EXPECT_EQ(json_text(*read_json(arrays(kJsonDepthLimit))), arrays(kJsonDepthLimit));
}

TEST(JsonReader, TextThatIsNoJsonGetsTheLibrarysDescriptionWithoutItsTag) {
  for (const char* text : {"{\"a\": tru}", "", "[1] x"}) {
    const auto value = read_json(text);
    ASSERT_FALSE(value) << text;
    EXPECT_TRUE(value.error().starts_with("parse error at line 1, column ")) << value.error();
    EXPECT_EQ(value.error().find("[json.exception"), std::string::npos) << value.error();
    EXPECT_FALSE(parse_json(text));
  }
}

}  // namespace
}  // namespace quorvane
