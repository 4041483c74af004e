// The API and content base addresses: normal form, overrides and the content host rule.
#include "config/service_addresses.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "util/build_info.hpp"

namespace quorvane {
namespace {

using test::ScopedEnv;
// A std::string, so the tables below can join it to literals with +. Expected addresses follow the
// constant instead of repeating the domain.
const std::string D = kMakerDomain;

// Slashes are trimmed both before and after the suffix is removed: "//api//" becomes "//api", then
// "/", then nothing. Only one suffix goes, so "/api/api" keeps one, and the match is
// case-sensitive and needs the whole segment, so "/API" and "/apix" stay.
TEST(NormalizeBaseUrl, TrimsSlashesAndOneApiSuffix) {
  const std::pair<std::string, std::string> cases[] = {
      {" https://" + D + "/api/ ", "https://" + D},
      {"https://" + D + "//api//", "https://" + D},
      {"https://" + D + "/x/api", "https://" + D + "/x"},
      {"https://" + D + "/API", "https://" + D + "/API"},
      {"https://" + D + "/api/api", "https://" + D + "/api"},
      {"/api", ""},
      {"\t\n", ""},
      {"http://127.0.0.1:8080///", "http://127.0.0.1:8080"},
      {"https://" + D + "/apix", "https://" + D + "/apix"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(normalize_base_url(text), expected) << text;
}

// An empty, blank or non-UTF-8 value (the byte FF never occurs in UTF-8) counts as no override.
// Other values get the same normal form as above, so a trailing "/api/" is dropped.
TEST(ApiBase, OverrideWhenSetElseTheBuiltInAddress) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "https://" + D},
      {"", "https://" + D},
      {"   ", "https://" + D},
      {"http://\xff", "https://" + D},
      {"http://192.168.1.20:8080/api/", "http://192.168.1.20:8080"},
      {" http://h:1/ ", "http://h:1"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value.value_or("(unset)"));
    // A nullopt row leaves the variable unset, which is a separate case from the empty string.
    ScopedEnv api("QUORVANE_API", value);
    EXPECT_EQ(api_base(), expected);
  }
}

// The host must match as a whole, ignoring letter case and the port: a longer name that merely
// starts or ends with the domain gets its own "/cdn" path. That path is added to the normalized
// base, so "/api/" disappears first.
TEST(CdnBase, OwnApiHostsUseTheContentHostOthersTheirOwnCdnPath) {
  // An override would win over every base in the table, so it has to be unset here.
  ScopedEnv cdn("QUORVANE_CDN", std::nullopt);
  const std::string content = "https://cdn." + D;
  const std::pair<std::string, std::string> cases[] = {
      {"https://" + D, content},
      {"https://api." + D + "/api", content},
      {"HTTPS://API." + D + ":443", content},
      {"https://" + D + "/", content},
      {"https://x" + D, "https://x" + D + "/cdn"},
      {"http://192.168.1.20:8090", "http://192.168.1.20:8090/cdn"},
      {"http://192.168.1.20:8090/api/", "http://192.168.1.20:8090/cdn"},
      {D, D + "/cdn"},  // no "://": no host
      {"https://" + D + ".foreign.example", "https://" + D + ".foreign.example/cdn"},
  };
  for (const auto& [base, expected] : cases) EXPECT_EQ(cdn_base(base), expected) << base;
}

// Unlike the API override, this one keeps a trailing "/api". A value of slashes alone is not
// blank, so it is still taken and trims down to an empty address.
TEST(CdnBase, OverrideIsTrimmedOfBlanksAndSlashesOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {" https://h/files/ ", "https://h/files"},
      {"https://h/api/", "https://h/api"},
      {"///", ""},
  };
  for (const auto& [value, expected] : cases) {
    ScopedEnv cdn("QUORVANE_CDN", value);
    EXPECT_EQ(cdn_base("https://" + D), expected) << value;
  }
  // Blanks alone count as unset, so the content host is derived from the base again.
  ScopedEnv blank("QUORVANE_CDN", "  ");
  EXPECT_EQ(cdn_base("https://" + D), "https://cdn." + D);
}

}  // namespace
}  // namespace quorvane
