// tillwise-cloud: the reference cloud API server of TillWise POS.
//
//   tillwise-cloud [--host H] [--port P] [--db FILE] [--seed]
//                  [--seed-large UNITS,SALES] [--demo-password PW]
//                  [--cors-origin ORIGIN]... [--test-hooks]
//   tillwise-cloud [--db FILE] --disable-user|--enable-user|--remove-user IDENTIFIER
//
// Prints "tillwise-cloud listening on http://HOST:PORT/api" once it listens.
// With an account switch it changes that user's account in the file (also
// while a server runs on it) and exits instead of serving.
#include "app.hpp"
#include "storage/accounts.hpp"
#include "storage/db.hpp"
#include "storage/schema.hpp"
#include "storage/seed.hpp"

#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// Returns the exit status 2 so that main can print the reason and leave in one statement; failures
// while running exit with 1.
int usage(const char *why) {
  std::cerr << "tillwise-cloud: " << why << "\n"
            << "usage: tillwise-cloud [--host H] [--port P] [--db FILE] [--seed] [--seed-large UNITS,SALES]\n"
            << "                      [--demo-password PW] [--cors-origin ORIGIN]... [--test-hooks]\n"
            << "       tillwise-cloud [--db FILE] --disable-user|--enable-user|--remove-user IDENTIFIER\n";
  return 2;
}

// Disables, enables or removes the account whose email, phone or username is
// `identifier` in the database file; 0 when done, 1 when nobody has it.
int change_account(const std::string &db_path, const std::string &status, const std::string &identifier) {
  namespace cloud = tillwise::cloud;
  cloud::db::Db db(db_path);
  cloud::db::create_schema(db);
  const auto found = cloud::accounts::find_by_identifier(db, identifier);
  if (!found) {
    std::cerr << "tillwise-cloud: no account has the identifier " << identifier << "\n";
    return 1;
  }
  const cloud::accounts::User &user = found->first;
  cloud::accounts::set_status(db, user.id, status);
  // Covers the three values main passes in: what is neither active nor disabled is reported as
  // removed.
  const char *done = status == cloud::accounts::k_active ? "enabled" : status == cloud::accounts::k_disabled ? "disabled" : "removed";
  std::cout << user.name << " (user " << user.id << ") is " << done << std::endl;
  return 0;
}

// Accepts digits only, so a sign, a space or a decimal point is refused and the result is never
// negative. The limit of 12 characters keeps std::stoll within range, so it cannot throw here. On
// failure `out` keeps its value.
bool parse_int(const std::string &text, long long &out) {
  if (text.empty() || text.size() > 12) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  out = std::stoll(text);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  tillwise::cloud::Options options;
  std::string account_status;
  std::string account_identifier;
  // Read before the arguments, so that --demo-password overrides it. A variable that is set but
  // empty counts as not set.
  if (const char *env = std::getenv("TILLWISE_DEMO_PASSWORD"); env && *env) {
    options.demo_password = env;
    options.demo_password_source = "environment TILLWISE_DEMO_PASSWORD";
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Gives the argument after the option and moves `i` onto it, so the loop does not read the
    // value as an option of its own. At the end of the line it gives null, which the callers check
    // before they use the value.
    auto value = [&](const char *name) -> const char * {
      if (i + 1 >= argc) return nullptr;
      (void)name;
      return argv[++i];
    };
    long long n = 0;
    if (arg == "--host") {
      const char *v = value("--host");
      if (!v) return usage("--host needs a value");
      options.host = v;
    } else if (arg == "--port") {
      const char *v = value("--port");
      // Zero is accepted, and 65535 is the highest port number there is. parse_int has already
      // refused negative numbers.
      if (!v || !parse_int(v, n) || n > 65535) return usage("--port needs a number from 0 to 65535");
      options.port = static_cast<int>(n);
    } else if (arg == "--db") {
      const char *v = value("--db");
      if (!v) return usage("--db needs a file name");
      options.db_path = v;
    } else if (arg == "--seed") {
      options.seed = true;
    } else if (arg == "--seed-large") {
      const char *v = value("--seed-large");
      // A missing value becomes an empty text, which has no comma and so ends in the same usage
      // message as a malformed one.
      const std::string text = v ? v : "";
      const auto comma = text.find(',');
      long long units = 0, sales = 0;
      // Splits at the first comma: "20000,100000" gives 20000 units and 100000 sales, while
      // "1,2,3" fails because parse_int refuses "2,3". Zero units are refused, since large_units
      // above zero is what marks a large seed as asked for further down; zero sales are allowed.
      if (comma == std::string::npos || !parse_int(text.substr(0, comma), units) ||
          !parse_int(text.substr(comma + 1), sales) || units == 0)
        return usage("--seed-large needs UNITS,SALES, for example 20000,100000");
      options.large_units = units;
      options.large_sales = sales;
    } else if (arg == "--demo-password") {
      const char *v = value("--demo-password");
      if (!v || !*v) return usage("--demo-password needs a value");
      options.demo_password = v;
      // The source is kept beside the password so that the start-up text can name where it came
      // from without printing it.
      options.demo_password_source = "--demo-password";
    } else if (arg == "--cors-origin") {
      const char *v = value("--cors-origin");
      if (!v) return usage("--cors-origin needs an origin");
      options.extra_origins.emplace_back(v);
    } else if (arg == "--test-hooks") {
      options.test_hooks = true;
    } else if (arg == "--disable-user" || arg == "--enable-user" || arg == "--remove-user") {
      const char *v = value(arg.c_str());
      if (!v || !*v) return usage((arg + " needs an email, phone or username").c_str());
      // A filled account_status shows that a switch was already given, so a second one is refused
      // even if it repeats the first.
      if (!account_status.empty()) return usage("one account switch at a time");
      account_status = arg == "--disable-user"  ? tillwise::cloud::accounts::k_disabled
                       : arg == "--enable-user" ? tillwise::cloud::accounts::k_active
                                                : tillwise::cloud::accounts::k_removed;
      account_identifier = v;
    } else {
      return usage(("unknown option " + arg).c_str());
    }
  }

  // Acted on only after all arguments are read, so --db may also follow the account switch. It
  // returns before any signal setup or App, so no server is started.
  if (!account_status.empty()) {
    try {
      return change_account(options.db_path, account_status, account_identifier);
    } catch (const std::exception &e) {
      std::cerr << "tillwise-cloud: " << e.what() << "\n";
      return 1;
    }
  }

  // Without this, writing to a connection that the client has closed could end the whole process;
  // ignored, the write fails with an error instead.
  std::signal(SIGPIPE, SIG_IGN);
  // SIGINT and SIGTERM are blocked in every thread (the listener's threads
  // inherit the mask) and taken by sigwait below, which then stops the server
  // outside any signal handler.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Has to come before the App is built and started. A thread created earlier would keep both
  // signals unblocked, and one delivered there would end the process without app.stop().
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  try {
    tillwise::cloud::App app(options);
    const int port = app.start();
    if (port < 0) {
      std::cerr << "tillwise-cloud: cannot listen on " << options.host << ":" << options.port << "\n";
      return 1;
    }
    // Prints the port that start() returned, not the one asked for. std::endl flushes, so a
    // program reading this output through a pipe sees the line at once.
    std::cout << "tillwise-cloud listening on http://" << options.host << ":" << port << "/api" << std::endl;
    if (options.seed || options.large_units > 0) {
      std::cout << "demo sign-in: " << tillwise::cloud::seed::k_admin_email << " (administrator; or username "
                << tillwise::cloud::seed::k_admin_username << "), " << tillwise::cloud::seed::k_cashier_email
                << " (cashier; or username " << tillwise::cloud::seed::k_cashier_username << ", phone "
                << tillwise::cloud::seed::k_cashier_phone << ")" << std::endl;
      // The password itself is shown only while its source still has this exact text, so the text
      // must match the initial value in Options. A password from the environment or the command
      // line is described by its source alone.
      if (options.demo_password_source == "built-in default") {
        std::cout << "demo password: " << options.demo_password
                  << " (the documented default; set TILLWISE_DEMO_PASSWORD or --demo-password to change it)"
                  << std::endl;
      } else {
        std::cout << "demo password: taken from " << options.demo_password_source << std::endl;
      }
    }
    if (options.test_hooks) std::cout << "test hooks enabled under /api/__test" << std::endl;
    int signal_number = 0;
    // The main thread rests here while the server's threads work. A signal that arrived during
    // start-up was blocked and stays pending, so sigwait takes it at once and it is not lost.
    sigwait(&stop_signals, &signal_number);
    app.stop();
  } catch (const std::exception &e) {
    std::cerr << "tillwise-cloud: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
