#include "platform/data_protection.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <libsecret/secret.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/os.hpp"

namespace quorvane::platform {
namespace {

namespace fs = std::filesystem;

// Bound into every sealed value as associated data; changing it orphans every stored session.
constexpr std::string_view kEntropy = "QuorvaneLauncher:session-token";
static_assert(kEntropy.size() == 30);

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// The per-user key; wiped when dropped.
struct Key {
  std::array<unsigned char, kKeySize> bytes{};
  Key() = default;
  Key(const Key&) = default;
  Key& operator=(const Key&) = default;
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

std::optional<Key> random_key() {
  Key key;
  if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1) return std::nullopt;
  return key;
}

Key key_from(const void* data) {
  Key key;
  std::memcpy(key.bytes.data(), data, kKeySize);
  return key;
}

// ---- AES-256-GCM: nonce || ciphertext || tag ----

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* as_bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

bool add_entropy(EVP_CIPHER_CTX* ctx, bool encrypt) {
  int len = 0;
  auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  return update(ctx, nullptr, &len, as_bytes(kEntropy), static_cast<int>(kEntropy.size())) == 1;
}

std::optional<std::string> seal_with(const Key& key, std::string_view plain) {
  std::string out(kNonceSize + plain.size() + kTagSize, '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  auto* cipher = nonce + kNonceSize;
  if (RAND_bytes(nonce, kNonceSize) != 1) return std::nullopt;
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
      !add_entropy(ctx.get(), true) ||
      EVP_EncryptUpdate(ctx.get(), cipher, &len, as_bytes(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + plain.size()) != 1)
    return std::nullopt;
  return out;
}

std::optional<std::string> unseal_with(const Key& key, std::string_view sealed) {
  if (sealed.size() < kNonceSize + kTagSize) return std::nullopt;
  const std::size_t cipher_size = sealed.size() - kNonceSize - kTagSize;
  const unsigned char* nonce = as_bytes(sealed);
  const unsigned char* cipher = nonce + kNonceSize;
  std::array<unsigned char, kTagSize> tag{};
  std::memcpy(tag.data(), cipher + cipher_size, kTagSize);
  std::string plain(cipher_size, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
      !add_entropy(ctx.get(), false) ||
      EVP_DecryptUpdate(ctx.get(), out, &len, cipher, static_cast<int>(cipher_size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + len, &len) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

// ---- Secret Service: only a default collection that is already unlocked ----

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

const SecretSchema& key_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "net.quorvane.launcher.SessionKey";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return schema;
}

using Attributes = std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)>;

Attributes key_attributes() {
  Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal), g_hash_table_unref);
  g_hash_table_insert(attributes.get(), const_cast<char*>("purpose"), const_cast<char*>("session-key"));
  return attributes;
}

// Asking for the locked state reads a property; nothing here ever asks for an unlock, so no
// prompt can appear and a locked collection falls back to the key file at once.
std::optional<GRef<SecretCollection>> unlocked_default_collection() {
  GError* error = nullptr;
  GRef<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
  if (!service) {
    g_clear_error(&error);
    return std::nullopt;
  }
  GRef<SecretCollection> collection(secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                                                     SECRET_COLLECTION_NONE, nullptr, &error));
  g_clear_error(&error);
  if (!collection || secret_collection_get_locked(collection.get())) return std::nullopt;
  return collection;
}

std::optional<Key> lookup_stored_key(SecretCollection* collection) {
  GError* error = nullptr;
  GList* items = secret_collection_search_sync(collection, &key_schema(), key_attributes().get(),
                                               SECRET_SEARCH_LOAD_SECRETS, nullptr, &error);
  g_clear_error(&error);
  std::optional<Key> key;
  for (GList* node = items; node != nullptr && !key; node = node->next) {
    SecretValue* value = secret_item_get_secret(static_cast<SecretItem*>(node->data));
    if (value == nullptr) continue;
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    if (data != nullptr && length == kKeySize) key = key_from(data);
    secret_value_unref(value);
  }
  g_list_free_full(items, g_object_unref);
  return key;
}

bool store_key(SecretCollection* collection, const Key& key) {
  SecretValue* value =
      secret_value_new(reinterpret_cast<const gchar*>(key.bytes.data()), kKeySize, "application/octet-stream");
  GError* error = nullptr;
  GRef<SecretItem> item(secret_item_create_sync(collection, &key_schema(), key_attributes().get(),
                                                "Quorvane Launcher session key", value, SECRET_ITEM_CREATE_REPLACE,
                                                nullptr, &error));
  secret_value_unref(value);
  g_clear_error(&error);
  return item != nullptr;
}

// ---- The user-only key file ----

enum class KeyFileProblem { Absent, Refused };

std::optional<fs::path> key_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "quorvane-launcher";
  auto profile = user_profile_dir();
  if (!profile) return std::nullopt;
  return *profile / ".config" / "quorvane-launcher";
}

bool user_only(const struct stat& st) { return st.st_uid == geteuid() && (st.st_mode & 077) == 0; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool read_exact(int fd, void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_exact(int fd, const void* buffer, std::size_t size) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, in + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool key_dir_is_user_only(const fs::path& dir) {
  struct stat st{};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && user_only(st);
}

std::expected<Key, KeyFileProblem> read_key_file(const fs::path& dir) {
  const fs::path file = dir / "session.key";
  Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno == ENOENT ? KeyFileProblem::Absent : KeyFileProblem::Refused);
  struct stat st{};
  if (!key_dir_is_user_only(dir) || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !user_only(st) ||
      st.st_size != static_cast<off_t>(kKeySize))
    return std::unexpected(KeyFileProblem::Refused);
  Key key;
  if (!read_exact(fd.get(), key.bytes.data(), kKeySize)) return std::unexpected(KeyFileProblem::Refused);
  return key;
}

bool make_key_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return key_dir_is_user_only(dir);
}

// Written whole to a private temporary name, then linked in place: the link fails when another
// process got there first, and that process's key is used instead.
std::optional<Key> create_key_file(const fs::path& dir) {
  if (!make_key_dir(dir)) return std::nullopt;
  auto key = random_key();
  if (!key) return std::nullopt;
  const fs::path temp = dir / (".session.key." + std::to_string(::getpid()) + ".tmp");
  const fs::path file = dir / "session.key";
  ::unlink(temp.c_str());
  bool written = false;
  {
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    written = fd.get() >= 0 && ::fchmod(fd.get(), 0600) == 0 && write_exact(fd.get(), key->bytes.data(), kKeySize) &&
              ::fsync(fd.get()) == 0;
  }
  const bool linked = written && ::link(temp.c_str(), file.c_str()) == 0;
  const bool lost_race = written && !linked && errno == EEXIST;
  ::unlink(temp.c_str());
  if (linked) return key;
  if (lost_race) {
    if (auto theirs = read_key_file(dir)) return *theirs;
  }
  return std::nullopt;
}

// ---- Choosing the key ----

// Get-or-create runs under one lock so two sealings at once never make two keys.
std::mutex& key_creation_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<Key> sealing_key() {
  std::lock_guard lock(key_creation_mutex());
  if (auto collection = unlocked_default_collection()) {
    if (auto key = lookup_stored_key(collection->get())) return key;
    auto key = random_key();
    if (key && store_key(collection->get(), *key)) return key;
  }
  auto dir = key_dir();
  if (!dir) return std::nullopt;
  auto key = read_key_file(*dir);
  if (key) return *key;
  if (key.error() == KeyFileProblem::Refused) return std::nullopt;
  return create_key_file(*dir);
}

// Every key that may have sealed a value: the Secret Service's (when it is unlocked now) and
// the key file's, since the store in use can change between runs.
std::vector<Key> unsealing_keys() {
  std::vector<Key> keys;
  if (auto collection = unlocked_default_collection()) {
    if (auto key = lookup_stored_key(collection->get())) keys.push_back(*key);
  }
  if (auto dir = key_dir()) {
    if (auto key = read_key_file(*dir)) keys.push_back(*key);
  }
  return keys;
}

}  // namespace

std::optional<std::string> protect_data(std::string_view bytes, SealDirection direction) {
  if (direction == SealDirection::Seal) {
    auto key = sealing_key();
    if (!key) return std::nullopt;
    return seal_with(*key, bytes);
  }
  for (const Key& key : unsealing_keys())
    if (auto plain = unseal_with(key, bytes)) return plain;
  return std::nullopt;
}

}  // namespace quorvane::platform
