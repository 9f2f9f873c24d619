// The tillwise-cloud program as a harness starts it: the one "listening" line
// on stdout, the demo shop, the password from the environment, and a clean
// stop on SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using nlohmann::json;

struct Spawned {
  pid_t pid = -1;
  FILE *out = nullptr;
};

Spawned spawn(const std::vector<std::string> &args, const char *password_env) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    if (password_env) setenv("TILLWISE_DEMO_PASSWORD", password_env, 1);
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  return {pid, fdopen(fds[0], "r")};
}

std::string read_line(FILE *in) {
  char buf[512];
  if (!std::fgets(buf, sizeof buf, in)) return {};
  return buf;
}

TEST(BinaryTest, PrintsItsAddressServesTheDemoShopAndStops) {
  const std::string db =
      (std::filesystem::temp_directory_path() / ("tillwise-bin-" + std::to_string(getpid()) + ".db")).string();
  Spawned server = spawn({TILLWISE_CLOUD_BINARY, "--port", "0", "--db", db, "--seed"}, "from-the-env");
  ASSERT_GT(server.pid, 0);
  const std::string first = read_line(server.out);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(first, m, std::regex(R"(tillwise-cloud listening on http://127\.0\.0\.1:(\d+)/api\n)")))
      << first;
  const int port = std::stoi(m[1].str());
  std::string rest;
  for (int i = 0; i < 2; ++i) rest += read_line(server.out);
  EXPECT_NE(rest.find("cashier@mamankechi.ng"), std::string::npos);
  EXPECT_NE(rest.find("TILLWISE_DEMO_PASSWORD"), std::string::npos);
  EXPECT_EQ(rest.find("from-the-env"), std::string::npos); // a configured password is not printed

  httplib::Client client("127.0.0.1", port);
  const auto res =
      client.Post("/api/login", json{{"identifier", "tunde"}, {"password", "from-the-env"}}.dump(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const auto hooks = client.Get("/api/__test/counts");
  ASSERT_TRUE(hooks);
  EXPECT_EQ(hooks->status, 404); // not started with --test-hooks

  kill(server.pid, SIGTERM);
  int status = 0;
  waitpid(server.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::fclose(server.out);
  for (const char *suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
}

TEST(BinaryTest, RefusesBadOptions) {
  for (const std::vector<std::string> &args : {std::vector<std::string>{TILLWISE_CLOUD_BINARY, "--port", "http"},
                                               std::vector<std::string>{TILLWISE_CLOUD_BINARY, "--seed-large", "lots"},
                                               std::vector<std::string>{TILLWISE_CLOUD_BINARY, "--frobnicate"}}) {
    Spawned p = spawn(args, nullptr);
    int status = 0;
    waitpid(p.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << args[1];
    std::fclose(p.out);
  }
}

} // namespace
