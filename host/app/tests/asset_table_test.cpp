// The embedded-asset table: lookups, the fall-back chain and its log lines,
// media types, and the Brotli round trip the embed tool and the program share.
#include "assets/asset_table.hpp"
#include "assets/brotli_codec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tillwise::assets;

// A table over real Brotli data, as the embed tool would write it.
class asset_table_fixture : public ::testing::Test {
protected:
  // The three vectors run in parallel, one slot per asset. A failed compression returns before the
  // first push, so they stay aligned by index.
  void add(std::string path, std::string content) {
    auto compressed = brotli_compress(content);
    ASSERT_TRUE(compressed);
    m_blobs.push_back(std::move(*compressed));
    m_paths.push_back(std::move(path));
    m_sizes.push_back(content.size());
  }
  // Entries are built here and not in add() because they point into m_blobs: growing that vector
  // moves its strings, and short ones carry their bytes inline. Call add() for everything first,
  // then table(). Clearing m_entries keeps a second call from listing each asset twice.
  asset_table table() {
    m_entries.clear();
    for (std::size_t i = 0; i < m_blobs.size(); ++i) {
      m_entries.push_back(
          {m_paths[i], reinterpret_cast<const unsigned char *>(m_blobs[i].data()), m_blobs[i].size(), m_sizes[i]});
    }
    return asset_table(m_entries);
  }
  void SetUp() override {
    add("/index.html", "<!doctype html><div id=root></div>");
    add("/assets/index-CV9YnVYA.js", std::string(5000, 'x') + "console.log(1)");
    add("/assets/style-ByaUMTbm.css", "body{color:black}");
    add("/reports.html", "<p>reports</p>");
    add("/help/index.html", "<p>help</p>");
    add("/tillwise.svg", "<svg/>");
  }

private:
  std::vector<std::string> m_blobs, m_paths;
  std::vector<std::size_t> m_sizes;
  std::vector<asset_entry> m_entries;
};

TEST_F(asset_table_fixture, exact_paths_answer_with_their_content_and_type) {
  const auto t = table();
  const auto js = t.serve("/assets/index-CV9YnVYA.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->path, "/assets/index-CV9YnVYA.js");
  EXPECT_EQ(js->mime, "text/javascript");
  EXPECT_EQ(js->body, std::string(5000, 'x') + "console.log(1)");
  EXPECT_EQ(t.serve("/tillwise.svg")->mime, "image/svg+xml");
  // find() is the exact lookup without fall-backs. serve() would answer the same path with
  // /index.html.
  EXPECT_EQ(t.find("/missing"), nullptr);
  EXPECT_NE(t.find("/index.html"), nullptr);
}

// The order under test is the path itself, path.html, path/index.html, then /index.html. Each miss
// logs the name that failed and the one tried next, so a hit on the first try logs nothing.
TEST_F(asset_table_fixture, fallbacks_follow_their_order_and_log_each_step) {
  struct case_row {
    const char *requested;
    const char *served;
    std::vector<std::pair<std::string, std::string>> log;
  };
  // A trailing slash is dropped before a suffix is added, so "/help/" tries /help.html and not
  // /help/.html, while the first log line still shows the path as requested. The empty path is
  // treated and logged as "/", which goes straight to /index.html.
  const std::vector<case_row> cases = {
      {"/reports", "/reports.html", {{"/reports", "/reports.html"}}},
      {"/help", "/help/index.html", {{"/help", "/help.html"}, {"/help.html", "/help/index.html"}}},
      {"/help/", "/help/index.html", {{"/help/", "/help.html"}, {"/help.html", "/help/index.html"}}},
      {"/", "/index.html", {{"/", "/index.html"}}},
      {"", "/index.html", {{"/", "/index.html"}}},
      {"/pos/cart",
       "/index.html",
       {{"/pos/cart", "/pos/cart.html"},
        {"/pos/cart.html", "/pos/cart/index.html"},
        {"/pos/cart/index.html", "/index.html"}}},
      {"/assets/gone-123.js",
       "/index.html",
       {{"/assets/gone-123.js", "/assets/gone-123.js.html"},
        {"/assets/gone-123.js.html", "/assets/gone-123.js/index.html"},
        {"/assets/gone-123.js/index.html", "/index.html"}}},
  };
  const auto t = table();
  for (const auto &c : cases) {
    std::vector<std::pair<std::string, std::string>> log;
    // The views are copied into strings because the log is compared after serve() has returned.
    const auto found = t.serve(c.requested, [&](std::string_view missing, std::string_view next) {
      log.emplace_back(std::string(missing), std::string(next));
    });
    ASSERT_TRUE(found) << c.requested;
    EXPECT_EQ(found->path, c.served) << c.requested;
    EXPECT_EQ(log, c.log) << c.requested;
    // The type follows the served file: the missing /assets/gone-123.js comes back as text/html.
    EXPECT_EQ(found->mime, "text/html") << c.requested;
  }
}

// With no entries even the last fall-back, /index.html, is absent, so the chain ends with an empty
// result.
TEST(asset_table, without_an_entry_document_a_missing_path_finds_nothing) {
  const asset_table empty(std::span<const asset_entry>{});
  EXPECT_FALSE(empty.serve("/index.html"));
  EXPECT_FALSE(empty.serve("/anything"));
}

TEST(asset_table, corrupt_or_mis_sized_entries_are_not_served) {
  const std::string content = "<!doctype html><p>till</p>";
  const auto good = brotli_compress(content);
  ASSERT_TRUE(good);
  std::string truncated = good->substr(0, good->size() / 2);
  // The content is 26 bytes long. The first entry has half its stream, the other two have a whole
  // stream but declare 25 and 27 bytes. Since /index.html is itself corrupt, no fall-back can
  // answer for the other two.
  const asset_entry entries[] = {
      {"/index.html", reinterpret_cast<const unsigned char *>(truncated.data()), truncated.size(), content.size()},
      {"/short.html", reinterpret_cast<const unsigned char *>(good->data()), good->size(), content.size() - 1},
      {"/long.html", reinterpret_cast<const unsigned char *>(good->data()), good->size(), content.size() + 1},
  };
  const asset_table t(entries);
  EXPECT_FALSE(t.serve("/index.html"));
  EXPECT_FALSE(t.serve("/short.html"));
  EXPECT_FALSE(t.serve("/long.html"));
}

TEST(brotli_codec, round_trips_text_binary_and_empty_data) {
  std::string binary;
  // 131 is odd, so i * 131 modulo 256 runs through all 256 byte values before it repeats, zero
  // bytes included.
  for (int i = 0; i < 70000; ++i) binary.push_back(static_cast<char>((i * 131) % 256));
  const std::vector<std::string> inputs = {"", "a", std::string(100000, 'z'), binary,
                                           "\xe2\x82\xa6 1,500.00 \xe2\x80\x94 naira"};
  for (const auto &input : inputs) {
    const auto packed = brotli_compress(input);
    ASSERT_TRUE(packed);
    // The decompressor is told the expected size, here the true one, so the empty input is
    // unpacked with an expected size of 0.
    const auto unpacked =
        brotli_decompress({reinterpret_cast<const unsigned char *>(packed->data()), packed->size()}, input.size());
    ASSERT_TRUE(unpacked) << input.size();
    EXPECT_EQ(*unpacked, input);
  }
  EXPECT_LT(brotli_compress(std::string(100000, 'z'))->size(), 100u);
}

// Case is ignored, the last extension decides (index.js.map is JSON, not script), and a dot in a
// folder name such as /v1.2/file does not count as one. Unknown or absent extensions become
// application/octet-stream.
TEST(media_type, follows_the_extension) {
  const std::vector<std::pair<const char *, const char *>> cases = {
      {"/index.html", "text/html"},
      {"/assets/index-CV9YnVYA.js", "text/javascript"},
      {"/assets/style-ByaUMTbm.css", "text/css"},
      {"/assets/logo-CIOl23Vu.png", "image/png"},
      {"/assets/LOGO.PNG", "image/png"},
      {"/receipt-mark.svg", "image/svg+xml"},
      {"/data.json", "application/json"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/assets/index.js.map", "application/json"},
      {"/README", "application/octet-stream"},
      {"/v1.2/file", "application/octet-stream"},
      {"/archive.xyz", "application/octet-stream"},
  };
  for (const auto &[path, type] : cases) EXPECT_EQ(media_type(path), type) << path;
}

} // namespace
