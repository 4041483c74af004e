// Where files may come from: the three host tests and the resolution of manifest addresses.
#include "util/source_policy.hpp"

#include <gtest/gtest.h>

#include "util/build_info.hpp"

namespace quorvane {
namespace {

// Held as a std::string so that the cases can join literals to it with +.
const std::string D = kMakerDomain;

TEST(SourcePolicy, OwnHostsAreTheDomainItsSubdomainsAndTheApiHost) {
  const std::string dev = "http://192.168.1.20:8080/api";
  struct Case {
    std::string host;
    std::string base;
    bool own;
  };
  // A host is own in two ways: it is the domain or ends in a dot plus the domain, whatever the
  // base, or it equals the host of the base. Both comparisons ignore case, and the port plays no
  // part. The last row has the same non-ASCII host on both sides and is still not own.
  const Case cases[] = {
      {D, dev, true},
      {"cdn." + D, dev, true},
      {"A.B." + D, dev, true},
      {"CDN." + D, dev, true},
      {"x" + D, dev, false},  // no dot before the domain
      {D + ".foreign.example", dev, false},
      {"192.168.1.20", dev, true},  // the API's host, whatever the port
      {"192.168.1.21", dev, false},
      {"dev.example", "https://DEV.example:9000", true},
      {"DEV.EXAMPLE", "https://dev.example", true},
      {"dev.example", "not a url", false},
      {"", "not a url", false},
      {"", "file:///srv", false},  // an empty host is never own
      {"мод." + D, dev, false},
      {"d\xC3\xA9v.example", "https://d\xC3\xA9v.example", false},
  };
  // An unreadable base has no host, so a plain comparison would find an empty host equal to it;
  // the rows with "" guard against that.
  for (const auto& c : cases) EXPECT_EQ(is_own_host(c.host, c.base), c.own) << c.host << " / " << c.base;
}

TEST(SourcePolicy, VendorHostsMatchWholeAndModSitesByFragment) {
  // Runs over the list itself, so a newly added host is covered without a change here. A further
  // label in front or a trailing dot already breaks the match.
  for (const char* host : kGameHosts) {
    EXPECT_TRUE(is_game_host(host)) << host;
    std::string upper(host);
    // The cast to unsigned char is needed because toupper has undefined behaviour for negative
    // values other than EOF.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(is_game_host(upper)) << upper;
    EXPECT_FALSE(is_game_host(std::string("x.") + host)) << host;
    EXPECT_FALSE(is_game_host(std::string(host) + ".")) << host;
  }
  // Parent domains of listed hosts do not count, nor does a listed name followed by a further
  // label.
  for (const char* host : {"", "mojang.com", "minecraft.net", "download.minecraft.net", "launcher.mojang.com.evil"})
    EXPECT_FALSE(is_game_host(host)) << host;

  // A fragment anywhere in the host is enough, so "xcurseforgex" matches too. The last entry
  // spells its first "o" with the Cyrillic letter and is still recognised. Its "d" is written as
  // \x64 because a plain d after \xBE would be read as part of that hex escape.
  for (const char* host : {"cdn.modrinth.com", "MEDIAFILEZ.FORGECDN.NET", "www.curseforge.com", "xcurseforgex",
                           "modrinth.quorvane.net", "m\xD0\xBE\x64rinth.com"})
    EXPECT_TRUE(is_mod_site_host(host)) << host;
  for (const char* host : {"", "quorvane.net", "forge.net", "modrint.com", "libraries.minecraft.net"})
    EXPECT_FALSE(is_mod_site_host(host)) << host;
}

TEST(ResolveDownloadUrl, JoinsRelativeTextsBelowTheApiAndKeepsAbsoluteOnes) {
  struct Case {
    std::string raw;
    std::string base;
    std::string url;
    bool official;
  };
  const std::string own = "https://" + D;
  const Case cases[] = {
      {"  https://cdn." + D + "/f.jar \t", own, "https://cdn." + D + "/f.jar", false},
      {"launcher/files/7/download", own + "/", own + "/api/launcher/files/7/download", false},
      {"/api/launcher/files/7/download", own + "//", own + "/api/launcher/files/7/download", false},
      {"//api/x", own, own + "/api/x", false},
      {"api", own + "/", own + "/api/api", false},
      {"HTTPS://cdn." + D + "/f", own, own + "/api/HTTPS://cdn." + D + "/f", false},
      {"https://piston-meta.mojang.com/v1/x.json", own, "https://piston-meta.mojang.com/v1/x.json", true},
      {"https://LIBRARIES.minecraft.net/a.jar", own, "https://LIBRARIES.minecraft.net/a.jar", true},
      {"http://192.168.1.20:9999/files/a", "http://192.168.1.20:8080", "http://192.168.1.20:9999/files/a", false},
      {"files/a", "http://192.168.1.20:8080", "http://192.168.1.20:8080/api/files/a", false},
      {"http://cdn." + D + "/plain", own, "http://cdn." + D + "/plain", false},
      // a space in a path or query is encoded when the request is sent, as a browser does
      {"https://cdn." + D + "/mods/Some Mod 1.0.jar", own, "https://cdn." + D + "/mods/Some Mod 1.0.jar", false},
      {"files/My Mod.jar?v=1 2", own, own + "/api/files/My Mod.jar?v=1 2", false},
      {"https://cdn." + D + "/mods/a%20b.jar", own, "https://cdn." + D + "/mods/a%20b.jar", false},
      // an own host is accepted before the vendor list is looked at
      {"http://libraries.minecraft.net/a.jar", "http://libraries.minecraft.net", "http://libraries.minecraft.net/a.jar",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto resolved = resolve_download_url(c.raw, c.base);
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(resolved->url, c.url);
    // The flag is true only for hosts accepted through the vendor list, not for own ones.
    EXPECT_EQ(resolved->official, c.official);
  }
}

TEST(ResolveDownloadUrl, RefusesEmptyBrokenModSiteAndUnknownAddresses) {
  const std::string own = "https://" + D;
  // The rows follow the order of the checks: empty after trimming, malformed, mod site, unknown
  // source. The mod site check comes before the own-host check, so "cdn.forgecdn." is refused even
  // below the own domain. A vendor host is refused over plain http. Malformed addresses are quoted
  // without their outer spaces, while the other refusals name just the host, in lower case.
  const std::pair<std::string, std::string> cases[] = {
      {"", "Порожня адреса файлу в маніфесті"},
      {" \t\n ", "Порожня адреса файлу в маніфесті"},
      {" https://exa mple.com/x ", "Некоректна адреса: https://exa mple.com/x"},
      {"https://cdn." + D + "/a\tb.jar", "Некоректна адреса: https://cdn." + D + "/a\tb.jar"},
      {"https://cdn." + D + ":99999/a.jar", "Некоректна адреса: https://cdn." + D + ":99999/a.jar"},
      {"https://cdn.forgecdn." + D + "/m.jar",
       "Відхилено сторонню адресу (cdn.forgecdn." + D + "): файли беруться лише з Quorvane"},
      {"https://CDN.Modrinth.com/m.jar",
       "Відхилено сторонню адресу (cdn.modrinth.com): файли беруться лише з Quorvane"},
      {"http://piston-data.mojang.com/c.jar", "Відхилено адресу з невідомого джерела: piston-data.mojang.com"},
      {"https://x.piston-data.mojang.com/c.jar", "Відхилено адресу з невідомого джерела: x.piston-data.mojang.com"},
      {"https://x" + D + "/f", "Відхилено адресу з невідомого джерела: x" + D},
      {"https://foreign.example/f", "Відхилено адресу з невідомого джерела: foreign.example"},
  };
  for (const auto& [raw, text] : cases) {
    SCOPED_TRACE(raw);
    auto resolved = resolve_download_url(raw, own);
    ASSERT_FALSE(resolved) << resolved->url;
    EXPECT_EQ(resolved.error(), text);
  }
}

TEST(ResolveDownloadUrl, JudgesTheHostTheRequestWillUse) {
  const std::string own = "https://" + D;
  // A user part or an escaped host must not hide the host the request goes to.
  auto user_part = resolve_download_url("https://" + D + "@foreign.example/f", own);
  // Everything before the "@" is a user name, so the own domain there says nothing about the
  // target, which is foreign.example.
  ASSERT_FALSE(user_part);
  EXPECT_EQ(user_part.error(), "Відхилено адресу з невідомого джерела: foreign.example");
  auto escaped = resolve_download_url("https://%6Dodrinth.com/f", own);
  ASSERT_FALSE(escaped);
  // %6D is an escaped "m". The host is decoded before it is judged, so the refusal is the one for
  // mod sites and not the one for unknown sources.
  EXPECT_EQ(escaped.error(), "Відхилено сторонню адресу (modrinth.com): файли беруться лише з Quorvane");
  // The user part and the port are dropped and the host is lower-cased, which lets the host tests
  // compare plain names.
  EXPECT_EQ(url_host("https://User@CDN." + D + ":8443/x"), "cdn." + D);
  EXPECT_EQ(url_host("https://cdn." + D + "/Some Mod.jar"), "cdn." + D);
  // An empty result means that there is no host, and is_own_host never accepts an empty host.
  EXPECT_EQ(url_host("no url"), "");
}

}  // namespace
}  // namespace quorvane
