// The bounded reader of outside JSON: the nesting limit, and the reader's own descriptions.
#include <gtest/gtest.h>

#include <algorithm>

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
      // Brackets inside strings, escaped quotes among them, are text, not nesting: they neither
      // open levels nor close real ones.
      {R"(["[[[[\"{{{{)" + std::string(1000, '[') + R"("])", true},
      {std::string(255, '[') + R"("[[{{\"[[")" + std::string(255, ']'), true},
      {R"(["]]\"]]]]",)" + arrays(kJsonDepthLimit) + "]", false},
      // An escaped backslash ends the escape: the quote after it closes the string.
      {R"(["\\",)" + arrays(kJsonDepthLimit) + "]", false},
      {R"({"a\\":)" + objects(kJsonDepthLimit) + "}", false},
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

// A wide document of about 1 MB: every value is read.
TEST(JsonReader, WideDocumentsAreRead) {
  constexpr int kWidth = 100000;
  std::string object = "{";
  std::string array = "[";
  for (int i = 0; i < kWidth; ++i) {
    const char* comma = i == 0 ? "" : ",";
    object += comma + ("\"k" + std::to_string(i) + "\":{}");
    array += comma + std::string("{}");
  }
  object += "}";
  array += "]";
  for (const std::string& text : {object, array}) {
    const auto value = read_json(text);
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(value->size(), static_cast<std::size_t>(kWidth));
    EXPECT_TRUE(std::all_of(value->begin(), value->end(), [](const Json& member) { return member == Json::object(); }));
  }
  EXPECT_EQ(read_json(object)->at("k99999"), Json::object());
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
