// Sealing to the user: the key file store (no session bus) and the Secret Service store (run by
// CTest through with_keyring.sh on a private bus with an unlocked gnome-keyring).
#include "platform/data_protection.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/fake_api.hpp"
#include "support/temp_dir.hpp"

namespace quorvane::platform {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScopedKeyFileStore;
using test::TempDir;

const std::string kToken = "refresh-token-0123456789abcdef";

std::optional<std::string> seal(std::string_view text) { return protect_data(text, SealDirection::Seal); }
std::optional<std::string> unseal(std::string_view sealed) { return protect_data(sealed, SealDirection::Unseal); }

mode_t mode_of(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(DataProtectionKeyFile, SealsUnderAPrivateKeyFileCreatedOnFirstUse) {
  ScopedKeyFileStore store;
  ASSERT_FALSE(fs::exists(store.key_file()));

  auto sealed = seal(kToken);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->find(kToken), std::string::npos);
  EXPECT_EQ(mode_of(store.key_file().parent_path()), 0700u);
  EXPECT_EQ(mode_of(store.key_file()), 0600u);
  EXPECT_EQ(fs::file_size(store.key_file()), 32u);
  const std::string key = test::read_file(store.key_file());
  EXPECT_EQ(sealed->find(key), std::string::npos);

  EXPECT_EQ(unseal(*sealed), kToken);
  // The same key is reused, and each sealing draws a fresh nonce.
  auto again = seal(kToken);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *sealed);
  EXPECT_EQ(test::read_file(store.key_file()), key);
  EXPECT_EQ(unseal(*again), kToken);
}

TEST(DataProtectionKeyFile, KeyFileDefaultsToConfigFolderInHome) {
  TempDir home;
  ScopedEnv home_env("HOME", home.path().string());
  ScopedEnv config_env("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv bus_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string());

  auto sealed = seal(kToken);
  ASSERT_TRUE(sealed);
  EXPECT_TRUE(fs::exists(home / ".config/quorvane-launcher/session.key"));
  EXPECT_EQ(unseal(*sealed), kToken);
}

TEST(DataProtectionKeyFile, DamagedOrForeignInputUnsealsToNothing) {
  ScopedKeyFileStore store;
  auto sealed = seal(kToken);
  ASSERT_TRUE(sealed);
  std::string foreign;
  {
    ScopedKeyFileStore other;
    foreign = seal(kToken).value();
  }
  auto flipped = [&](std::size_t at) {
    std::string copy = *sealed;
    copy[at] = static_cast<char>(copy[at] ^ 0x01);
    return copy;
  };
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"sealed under another key", foreign},
      {"empty", ""},
      {"shorter than nonce and tag", sealed->substr(0, 27)},
      {"truncated by one byte", sealed->substr(0, sealed->size() - 1)},
      {"flipped nonce byte", flipped(0)},
      {"flipped ciphertext byte", flipped(14)},
      {"flipped tag byte", flipped(sealed->size() - 1)},
      {"extra byte", *sealed + "x"},
  };
  for (const auto& c : cases) EXPECT_FALSE(unseal(c.input)) << c.name;
  EXPECT_EQ(unseal(*sealed), kToken);
}

TEST(DataProtectionKeyFile, UnsafeKeyFileIsRefusedAndLeftAlone) {
  const struct {
    const char* name;
    std::function<void(const fs::path& key_file)> spoil;
  } cases[] = {
      {"file readable by others", [](const fs::path& f) { fs::permissions(f, fs::perms(0644)); }},
      {"file readable by the group", [](const fs::path& f) { fs::permissions(f, fs::perms(0640)); }},
      {"folder open to others", [](const fs::path& f) { fs::permissions(f.parent_path(), fs::perms(0755)); }},
      {"wrong size", [](const fs::path& f) { test::write_file(f, "short"); }},
      {"symbolic link",
       [](const fs::path& f) {
         fs::rename(f, f.parent_path() / "real.key");
         fs::create_symlink("real.key", f);
       }},
  };
  for (const auto& c : cases) {
    ScopedKeyFileStore store;
    auto sealed = seal(kToken);
    ASSERT_TRUE(sealed) << c.name;
    c.spoil(store.key_file());
    const std::string spoiled = test::read_file(store.key_file());

    EXPECT_FALSE(unseal(*sealed)) << c.name;
    EXPECT_FALSE(seal(kToken)) << c.name;
    EXPECT_EQ(test::read_file(store.key_file()), spoiled) << c.name << ": the key file was replaced";
  }
}

TEST(DataProtectionKeyFile, KeyFileOwnedBySomeoneElseIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  ScopedKeyFileStore store;
  auto sealed = seal(kToken);
  ASSERT_TRUE(sealed);
  ASSERT_EQ(::chown(store.key_file().c_str(), 65534, 65534), 0);
  EXPECT_FALSE(unseal(*sealed));
  EXPECT_FALSE(seal(kToken));
}

// ---- Secret Service: only under with_keyring.sh ----

bool secret_service_rig() { return std::getenv("QUORVANE_TEST_SECRET_SERVICE") != nullptr; }

struct DefaultCollection {
  SecretService* service = nullptr;
  SecretCollection* collection = nullptr;
  DefaultCollection() {
    service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    if (service)
      collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr,
                                                    nullptr);
  }
  ~DefaultCollection() {
    if (collection) g_object_unref(collection);
    if (service) g_object_unref(service);
  }
  // Items holding a session key, asked of the service (the collection's cached list lags).
  std::size_t key_items() const {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("purpose"), const_cast<char*>("session-key"));
    GList* items = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
    g_hash_table_unref(attributes);
    const std::size_t n = g_list_length(items);
    g_list_free_full(items, g_object_unref);
    return n;
  }
  bool lock() const {
    GList one = {collection, nullptr, nullptr};
    GList* locked = nullptr;
    const int count = secret_service_lock_sync(service, &one, nullptr, &locked, nullptr);
    g_list_free_full(locked, g_object_unref);
    return count == 1;
  }
};

class DataProtectionSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!secret_service_rig()) GTEST_SKIP() << "runs under with_keyring.sh";
    ASSERT_TRUE(keyring.collection) << "the rig's keyring has no default collection";
    ASSERT_FALSE(secret_collection_get_locked(keyring.collection));
  }
  TempDir config;
  ScopedEnv config_env{"XDG_CONFIG_HOME", config.path().string()};
  DefaultCollection keyring;
  fs::path key_file() const { return config / "quorvane-launcher" / "session.key"; }
};

TEST_F(DataProtectionSecretService, KeyLivesInTheUnlockedCollectionNotOnDisk) {
  ASSERT_EQ(keyring.key_items(), 0u);
  auto sealed = seal(kToken);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->find(kToken), std::string::npos);
  EXPECT_FALSE(fs::exists(key_file()));
  EXPECT_EQ(keyring.key_items(), 1u);

  EXPECT_EQ(unseal(*sealed), kToken);
  auto again = seal("second");
  ASSERT_TRUE(again);
  EXPECT_EQ(keyring.key_items(), 1u) << "the stored key is reused";
  EXPECT_EQ(unseal(*again), "second");
}

// Runs in a process of its own (the lock lasts until the keyring daemon ends).
TEST_F(DataProtectionSecretService, LockedCollectionFallsBackToKeyFileWithoutPrompt) {
  auto in_keyring = seal(kToken);
  ASSERT_TRUE(in_keyring);
  ASSERT_TRUE(keyring.lock());

  // Nothing asks for an unlock: the key stored there is out of reach, and new sealing uses the file.
  EXPECT_FALSE(unseal(*in_keyring));
  auto in_file = seal(kToken);
  ASSERT_TRUE(in_file);
  EXPECT_TRUE(fs::exists(key_file()));
  EXPECT_EQ(unseal(*in_file), kToken);
}

// A value sealed while no Secret Service answered (key file) still unseals once it answers and
// holds a key of its own. The bus must not have been reached earlier in this process.
TEST(DataProtectionStoreChange, KeyFileValueStillUnsealsOnceTheKeyringAnswers) {
  if (!secret_service_rig()) GTEST_SKIP() << "runs under with_keyring.sh";
  TempDir config;
  ScopedEnv config_env("XDG_CONFIG_HOME", config.path().string());
  std::optional<std::string> in_file;
  {
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (config / "no-bus").string());
    in_file = seal("from-file");
  }
  ASSERT_TRUE(in_file);
  ASSERT_TRUE(fs::exists(config / "quorvane-launcher" / "session.key"));
  const std::string key_file_before = test::read_file(config / "quorvane-launcher" / "session.key");

  auto in_keyring = seal("from-keyring");
  ASSERT_TRUE(in_keyring);
  EXPECT_EQ(DefaultCollection().key_items(), 1u);
  EXPECT_EQ(unseal(*in_keyring), "from-keyring");
  EXPECT_EQ(unseal(*in_file), "from-file");
  EXPECT_EQ(test::read_file(config / "quorvane-launcher" / "session.key"), key_file_before);
}

}  // namespace
}  // namespace quorvane::platform
