// gzip answers put together from parts compressed apart: one member that
// decompresses to the parts' texts one after the other, whatever comes before
// a part that was compressed once for several answers.
#include "gunzip.hpp"
#include "gzip_parts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tillwise::cloud::test {
namespace {

// head, then body, then tail: the body compressed once, as the download's
// shared body is, in pieces fed with no flush between them.
std::string assemble(const std::string &head, const std::string &compressed_body, const gzip::Check &body_check,
                     const std::string &tail) {
  std::string out = gzip::header();
  gzip::Deflater head_part;
  head_part.add(head, Z_SYNC_FLUSH, out);
  out += compressed_body;
  gzip::Deflater tail_part;
  tail_part.add(tail, Z_FINISH, out);
  gzip::Check head_check, tail_check;
  head_check.add(head);
  tail_check.add(tail);
  const gzip::Check whole = head_check.then(body_check).then(tail_check);
  return out + gzip::trailer(whole.crc, whole.length);
}

std::string compress_body(const std::string &body, gzip::Check &check) {
  gzip::Deflater part;
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += 1000) {
    const std::string piece = body.substr(at, 1000);
    check.add(piece);
    part.add(piece, Z_NO_FLUSH, out);
  }
  part.add({}, Z_SYNC_FLUSH, out);
  return out;
}

std::string repeated(const std::string &unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit + std::to_string(i % 7);
  return out;
}

TEST(GzipPartsTest, PartsCompressedApartMakeOneMemberOfTheWholeText) {
  const std::string records = repeated(R"({"id":1,"name":"Rice 5kg","price":10000},)", 5000);
  // Text that a body could refer back to, were its stream not its own.
  const std::string echo = records.substr(0, 30000);
  // Bytes of every value, so that a sum or length mistake cannot hide.
  std::string every_byte;
  for (int i = 0; i < 256 * 40; ++i) every_byte += static_cast<char>((i * 7919) & 0xff);
  const struct {
    const char *name;
    std::vector<std::string> heads; // each is put before the same compressed body
    std::string body;
    std::string tail;
  } cases[] = {
      {"records", {R"({"success":true,"data":{"user":{"id":1})", R"({"success":true,"data":{"user":{"id":22})"}, ","
       + records, "}}"},
      {"a head the body repeats", {echo, "{}"}, echo + echo, "}}"},
      {"an empty body", {"{\"a\":1"}, "", "}"},
      {"an empty head", {"", "x"}, records, "}}"},
      {"every byte value", {every_byte.substr(0, 300), ""}, every_byte, every_byte.substr(100, 50)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    gzip::Check body_check;
    const std::string body = compress_body(c.body, body_check);
    EXPECT_EQ(body_check.length, c.body.size());
    for (const auto &head : c.heads) {
      const std::string member = assemble(head, body, body_check, c.tail);
      const auto text = gunzip_one_member(member);
      ASSERT_TRUE(text) << "not one whole gzip member, head of " << head.size() << " bytes";
      EXPECT_TRUE(*text == head + c.body + c.tail) << "text of " << text->size() << " bytes, expected "
                                                   << (head + c.body + c.tail).size();
    }
  }
}

TEST(GzipPartsTest, AMemberCutShortOrWithAWrongTrailerIsRefused) {
  gzip::Check body_check;
  const std::string body = compress_body(repeated("{\"n\":1},", 2000), body_check);
  const std::string member = assemble("{\"x\":[", body, body_check, "]}");
  ASSERT_TRUE(gunzip_one_member(member));
  EXPECT_FALSE(gunzip_one_member(member.substr(0, member.size() - 9))); // the tail's last byte and the trailer
  std::string wrong_crc = member;
  wrong_crc[wrong_crc.size() - 8] = static_cast<char>(wrong_crc[wrong_crc.size() - 8] ^ 1);
  EXPECT_FALSE(gunzip_one_member(wrong_crc));
  EXPECT_FALSE(gunzip_one_member(member + member)); // two members are not one
}

} // namespace
} // namespace tillwise::cloud::test
