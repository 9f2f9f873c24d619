// A large-ish generated shop (seed_large_shop) for the tests that need a
// download bigger than the connection's buffers: generated once per test
// process into a template file and copied for every test that uses it.
#pragma once

#include "cloud_fixture.hpp"
#include "storage/schema.hpp"
#include "storage/seed.hpp"

#include <filesystem>

namespace tillwise::cloud::test {

// 12,000 sales a branch: an uncompressed branch download of about 13 MB, more
// than a loopback connection holds in its buffers, so a client that stops
// reading leaves the download running.
inline constexpr std::int64_t k_large_units = 300, k_large_sales = 24000;

inline const std::string &large_shop_template() {
  struct Template {
    std::string path;
    Template() {
      path = (std::filesystem::temp_directory_path() /
              ("tillwise-cloud-large-" + std::to_string(getpid()) + ".db"))
                 .string();
      std::filesystem::remove(path);
      db::Db db(path);
      db::create_schema(db);
      seed::seed_large_shop(db, k_password, k_large_units, k_large_sales);
    }
    ~Template() {
      for (const char *suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    }
  };
  static const Template shop;
  return shop.path;
}

inline void copy_large_shop(const std::string &path) {
  std::filesystem::copy_file(large_shop_template(), path, std::filesystem::copy_options::overwrite_existing);
}

// The large shop served by a fresh server; signed in as its cashier (branch 1).
class LargeShopTest : public CloudTest {
protected:
  bool with_shop() override { return false; }
  void prepare_db(const std::string &path) override { copy_large_shop(path); }
  void SetUp() override {
    CloudTest::SetUp();
    m_token = login(seed::k_cashier_username, k_password);
  }
};

} // namespace tillwise::cloud::test
